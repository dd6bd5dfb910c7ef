/*
 * Shows the settings as a scrolling column of rows over a WrenfalStore. Edits in the controls call
 * the store, and changes in the store come back through the refresh methods, which rewrite the
 * widgets; retranslate runs most of them again when the language changes. Saving the name and
 * exporting are coroutines that hold the view through a QPointer, because the sheet may be closed
 * while they wait. The flags savingName_ and exporting_ keep a second run from starting meanwhile.
 * Export results are reported through the store's status key, which the status line displays.
 */
#include "ui/settings/settings_view.h"

#include "paper/notice_accessibility.h"
#include "paper/paper_label.h"
#include "paper/paper_text_button.h"
#include "paper/paper_theme.h"
#include "prefs/language.h"
#include "prefs/name_validator.h"
#include "state/wrenfal_store.h"
#include "ui/settings/voice_names.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>
#include <string>
#include <utility>

using namespace Qt::StringLiterals;

namespace wrenfal {

namespace SettingsLayout {

// The surplus beyond the maximum width is split equally: a viewport 40 wider than the maximum
// gives a left edge of 20. A narrower viewport is used whole, with the left edge at 0.
QRectF columnRect(qreal viewportWidth, qreal height) {
    const qreal width = std::min(viewportWidth, PaperTheme::maxContentWidth);
    return {(viewportWidth - width) / 2, 0, width, height};
}

// The right edge lands at columnWidth - sidePadding + closeOutset, which is closeOutset past the
// trailing edge of the rows.
QRectF closeButtonRect(qreal columnWidth) {
    return {columnWidth - sidePadding + closeOutset - closeSize, topPadding, closeSize, closeSize};
}

} // namespace SettingsLayout

namespace {

namespace L = SettingsLayout;

// These are translation keys as well as Chinese text: refreshStatus passes them through the
// store's t(). exportDone is also compared with the current status to find out whether that word
// is still the one showing.
const QString exportFailed = u"导出失败"_s;
const QString exportDone = u"已导出"_s;
// How long the word that an export is written stays up.
constexpr std::chrono::milliseconds exportDoneShown{4000};

// Rounds to the nearest whole number for the widget calls that take int, halves going away from
// zero: 65.5 becomes 66.
int points(qreal value) {
    return static_cast<int>(std::round(value));
}

// Fills the last pixel line of the row: at a height of 66 that is y from 65 to 66. The painter
// ends when this returns, so the caller may then open its own on the same widget.
void paintRule(QWidget& row) {
    QPainter painter(&row);
    painter.fillRect(QRectF(0, row.height() - 1, row.width(), 1), PaperTheme::settingsRule);
}

// A row of the sheet: at least 66 high, a rule along its bottom.
class SettingsRow : public QWidget {
public:
    explicit SettingsRow(QWidget* parent)
        : QWidget(parent)
        , layout_(new QHBoxLayout(this)) {
        setMinimumHeight(points(L::rowMinHeight));
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setSpacing(12);
    }
    QHBoxLayout* layout() const { return layout_; }

protected:
    void paintEvent(QPaintEvent*) override { paintRule(*this); }

private:
    QHBoxLayout* layout_;
};

// An export row: one button over the whole row, the title at the leading end and the arrow at the
// trailing end.
class ExportRow : public QAbstractButton {
public:
    explicit ExportRow(QWidget* parent)
        : QAbstractButton(parent) {
        setFont(PaperTheme::serif(L::rowFontSize));
        setMinimumHeight(points(L::rowMinHeight));
        // The row takes the full width of the column and keeps the height that sizeHint gives.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        // Tab reaches the row; a click does not leave it underlined.
        setFocusPolicy(Qt::TabFocus);
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // Title, a gap of 24, the arrow and its padding, rounded up below so that a fraction of a
        // pixel does not clip the text: 200.2 asks for 201.
        const qreal width =
            metrics.horizontalAdvance(text()) + 24 + metrics.horizontalAdvance(arrow) + L::arrowPadding;
        return {static_cast<int>(std::ceil(width)), points(L::rowMinHeight)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Must come before the painter below is opened, since a widget can have one active painter
        // at a time. It also keeps the rule at full strength when the text is dimmed.
        paintRule(*this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font());
        painter.setPen(PaperTheme::ink);
        // Disabled is tested first, so a row that is disabled while held down shows the dimmed
        // opacity and not the pressed one.
        painter.setOpacity(!isEnabled() ? L::dimmedOpacity : isDown() ? 0.6 : 1.0);
        // Leaves out the arrow's padding on the right and the bottom pixel, which belongs to the
        // rule.
        const QRectF area = QRectF(rect()).adjusted(0, 0, -L::arrowPadding, -1);
        QRectF drawn;
        // `drawn` receives the bounds of the painted title, so that the focus line below is as
        // wide as the words and not the row.
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text(), &drawn);
        painter.drawText(area, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, arrow);
        if (hasFocus()) {
            painter.fillRect(QRectF(drawn.left(), drawn.bottom() + 1, drawn.width(), 1), PaperTheme::ink);
        }
    }

private:
    static inline const QString arrow = u"↓"_s;
};

// The sheet's column: the rows in a layout, and the close button placed by hand at the top, a little
// into the trailing padding.
class SettingsColumn : public QWidget {
public:
    explicit SettingsColumn(QWidget* parent)
        : QWidget(parent) {}
    // Null until the SettingsView constructor sets it, so resizeEvent checks it before use.
    QPointer<QWidget> closeButton;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (closeButton) {
            // The button is in no layout, so each resize has to place it again or it would stay at
            // its old position.
            closeButton->setGeometry(L::closeButtonRect(width()).toRect());
        }
    }
};

// Gives the save dialog a folder and a file name to start from: the documents folder if it exists,
// else the home folder.
QString proposedPath(const QString& fileName) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A dialog given a folder that is not there opens in the working directory instead.
    if (folder.isEmpty() || !QDir(folder).exists()) {
        folder = QDir::homePath();
    }
    return QDir(folder).filePath(fileName);
}

} // namespace

