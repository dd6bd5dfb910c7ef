#pragma once

// The settings sheet's content: the name with its save button, the voice, the microphone, the display
// language, the two
// exports and the status line. It reads the store and calls the store's settings actions; the export
// bytes come from the library through the store, and the save dialog is the desktop's.

#include "library/library.h"

#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;

namespace wrenfal {

class PaperTextButton;
class WrenfalStore;

namespace SettingsLayout {
inline constexpr qreal sidePadding = 40;
inline constexpr qreal topPadding = 32;
inline constexpr qreal bottomPadding = 32;
inline constexpr qreal closeSize = 44;
inline constexpr qreal closeOutset = 12; // the close button reaches this far into the trailing padding
inline constexpr qreal titleSpacing = 22;
inline constexpr qreal rowMinHeight = 66;
inline constexpr qreal saveMinHeight = 44;
inline constexpr qreal statusSpacing = 16;
inline constexpr qreal arrowPadding = 8;
inline constexpr qreal dimmedOpacity = 0.35;
inline constexpr QSize minimumSheetSize{460, 540};

inline constexpr qreal titleSize = 25;
inline constexpr qreal closeFontSize = 26;
inline constexpr qreal rowFontSize = 17;
inline constexpr qreal saveFontSize = 16;
inline constexpr qreal statusFontSize = 15;

// The column (padding included) in a scroll viewport `viewportWidth` wide: at most 580, centred.
QRectF columnRect(qreal viewportWidth, qreal height);
// The close button inside the column.
QRectF closeButtonRect(qreal columnWidth);
} // namespace SettingsLayout

class SettingsView : public QWidget {
public:
    // Asks where to save an export, proposing `proposedPath`; an empty answer means the user cancelled.
    using SaveFileChooser = std::function<QString(QWidget* parent, const QString& caption,
                                                  const QString& proposedPath, const QString& filter)>;
    // QFileDialog::getSaveFileName.
    static SaveFileChooser systemSaveDialog();

    explicit SettingsView(WrenfalStore& store, SaveFileChooser chooseSaveFile = systemSaveDialog(),
                          QWidget* parent = nullptr);
    // The word that an export is done belongs to the sheet: it goes with it.
    ~SettingsView() override;

    // Not saving, and the validator makes a name of the field that differs from the current one.
    bool canSaveName() const;
    bool isSavingName() const { return savingName_; }
    // Saves when it can; false when it cannot.
    bool saveName();
    // Clears the status line and exports `kind`: the store's worker reads the library, the save dialog
    // asks where to, and the worker writes the file. A press while an export runs is ignored.
    void startExport(ExportKind kind);
    bool isExporting() const { return exporting_; }

    QLineEdit* nameField() const { return nameField_; }
    PaperTextButton* saveButton() const { return saveButton_; }
    PaperTextButton* closeButton() const { return closeButton_; }
    QComboBox* voicePicker() const { return voicePicker_; }
    QLabel* voiceText() const { return voiceText_; }
    QComboBox* microphonePicker() const { return microphonePicker_; }
    QLabel* microphoneNote() const { return microphoneNote_; }
    QComboBox* languagePicker() const { return languagePicker_; }
    QWidget* exportRow(ExportKind kind) const;
    QLabel* statusLine() const { return status_; }
    QWidget* column() const { return column_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QCoro::Task<> awaitSave(QPointer<SettingsView> view, WrenfalStore& store, QString name);
    static QCoro::Task<> runExport(QPointer<SettingsView> view, WrenfalStore& store, SaveFileChooser choose,
                                   ExportKind kind);
    void setExporting(bool exporting);
    void setSavingName(bool saving);
    void retranslate();
    void refreshSaveState();
    void refreshVoices();
    void refreshMicrophones();
    void refreshLanguage();
    void refreshStatus();

    WrenfalStore& store_;
    SaveFileChooser chooseSaveFile_;
    bool savingName_ = false;
    bool exporting_ = false;

    QScrollArea* scroll_;
    QWidget* column_;
    PaperTextButton* closeButton_;
    QLabel* title_;
    QLabel* nameLabel_;
    QLineEdit* nameField_;
    PaperTextButton* saveButton_;
    QLabel* voiceLabel_;
    QComboBox* voicePicker_;
    QLabel* voiceText_;
    QLabel* microphoneLabel_;
    QComboBox* microphonePicker_;
    QLabel* microphoneNote_;
    QLabel* languageLabel_;
    QComboBox* languagePicker_;
    QWidget* exportInsights_;
    QWidget* exportTranscripts_;
    QWidget* statusBox_;
    QLabel* status_;
};

} // namespace wrenfal
