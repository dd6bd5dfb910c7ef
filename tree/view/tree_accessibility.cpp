/*
 * Answers a screen reader's questions about a tree view from the labels the view has on screen at
 * that moment. Qt calls the factory with an object; for a tree view it gets a pane, and the pane
 * hands out one child per label. A child holds just a pointer to the view and a node ID, so its
 * name, box and validity come from a fresh `labelButtons()` call on each query. Presses go back
 * through the view's `openNode`. Child indices are positions in that same list, so they shift when
 * zoom or pan changes which labels are on screen.
 */
#include "tree/view/tree_accessibility.h"

#include "tree/view/thought_tree_view.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace wrenfal {
namespace {

using LabelButtons = std::vector<ThoughtTreeView::LabelButton>;

// The position found here doubles as the child index that `TreeAccessible` reports.
std::optional<std::size_t> indexOf(const LabelButtons& buttons, const std::string& nodeID) {
    const auto found =
        std::find_if(buttons.begin(), buttons.end(),
                     [&](const ThoughtTreeView::LabelButton& b) { return b.node.id == nodeID; });
    return found != buttons.end() ? std::optional(static_cast<std::size_t>(found - buttons.begin()))
                                  : std::nullopt;
}

// One label: no object of its own, so it asks the view for its node each time and turns invalid once the
// label has left the screen.
class TreeLabelAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TreeLabelAccessible(ThoughtTreeView* view, std::string nodeID)
        : view_(view)
        , nodeID_(std::move(nodeID)) {}

    bool isValid() const override { return button().has_value(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override {
        const auto found = button();
        return kind == QAccessible::Name && found ? QString::fromStdString(found->node.title) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        const auto found = button();
        if (!found) {
            return {};
        }
        // Rounds outwards to whole pixels, so the box covers the entire label: x from 10.4 to 30.7
        // becomes 10 to 31, 21 wide.
        const QRect inView = found->rect.toAlignedRect();
        return QRect(view_->mapToGlobal(inView.topLeft()), inView.size());
    }

    QAccessible::Role role() const override { return QAccessible::Button; }

    QAccessible::State state() const override {
        QAccessible::State state;
        state.focusable = true;
        if (const ThoughtTreeView* view = view_.data(); view != nullptr) {
            const std::optional<std::string>& focused = view->focusedNodeID();
            // The focused ID alone is not enough: the label counts as focused only while the view
            // itself has focus.
            state.focused = view->hasFocus() && focused.has_value() && *focused == nodeID_;
        }
        state.invisible = !isValid();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters because the result is a `void*`: with two base classes, the action part
        // lies at another address than `this`.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && view_) {
            view_->openNode(nodeID_);
        }
    }

    const std::string& nodeID() const { return nodeID_; }

private:
    std::optional<ThoughtTreeView::LabelButton> button() const {
        if (!view_) {
            return std::nullopt;
        }
        // The list is this call's own copy, so the match can be moved out of it.
        LabelButtons buttons = view_->labelButtons();
        const auto index = indexOf(buttons, nodeID_);
        return index ? std::optional(std::move(buttons[*index])) : std::nullopt;
    }

    // Becomes null when the view is destroyed, after which the label reports itself invalid and a
    // press does nothing.
    QPointer<ThoughtTreeView> view_;
    std::string nodeID_;
};

class TreeAccessible : public QAccessibleWidget {
public:
    explicit TreeAccessible(ThoughtTreeView* view)
        : QAccessibleWidget(view, QAccessible::Pane) {}

    ~TreeAccessible() override {
        // Qt's registry owns the label interfaces and the map holds their IDs, so they are deleted
        // through the registry.
        for (const auto& [nodeID, id] : labels_) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override { return static_cast<int>(tree().labelButtons().size()); }

    QAccessibleInterface* child(int index) const override {
        const LabelButtons buttons = tree().labelButtons();
        // An index a reader kept from a longer list ends here with null.
        if (index < 0 || index >= std::ssize(buttons)) {
            return nullptr;
        }
        return labelFor(buttons[static_cast<std::size_t>(index)].node.id);
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        // Null for a missing child or an interface of another kind, which gives -1.
        const auto* label = dynamic_cast<const TreeLabelAccessible*>(child);
        const auto index = label != nullptr ? indexOf(tree().labelButtons(), label->nodeID()) : std::nullopt;
        return index ? static_cast<int>(*index) : -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        const QPointF at = tree().mapFromGlobal(QPoint(x, y));
        const LabelButtons buttons = tree().labelButtons();
        // Later labels are drawn over earlier ones.
        const auto found =
            std::find_if(buttons.rbegin(), buttons.rend(),
                         [&](const ThoughtTreeView::LabelButton& b) { return b.rect.contains(at); });
        return found != buttons.rend() ? labelFor(found->node.id) : nullptr;
    }

    QAccessibleInterface* focusChild() const override {
        const auto& focused = tree().focusedNodeID();
        return tree().hasFocus() && focused ? labelFor(*focused) : nullptr;
    }

private:
    ThoughtTreeView& tree() const { return *static_cast<ThoughtTreeView*>(widget()); }

    // One interface per node, kept so a reader sees the same object each time it asks.
    QAccessibleInterface* labelFor(const std::string& nodeID) const {
        // Looked up before `emplace`, whose arguments would otherwise register a new interface
        // even for a node already in the map. Entries stay when a label leaves the screen and
        // serve again when it returns.
        auto found = labels_.find(nodeID);
        if (found == labels_.end()) {
            found = labels_
                        .emplace(nodeID, QAccessible::registerAccessibleInterface(
                                             new TreeLabelAccessible(&tree(), nodeID)))
                        .first;
        }
        return QAccessible::accessibleInterface(found->second);
    }

    mutable std::map<std::string, QAccessible::Id> labels_;
};

QAccessibleInterface* treeFactory(const QString&, QObject* object) {
    // `ThoughtTreeView` declares no `Q_OBJECT`, so the class name Qt passes is that of a base
    // class; the object's real type decides instead.
    if (auto* view = dynamic_cast<ThoughtTreeView*>(object)) {
        return new TreeAccessible(view);
    }
    // Null leaves other widgets to Qt's remaining factories.
    return nullptr;
}

} // namespace

void installTreeAccessibility() {
    // Qt keeps one copy of each factory.
    QAccessible::installFactory(treeFactory);
}

} // namespace wrenfal