SettingsView::SaveFileChooser SettingsView::systemSaveDialog() {
    return [](QWidget* parent, const QString& caption, const QString& path, const QString& filter) {
        // Blocks in the dialog's own event loop until it is closed, and returns an empty string
        // when the user cancels; runExport relies on both.
        return QFileDialog::getSaveFileName(parent, caption, path, filter);
    };
}

SettingsView::SettingsView(WrenfalStore& store, SaveFileChooser chooseSaveFile, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , chooseSaveFile_(std::move(chooseSaveFile))
    , scroll_(new QScrollArea(this)) {
    setMinimumSize(L::minimumSheetSize);
    setPalette(paperTextPalette(palette(), PaperTheme::ink));

    // Made without a parent; the scroll area takes ownership at setWidget.
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* column = new SettingsColumn(content);
    column_ = column;
    column_->setMaximumWidth(static_cast<int>(PaperTheme::maxContentWidth));
    centring->addStretch(0);
    // The column has the only stretch factor, so it grows first; once it reaches its maximum
    // width, the two spacers share the rest and centre it.
    centring->addWidget(column_, 1);
    centring->addStretch(0);

    auto* rows = new QVBoxLayout(column_);
    rows->setContentsMargins(points(L::sidePadding), points(L::topPadding), points(L::sidePadding),
                             points(L::bottomPadding));
    rows->setSpacing(0);

    // 1. The top row holds only the close button.
    rows->addSpacing(points(L::closeSize));
    closeButton_ = new PaperTextButton(L::closeFontSize, PaperTheme::ink, Qt::AlignCenter,
                                       QSize(points(L::closeSize), points(L::closeSize)), column_);
    closeButton_->setText(u"×"_s);
    column->closeButton = closeButton_;
    // Only the store's flag changes here; the view does not close itself.
    connect(closeButton_, &QAbstractButton::clicked, this, [this] { store_.setSettingsPresented(false); });

    // 2. The title.
    title_ = makePaperLabel(L::titleSize, PaperTheme::ink, column_);
    rows->addWidget(title_);
    rows->addSpacing(points(L::titleSpacing));

    // 3. The name.
    auto* nameRow = new SettingsRow(column_);
    nameLabel_ = makePaperLabel(L::rowFontSize, PaperTheme::ink, nameRow);
    nameField_ = new QLineEdit(nameRow);
    nameField_->setFrame(false);
    nameField_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    nameField_->setFont(PaperTheme::serif(L::rowFontSize));
    nameField_->setPalette(paperTextPalette(nameField_->palette(), PaperTheme::ink));
    // The text is set before textChanged is connected: its handler, refreshSaveState, uses
    // saveButton_, which does not exist yet at this point.
    if (store_.tree() && store_.tree()->name) {
        nameField_->setText(QString::fromStdString(*store_.tree()->name));
    }
    saveButton_ = new PaperTextButton(L::saveFontSize, PaperTheme::ink, Qt::AlignCenter,
                                      QSize(0, points(L::saveMinHeight)), nameRow);
    saveButton_->setDisabledOpacity(L::dimmedOpacity);
    nameLabel_->setBuddy(nameField_);
    nameRow->layout()->addWidget(nameLabel_);
    nameRow->layout()->addWidget(nameField_, 1);
    nameRow->layout()->addWidget(saveButton_);
    rows->addWidget(nameRow);
    connect(nameField_, &QLineEdit::textChanged, this, [this] { refreshSaveState(); });
    // Return works in the field even while the save button is disabled, so saveName checks
    // canSaveName again.
    connect(nameField_, &QLineEdit::returnPressed, this, [this] { saveName(); });
    connect(saveButton_, &QAbstractButton::clicked, this, [this] { saveName(); });

    // 4. The voice: a picker once the service has named its voices, else the selected voice as text.
    auto* voiceRow = new SettingsRow(column_);
    voiceLabel_ = makePaperLabel(L::rowFontSize, PaperTheme::ink, voiceRow);
    voicePicker_ = new QComboBox(voiceRow);
    voicePicker_->setPalette(paperTextPalette(voicePicker_->palette(), PaperTheme::settingsMuted));
    // The picker and this label share the row's trailing end; refreshVoices shows one and hides
    // the other.
    voiceText_ = makePaperLabel(L::rowFontSize, PaperTheme::settingsMuted, voiceRow);
    voiceLabel_->setBuddy(voicePicker_);
    voiceRow->layout()->addWidget(voiceLabel_);
    voiceRow->layout()->addStretch(1);
    voiceRow->layout()->addWidget(voicePicker_);
    voiceRow->layout()->addWidget(voiceText_);
    rows->addWidget(voiceRow);
    // `activated` comes from the user's choice and not from setCurrentIndex, so refreshVoices does
    // not write back to the store. The index matches availableVoices because the items are added
    // in that order.
    connect(voicePicker_, &QComboBox::activated, this, [this](int index) {
        const QStringList& voices = store_.availableVoices();
        if (index >= 0 && index < voices.size()) {
            store_.selectVoice(voices.at(index));
        }
    });

    // The microphone: the system default first, then the sound server's capture sources. A note under
    // the row says when the chosen one is not there.
    auto* microphoneRow = new SettingsRow(column_);
    microphoneLabel_ = makePaperLabel(L::rowFontSize, PaperTheme::ink, microphoneRow);
    microphonePicker_ = new QComboBox(microphoneRow);
    microphonePicker_->setPalette(paperTextPalette(microphonePicker_->palette(), PaperTheme::settingsMuted));
    // Sources have long names; the picker elides them rather than push the row wider than the sheet.
    microphonePicker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    microphonePicker_->setMinimumContentsLength(14);
    microphoneLabel_->setBuddy(microphonePicker_);
    microphoneRow->layout()->addWidget(microphoneLabel_);
    microphoneRow->layout()->addStretch(1);
    microphoneRow->layout()->addWidget(microphonePicker_);
    rows->addWidget(microphoneRow);
    microphoneNote_ = makePaperLabel(L::statusFontSize, PaperTheme::settingsMuted, column_);
    microphoneNote_->setWordWrap(true);
    microphoneNote_->setContentsMargins(0, 8, 0, 8);
    markAsNotice(*microphoneNote_);
    rows->addWidget(microphoneNote_);
    // The choice is passed on as the item's data, the source's name, because the visible text may
    // be a description instead.
    connect(microphonePicker_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0) {
            store_.selectMicrophone(microphonePicker_->itemData(index).toString());
        }
    });

    // 5. The display language.
    auto* languageRow = new SettingsRow(column_);
    languageLabel_ = makePaperLabel(L::rowFontSize, PaperTheme::ink, languageRow);
    languagePicker_ = new QComboBox(languageRow);
    languagePicker_->setPalette(paperTextPalette(languagePicker_->palette(), PaperTheme::settingsMuted));
    // The items follow the order of allWrenfalLanguages; the handler below and refreshLanguage
    // both use the position as the index. The names do not go through the store's t(), so a
    // language change need not rebuild the list.
    for (const WrenfalLanguage language : allWrenfalLanguages) {
        languagePicker_->addItem(displayName(language));
    }
    languageLabel_->setBuddy(languagePicker_);
    languageRow->layout()->addWidget(languageLabel_);
    languageRow->layout()->addStretch(1);
    languageRow->layout()->addWidget(languagePicker_);
    rows->addWidget(languageRow);
    connect(languagePicker_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(allWrenfalLanguages.size())) {
            store_.selectSettingsLanguage(allWrenfalLanguages[static_cast<std::size_t>(index)]);
        }
    });

    // 6 and 7. The exports.
    auto* insights = new ExportRow(column_);
    auto* transcripts = new ExportRow(column_);
    exportInsights_ = insights;
    exportTranscripts_ = transcripts;
    rows->addWidget(insights);
    rows->addWidget(transcripts);
    connect(insights, &QAbstractButton::clicked, this, [this] { startExport(ExportKind::insights); });
    connect(transcripts, &QAbstractButton::clicked, this, [this] { startExport(ExportKind::transcripts); });

    // 8. The status line.
    statusBox_ = new QWidget(column_);
    auto* statusLayout = new QVBoxLayout(statusBox_);
    statusLayout->setContentsMargins(0, points(L::statusSpacing), 0, 0);
    status_ = makePaperLabel(L::statusFontSize, PaperTheme::settingsMuted, statusBox_);
    status_->setWordWrap(true);
    markAsNotice(*status_);
    statusLayout->addWidget(status_);
    rows->addWidget(statusBox_);
    // Takes up spare height, so that the rows stay together at the top of a tall sheet.
    rows->addStretch(1);

    scroll_->setWidget(content);
    // The content follows the viewport's width, which lets the column be centred and leaves
    // nothing to scroll sideways.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The rows take the focus; the area around them is no stop of its own.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the content stay unfilled so that the paper drawn in paintEvent shows
    // through them.
    scroll_->viewport()->setAutoFillBackground(false);
    // Needed again here, because QScrollArea::setWidget turns the widget's background filling on.
    content->setAutoFillBackground(false);
    auto* sheet = new QVBoxLayout(this);
    sheet->setContentsMargins(0, 0, 0, 0);
    sheet->addWidget(scroll_);

    store_.language.onChange(this, [this] { retranslate(); });
    // A new stored name changes whether saving is possible, but the text being typed in the field
    // is left alone.
    store_.tree.onChange(this, [this] { refreshSaveState(); });
    onAnyChange({&store_.availableVoices, &store_.selectedVoice}, this, [this] { refreshVoices(); });
    store_.settingsStatusKey.onChange(this, [this] { refreshStatus(); });
    onAnyChange({&store_.microphones, &store_.selectedMicrophone, &store_.microphoneNoticeKey}, this,
                [this] { refreshMicrophones(); });
    // These two calls make the first fill, after all the widgets exist. retranslate covers the
    // microphones, language, status and save button, leaving just the voices.
    retranslate();
    refreshVoices();
}

