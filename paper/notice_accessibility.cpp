/*
 * Exposes marked widgets to assistive technology with the alert role. markAsNotice installs a
 * factory and sets a property on the widget; when Qt asks for an interface, the factory answers
 * for widgets with that property and returns null for others, which leaves them to the remaining
 * factories.
 */
#include "paper/notice_accessibility.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QWidget>

namespace wrenfal {
namespace {

constexpr char noticeProperty[] = "wrenfalNotice";

class NoticeAccessible : public QAccessibleWidget {
public:
    explicit NoticeAccessible(QWidget* notice)
        : QAccessibleWidget(notice, QAccessible::AlertMessage) {}

    QString text(QAccessible::Text kind) const override {
        // An accessible name set on the widget takes precedence; without one, a widget that is no
        // QLabel gets the base class's answer.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            if (const auto* label = qobject_cast<const QLabel*>(widget())) {
                return label->text();
            }
        }
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* noticeFactory(const QString&, QObject* object) {
    if (object != nullptr && object->isWidgetType() && object->property(noticeProperty).toBool()) {
        return new NoticeAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

} // namespace

void markAsNotice(QWidget& notice) {
    // Qt keeps one copy of each factory and asks the latest installed first, before its own widgets'.
    QAccessible::installFactory(noticeFactory);
    notice.setProperty(noticeProperty, true);
}

void announceNotice(QWidget& notice) {
    if (notice.isVisible()) {
        // Repeats the event that goes with appearing, although the widget is already on screen.
        QAccessibleEvent event(&notice, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace wrenfal