QWidget* SettingsView::exportRow(ExportKind kind) const {
    return kind == ExportKind::insights ? exportInsights_ : exportTranscripts_;
}

// True when no save is running, the field normalises to a valid name, and that name differs from
// the stored one. With "Ana" stored, a field that normalises to "Ana" gives false. Without a tree
// or a stored name, any valid name will do.
bool SettingsView::canSaveName() const {
    if (savingName_) {
        return false;
    }
    const std::optional<QString> name = WrenfalNameValidator::normalized(nameField_->text());
    if (!name) {
        return false;
    }
    const std::optional<TreeSnapshot>& tree = store_.tree();
    return !tree || !tree->name || name->toStdString() != *tree->name;
}

// The result says whether a save was started, not whether it succeeded.
bool SettingsView::saveName() {
    if (!canSaveName()) {
        return false;
    }
    // The flag goes up before the coroutine starts: it runs at once up to its first real wait, and
    // if the save finished straight away, setting the flag afterwards would leave the field
    // disabled.
    setSavingName(true);
    awaitSave(QPointer<SettingsView>(this), store_, nameField_->text());
    return true;
}

QCoro::Task<> SettingsView::awaitSave(QPointer<SettingsView> view, WrenfalStore& store, QString name) {
    // The store normalises and checks again, and reports a failure on the status line.
    co_await store.saveSettingsName(std::move(name));
    // The sheet may have been closed during the save, and then there is nothing left to enable.
    if (view) {
        view->setSavingName(false);
    }
}

void SettingsView::setSavingName(bool saving) {
    // Must be set before refreshSaveState, which reads it through canSaveName.
    savingName_ = saving;
    nameField_->setEnabled(!saving);
    refreshSaveState();
}

// The timer that removes the word for a finished export ends with the view, so a sheet closed
// early clears it here, or the next sheet would open with it. Other statuses, such as a failure,
// are left in place. The store must still exist at this point.
SettingsView::~SettingsView() {
    if (store_.settingsStatusKey() == exportDone) {
        store_.setSettingsStatusKey(std::nullopt);
    }
}

// One flag serves both kinds, so an export of the transcripts cannot start while the insights are
// being exported.
void SettingsView::startExport(ExportKind kind) {
    if (exporting_) {
        return;
    }
    setExporting(true);
    // Removes the result of an earlier export, so that it is not taken for the outcome of this
    // one.
    store_.setSettingsStatusKey(std::nullopt);
    // The chooser goes as a copy: the dialog's own event loop may close the sheet.
    runExport(QPointer<SettingsView>(this), store_, chooseSaveFile_, kind);
}

// Reads the data, asks for a path, then writes. Each way out that still has a view calls
// setExporting(false), without which both export rows would stay disabled.
QCoro::Task<> SettingsView::runExport(QPointer<SettingsView> view, WrenfalStore& store,
                                      SaveFileChooser choose, ExportKind kind) {
    // After each wait the sheet may be closed, and then the store too: the store is used only while the
    // view, which it outlives, is there.
    QFuture<Result<WrenfalStore::ExportBytes, LibraryError>> reading = store.exportData(kind);
    Result<WrenfalStore::ExportBytes, LibraryError> bytes = co_await reading;
    // From here only `bytes` holds them, so that the job it goes to frees them on the worker.
    reading = {};
    // A read done at once would open the dialog inside the press: the press ends and the cleared
    // status line shows first.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // One check is enough for the two waits above, since neither the view nor the store is touched
    // between them.
    if (!view) {
        co_return;
    }
    // A failed read ends here, before the user is asked for a path that would have nothing to
    // receive.
    if (!bytes) {
        view->setExporting(false);
        store.setSettingsStatusKey(exportFailed);
        co_return;
    }
    const QString caption = store.t(kind == ExportKind::insights ? u"导出全部洞见"_s : u"导出全部对话原文"_s);
    const QString path =
        choose(view, caption, proposedPath(QString::fromStdString(exportFileName(kind))), u"JSON (*.json)"_s);
    // If the sheet went away while the dialog was open, the chosen path is dropped and nothing is
    // written.
    if (!view) {
        co_return;
    }
    // An empty path means the dialog was cancelled. That is no failure, so no status is set, and
    // the bytes are handed to the store instead of being destroyed here.
    if (path.isEmpty()) {
        view->setExporting(false);
        store.discardExport(std::move(bytes).value());
        co_return;
    }
    QFuture<bool> writing = store.writeExport(path, std::move(bytes).value());
    const bool written = co_await writing;
    // Closing the sheet during the write does not stop the wait, but the outcome is then not
    // reported.
    if (!view) {
        co_return;
    }
    view->setExporting(false);
    store.setSettingsStatusKey(written ? exportDone : exportFailed);
    if (written) {
        // The view is the timer's context object, so the lambda does not run once the view is
        // destroyed, and the store is not touched after that. The comparison leaves alone a status
        // that has replaced the word in the meantime.
        QTimer::singleShot(exportDoneShown, view, [view, &store] {
            if (store.settingsStatusKey() == exportDone) {
                store.setSettingsStatusKey(std::nullopt);
            }
        });
    }
}

void SettingsView::setExporting(bool exporting) {
    exporting_ = exporting;
    exportInsights_->setEnabled(!exporting);
    exportTranscripts_->setEnabled(!exporting);
}

// Sets the labels first and then copies their text into the accessible names, so the two match.
// The voices are not refreshed here because their titles do not use the store's t().
void SettingsView::retranslate() {
    closeButton_->setAccessibleName(store_.t(u"关闭设置"_s));
    title_->setText(store_.t(u"设置"_s));
    nameLabel_->setText(store_.t(u"称呼"_s));
    // Combo boxes and fields read only their value otherwise.
    nameField_->setAccessibleName(nameLabel_->text());
    saveButton_->setText(store_.t(u"保存"_s));
    voiceLabel_->setText(store_.t(u"音色"_s));
    voicePicker_->setAccessibleName(voiceLabel_->text());
    microphoneLabel_->setText(store_.t(u"麦克风"_s));
    microphonePicker_->setAccessibleName(microphoneLabel_->text());
    // The default entry and the note under the row are translated, so the list is built again.
    refreshMicrophones();
    languageLabel_->setText(store_.t(u"显示语言"_s));
    languagePicker_->setAccessibleName(languageLabel_->text());
    // Both pointers were set to ExportRow objects in the constructor, and an ExportRow is a
    // QAbstractButton, so the casts hold.
    static_cast<QAbstractButton*>(exportInsights_)->setText(store_.t(u"导出全部洞见"_s));
    static_cast<QAbstractButton*>(exportTranscripts_)->setText(store_.t(u"导出全部对话原文"_s));
    refreshLanguage();
    refreshStatus();
    refreshSaveState();
}

void SettingsView::refreshSaveState() {
    saveButton_->setEnabled(canSaveName());
}

void SettingsView::refreshVoices() {
    const QStringList& voices = store_.availableVoices();
    const bool picker = !voices.isEmpty();
    // Clearing and refilling the list moves the current index several times; the blocker keeps
    // those steps from being signalled.
    const QSignalBlocker quiet(voicePicker_);
    voicePicker_->clear();
    for (const QString& voice : voices) {
        voicePicker_->addItem(voiceOptionTitle(voice));
    }
    // A selected voice that is not in the list gives -1, which leaves the picker with no current
    // item.
    voicePicker_->setCurrentIndex(static_cast<int>(voices.indexOf(store_.selectedVoice())));
    voicePicker_->setVisible(picker);
    voiceText_->setText(voicePlainTitle(store_.selectedVoice()));
    voiceText_->setVisible(!picker);
}

void SettingsView::refreshMicrophones() {
    const QSignalBlocker quiet(microphonePicker_);
    microphonePicker_->clear();
    // The default must stay the first item, because the fallback below selects index 0.
    microphonePicker_->addItem(store_.t(u"默认"_s), QString());
    for (const MicrophoneSource& source : store_.microphones()) {
        // A source without a description is listed by its name. The name is stored as data in
        // either case, and findData looks for it below.
        microphonePicker_->addItem(source.description.isEmpty() ? source.name : source.description,
                                   source.name);
    }
    // A chosen source that is not listed shows as the default, which is what a call would use.
    microphonePicker_->setCurrentIndex(std::max(0, microphonePicker_->findData(store_.selectedMicrophone())));
    const std::optional<QString>& note = store_.microphoneNoticeKey();
    const QString text = note ? store_.t(*note) : QString();
    // Worked out before the label changes, since after setText the two texts would be equal. A
    // label that was hidden does not count as reworded.
    const bool reworded = microphoneNote_->isVisible() && text != microphoneNote_->text();
    microphoneNote_->setText(text);
    microphoneNote_->setVisible(note.has_value());
    if (reworded) {
        announceNotice(*microphoneNote_);
    }
}

void SettingsView::refreshLanguage() {
    const auto found = std::find(allWrenfalLanguages.begin(), allWrenfalLanguages.end(), store_.language());
    const QSignalBlocker quiet(languagePicker_);
    // The distance from the start is the picker's index: the third language gives 2.
    languagePicker_->setCurrentIndex(static_cast<int>(found - allWrenfalLanguages.begin()));
}

void SettingsView::refreshStatus() {
    const std::optional<QString>& key = store_.settingsStatusKey();
    const QString status = key ? store_.t(*key) : QString();
    // isVisible is false while statusBox_ is hidden or the sheet is not yet shown, so the first
    // fill from the constructor announces nothing.
    const bool reworded = status_->isVisible() && status != status_->text();
    status_->setText(status);
    // Hides the box and not just the label, so an absent status takes no room in the column.
    statusBox_->setVisible(key.has_value());
    if (reworded) {
        announceNotice(*status_);
    }
}

// The one place where the sheet's background is painted; the scroll area's viewport and content
// are set not to fill theirs.
void SettingsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), PaperTheme::paper);
}

} // namespace wrenfal
