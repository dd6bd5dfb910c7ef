/*
 * Drives the settings sheet through its own widgets against a started store, then checks the
 * store, the saved preferences, the library's files and rendered pictures. Most tests put the
 * service, microphone or preferences into a state first, build the sheet with makeSheet(), press
 * keys or buttons and spin the event loop until the store or sheet reports the outcome. An export
 * passes through three stages: the bytes are read on the worker, the scripted dialog gives a path,
 * and the file is written. Where a test builds several sheets, it destroys the sheet before the
 * store it was built on, then starts afresh.
 */
#include "onboarding_render.h"
#include "paper/paper_text_button.h"
#include "store_fixture.h"
#include "ui/settings/settings_view.h"
#include "ui/settings/voice_names.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace wrenfal::testing {
namespace {

// The two titles differ in what happens after the first letter: for "deep EMBER" the option keeps
// the rest as it came, giving "Deep EMBER", while the plain text also lowers the tail of a word,
// giving "Deep Ember". The accented case needs Unicode casing rather than ASCII, and an empty
// voice must stay empty.
TEST(VoiceNames, PickerOptionsRaiseTheFirstCharacterAndPlainTextCapitalisesEachWord) {
    struct Case {
        QString voice;
        QString option;
        QString plain;
    };
    const Case cases[] = {
        {u"sorrel"_s, u"Sorrel"_s, u"Sorrel"_s},
        {u"deep EMBER"_s, u"Deep EMBER"_s, u"Deep Ember"_s},
        {u"wren-2"_s, u"Wren-2"_s, u"Wren-2"_s},
        {u"élan vital"_s, u"Élan vital"_s, u"Élan Vital"_s},
        {u""_s, u""_s, u""_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voice.toStdString());
        EXPECT_EQ(voiceOptionTitle(c.voice), c.option);
        EXPECT_EQ(voicePlainTitle(c.voice), c.plain);
    }
}

// At 1000 wide the spare 420 is split in two, so the column starts at 210. At 540 and 460 there is
// nothing to spare and the column takes the full width from 0. The close button ends at 508 + 44 =
// 552, which is 28 from the column's edge and so 12 into the 40 of padding that the rows keep.
TEST(SettingsLayout, TheColumnIsAtMost580AndCentredWithTheCloseButtonReachingIntoThePadding) {
    EXPECT_EQ(SettingsLayout::columnRect(1000, 800), QRectF(210, 0, 580, 800));
    EXPECT_EQ(SettingsLayout::columnRect(540, 780), QRectF(0, 0, 540, 780));
    EXPECT_EQ(SettingsLayout::columnRect(460, 540), QRectF(0, 0, 460, 540));
    EXPECT_EQ(SettingsLayout::closeButtonRect(580), QRectF(508, 32, 44, 44));
}

// Where the save dialog would be: the test answers for the user.
struct ScriptedSaveDialog {
    std::optional<QString> answer; // the chosen path; absent is a cancel
    // Counts openings of the dialog, so a test can tell that a press was ignored or that the
    // dialog has been reached.
    int asked = 0;
    QString proposed;
    QString filter;
    // The store's status line at the moment the dialog opened, kept because it may change again
    // before the test looks.
    std::optional<QString> statusWhenAsked;
    // Borrowed, and set anew by makeSheet() for the store in use. While it is null,
    // statusWhenAsked stays empty.
    const WrenfalStore* store = nullptr;
    std::function<void()> whileOpen; // what happens behind the dialog while the user looks at it

    // The returned function holds a pointer to this object, so the object must stay in place for
    // as long as a sheet may call it. Everything is recorded before whileOpen runs, and the answer
    // is read after it, as with a dialog that the user closes last. A cancel comes back as an
    // empty path.
    SettingsView::SaveFileChooser chooser() {
        return [this](QWidget*, const QString&, const QString& path, const QString& nameFilter) {
            ++asked;
            proposed = path;
            filter = nameFilter;
            statusWhenAsked = store ? store->settingsStatusKey() : std::nullopt;
            if (whileOpen) {
                whileOpen();
            }
            return answer.value_or(QString());
        };
    }
};

// Adds the sheet and the scripted dialog to the store fixture. The dialog is a member, so it
// outlives the sheets, which are locals of the tests.
class SettingsViewTest : public StoreTest {
protected:
    // A store with a user called Ada, the settings open, and the sheet's content over it.
    std::unique_ptr<SettingsView> makeSheet(QSize size = {540, 780}) {
        // The name is written before the store starts, so the sheet finds it as the current one.
        // It also puts "Ada" back when a test calls makeSheet() again after saving another name.
        saveName("Ada");
        WrenfalStore& store = startedStore();
        store.openSettings();
        // Either outcome of reading the voices ends the wait: a list, or the status line that a
        // failed read leaves. Waiting for the list alone would hang the tests in which the service
        // fails.
        EXPECT_TRUE(spinUntil([&] { return store.voicesLoaded() || store.settingsStatusKey().has_value(); }));
        dialog.store = &store;
        auto sheet = std::make_unique<SettingsView>(store, dialog.chooser());
        sheet->resize(size);
        sheet->show();
        return sheet;
    }

    // Every job queued on the store's worker so far has run, and what awaited them has resumed.
    void drainWorker() {
        // This export serves as a marker and its bytes are dropped. It is queued last, so on a
        // worker that takes jobs in order its end means that the earlier ones are done.
        QFuture<Result<WrenfalStore::ExportBytes, LibraryError>> last =
            store().exportData(ExportKind::insights);
        // A failed ASSERT leaves this helper but not the test that called it, which carries on
        // with its own checks.
        ASSERT_TRUE(spinUntil([&] { return last.isFinished(); }));
        settle();
    }

    // Reads the bytes straight from the library, past the store and the sheet, to give the
    // expected contents of an exported file. A failed read is reported here, so the empty string
    // returned then cannot pass unnoticed.
    std::string exported(ExportKind kind) const {
        const auto bytes = library().exportData(kind);
        EXPECT_TRUE(bytes.ok());
        return bytes.ok() ? bytes.value() : std::string();
    }

    // A file that is missing or unreadable gives the same empty string as an empty one, so tests
    // that care about the difference check for existence as well.
    static std::string contents(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    // Clears the field first, so the text replaces the name. Key presses are sent rather than
    // setText(), so the field handles the text as typing.
    void type(SettingsView& sheet, const QString& text) {
        sheet.nameField()->clear();
        QTest::keyClicks(sheet.nameField(), text);
    }

    ScriptedSaveDialog dialog;
};

// The name is compared and checked without the blanks around it: "  Ada  " counts as unchanged and
// " Grace " as new. The limit lies between 80 characters, which can be saved, and 81, which
// cannot.
TEST_F(SettingsViewTest, SaveIsEnabledOnlyForANewValidName) {
    struct Case {
        const char* why;
        QString typed;
        bool canSave;
    };
    const Case cases[] = {
        {"the current name", u"Ada"_s, false},
        {"the current name with spaces around it", u"  Ada  "_s, false},
        {"nothing", u""_s, false},
        {"only blanks", u"   "_s, false},
        {"81 characters", QString(81, u'x'), false},
        {"80 characters", QString(80, u'x'), true},
        {"a new name", u"Grace"_s, true},
        {"a new name with spaces around it", u" Grace "_s, true},
    };
    auto sheet = makeSheet();
    EXPECT_EQ(sheet->nameField()->text(), u"Ada"_s) << "the field starts with the current name";
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        type(*sheet, c.typed);
        EXPECT_EQ(sheet->canSaveName(), c.canSave);
        EXPECT_EQ(sheet->saveButton()->isEnabled(), c.canSave);
        EXPECT_DOUBLE_EQ(sheet->saveButton()->drawnOpacity(), c.canSave ? 1.0 : 0.35);
        // Return reaches the save without going through the button, so a disabled button alone
        // does not prove that a bad name is refused. The stored name and the open sheet show that
        // nothing happened.
        if (!c.canSave) {
            QTest::keyClick(sheet->nameField(), Qt::Key_Return);
            EXPECT_EQ(library().name(), "Ada");
            EXPECT_TRUE(store().settingsPresented());
        }
    }
}

TEST_F(SettingsViewTest, SavingANameByButtonOrReturnStoresItClosesTheSheetAndRefreshes) {
    for (const bool byReturn : {false, true}) {
        SCOPED_TRACE(byReturn ? "Return" : "button");
        auto sheet = makeSheet();
        type(*sheet, u" Grace "_s);
        if (byReturn) {
            QTest::keyClick(sheet->nameField(), Qt::Key_Return);
        } else {
            QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        }
        // The name is written on the library worker: the sheet closes once it is.
        EXPECT_TRUE(spinUntil([&] { return !store().settingsPresented(); }));
        // The sheet closes when the name is written, but the save counts as running until the
        // refresh after it is over. The tree's new name is therefore checked after this second
        // wait.
        ASSERT_TRUE(spinUntil([&] { return !sheet->isSavingName(); }));
        EXPECT_EQ(library().name(), "Grace");
        EXPECT_EQ(store().tree()->name, "Grace");
        EXPECT_FALSE(sheet->canSaveName()) << "the saved name is now the current one";
        // The sheet works on a reference to the store, so it goes first. The next pass then builds
        // both again.
        sheet.reset();
        store_.reset();
    }
}

TEST_F(SettingsViewTest, WhileASaveRunsTheFieldAndButtonAreDisabled) {
    auto sheet = makeSheet();
    // Set after makeSheet(), whose own wait for the voices needs an answer from the service.
    service_.holdStatus = true; // the refresh after the save waits for the service
    type(*sheet, u"Grace"_s);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    // One held request means that the save has come as far as its refresh and will stay there
    // until it is released, so the checks below cannot race with its end.
    ASSERT_TRUE(spinUntil([&] { return service_.heldStatusCount() == 1; }));
    EXPECT_TRUE(sheet->isSavingName());
    EXPECT_FALSE(sheet->nameField()->isEnabled());
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_DOUBLE_EQ(sheet->saveButton()->drawnOpacity(), 0.35);
    // Two more ways to save are tried during the first save: Return in the field, and a direct
    // call, which must refuse by returning false.
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_FALSE(sheet->saveName());

    service_.releaseStatus(0, service_.status);
    ASSERT_TRUE(spinUntil([&] { return !sheet->isSavingName(); }));
    EXPECT_TRUE(sheet->nameField()->isEnabled());
    EXPECT_EQ(library().name(), "Grace");
}

TEST_F(SettingsViewTest, ANameThatCannotBeWrittenShowsTheStatusLineAndKeepsTheSheet) {
    auto sheet = makeSheet();
    // A folder in place of the file makes the write fail. The swap comes after makeSheet(), which
    // needs to write "Ada" to the real file.
    std::filesystem::remove(folder() / "profile.json");
    std::filesystem::create_directories(folder() / "profile.json");
    type(*sheet, u"Grace"_s);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !sheet->isSavingName(); }));
    EXPECT_TRUE(store().settingsPresented());
    // The key is the Chinese text itself, so in that language the key and the line shown are
    // equal.
    EXPECT_EQ(store().settingsStatusKey(), u"无法保存称呼"_s);
    EXPECT_TRUE(sheet->statusLine()->isVisible());
    EXPECT_EQ(sheet->statusLine()->text(), u"无法保存称呼"_s);
    EXPECT_TRUE(sheet->nameField()->isEnabled());
    EXPECT_TRUE(sheet->saveButton()->isEnabled()) << "the user may try again";
    EXPECT_EQ(sheet->nameField()->text(), u"Grace"_s);
}

TEST_F(SettingsViewTest, KnownVoicesArePickedFromAPopUpAndTheChoiceIsSaved) {
    // Must be set before makeSheet(), which starts the store and waits for this answer.
    service_.status = {
        200, TestService::statusBody(true, {u"sorrel"_s, u"wren"_s, u"deep ember"_s}, u"wren"_s), {}};
    auto sheet = makeSheet();
    ASSERT_TRUE(store().voicesLoaded());
    EXPECT_TRUE(sheet->voicePicker()->isVisible());
    EXPECT_FALSE(sheet->voiceText()->isVisible());
    ASSERT_EQ(sheet->voicePicker()->count(), 3);
    EXPECT_EQ(sheet->voicePicker()->itemText(0), u"Sorrel"_s);
    EXPECT_EQ(sheet->voicePicker()->itemText(1), u"Wren"_s);
    EXPECT_EQ(sheet->voicePicker()->itemText(2), u"Deep ember"_s);
    EXPECT_EQ(sheet->voicePicker()->currentIndex(), 1) << "the service's default voice";

    sheet->voicePicker()->setFocus();
    // One step down from the default at index 1 reaches index 2. The voice is stored as the
    // service spells it, "deep ember", and not as the picker's title "Deep ember".
    QTest::keyClick(sheet->voicePicker(), Qt::Key_Down);
    EXPECT_EQ(store().selectedVoice(), u"deep ember"_s);
    EXPECT_EQ(preferences_->savedVoice(), u"deep ember"_s);
    EXPECT_EQ(sheet->voicePicker()->currentText(), u"Deep ember"_s);
}

TEST_F(SettingsViewTest, WithoutVoicesTheSelectedVoiceIsPlainCapitalisedText) {
    struct Case {
        std::optional<QString> saved;
        QString shown;
    };
    const Case cases[] = {
        {std::nullopt, u"Sorrel"_s},
        {u"deep EMBER"_s, u"Deep Ember"_s},
    };
    // With an error from the service there is no list, so makeSheet() goes on once the status line
    // is set and the sheet shows plain text in place of the picker.
    service_.status = {500, {}, {}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        // Clears the voice left in the settings, so the case without a saved one really shows the
        // fallback.
        settings_->remove(u"wrenfal.voice"_s);
        if (c.saved) {
            preferences_->saveVoice(*c.saved);
        }
        auto sheet = makeSheet();
        EXPECT_FALSE(store().voicesLoaded());
        EXPECT_FALSE(sheet->voicePicker()->isVisible());
        EXPECT_TRUE(sheet->voiceText()->isVisible());
        EXPECT_EQ(sheet->voiceText()->text(), c.shown);
        EXPECT_EQ(sheet->statusLine()->text(), u"无法读取音色列表"_s);
        sheet.reset();
        store_.reset();
    }
}

TEST_F(SettingsViewTest, TheLanguagePopUpSwitchesEveryTextAtOnce) {
    auto sheet = makeSheet();
    QComboBox& picker = *sheet->languagePicker();
    ASSERT_EQ(picker.count(), 2);
    EXPECT_EQ(picker.itemText(0), u"简体中文"_s);
    EXPECT_EQ(picker.itemText(1), u"English"_s);
    EXPECT_EQ(picker.currentIndex(), 0);
    EXPECT_EQ(sheet->closeButton()->accessibleName(), u"关闭设置"_s);

    // The choice is made in the picker here and in the store further down, so the link between
    // them is tested in both directions.
    picker.setFocus();
    QTest::keyClick(&picker, Qt::Key_Down);
    EXPECT_EQ(store().language(), WrenfalLanguage::en);
    EXPECT_EQ(preferences_->savedLanguage(), WrenfalLanguage::en);
    EXPECT_EQ(sheet->closeButton()->accessibleName(), u"Close settings"_s);
    EXPECT_EQ(sheet->saveButton()->text(), u"Save"_s);
    // The cast is unchecked: it relies on the export row being a button.
    EXPECT_EQ(static_cast<QAbstractButton*>(sheet->exportRow(ExportKind::insights))->text(),
              u"Export all insights"_s);
    waitUntilIdle();

    store().setLanguage(WrenfalLanguage::zhCN);
    EXPECT_EQ(picker.currentIndex(), 0) << "the picker follows the store";
}

TEST_F(SettingsViewTest, TheCloseButtonDismissesTheSheet) {
    auto sheet = makeSheet();
    EXPECT_EQ(sheet->closeButton()->text(), u"×"_s);
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    // Checked without spinning the loop: closing needs no work from the worker, unlike saving a
    // name.
    EXPECT_FALSE(store().settingsPresented());
}

TEST_F(SettingsViewTest, ExportsWriteTheLibrarysBytesToTheChosenPath_WithScriptedSaveDialog) {
    addCall(1, 2, true, true);
    addCall(2, 4, true, false);
    auto sheet = makeSheet();
    const QString folder = dir_.filePath(u"exports"_s);
    ASSERT_TRUE(QDir().mkpath(folder));

    struct Case {
        ExportKind kind;
        const char* proposed;
    };
    for (const Case& c : {Case{ExportKind::insights, "wrenfal-insights.json"},
                          Case{ExportKind::transcripts, "wrenfal-transcripts.json"}}) {
        SCOPED_TRACE(c.proposed);
        store().setSettingsStatusKey(u"导出失败"_s); // an earlier failure
        const QString path = QDir(folder).filePath(QString::fromLatin1(c.proposed));
        dialog.answer = path;
        // The count runs on over both passes, so the expected number is taken relative to it: 0
        // becomes 1 for the insights and 1 becomes 2 for the transcripts.
        const int asked = dialog.asked;
        // The press lands near the row's left end instead of its centre, where QTest clicks by
        // default. The checks that follow run before the loop turns again, so they see the state
        // that the press itself leaves.
        QTest::mouseClick(sheet->exportRow(c.kind), Qt::LeftButton, {}, {20, 30});
        EXPECT_EQ(store().settingsStatusKey(), std::nullopt) << "the press clears the status line first";
        EXPECT_EQ(dialog.asked, asked) << "the bytes are read off the main thread first";
        EXPECT_TRUE(sheet->isExporting());
        ASSERT_TRUE(spinUntil([&] { return dialog.asked == asked + 1; }));
        // The file name alone is compared, since the proposed folder depends on the machine.
        EXPECT_EQ(QFileInfo(dialog.proposed).fileName(), QString::fromLatin1(c.proposed));
        EXPECT_EQ(dialog.filter, u"JSON (*.json)"_s);
        EXPECT_EQ(dialog.statusWhenAsked, std::nullopt);

        ASSERT_TRUE(spinUntil([&] { return !sheet->isExporting(); }));
        EXPECT_EQ(contents(path), exported(c.kind));
        EXPECT_TRUE(sheet->exportRow(c.kind)->isEnabled());
        // A written export says so on the status line.
        EXPECT_EQ(store().settingsStatusKey(), u"已导出"_s);
        EXPECT_TRUE(sheet->statusLine()->isVisible());
    }
}

TEST_F(SettingsViewTest,
       WhileAnExportRunsBothRowsAreDimmedAndFurtherPressesAreIgnored_WithScriptedSaveDialog) {
    addCall(1, 2, true, true);
    auto sheet = makeSheet();
    const QString path = dir_.filePath(u"wrenfal-insights.json"_s);
    dialog.answer = path;
    // Lets pending layout and painting finish, because this picture is later compared pixel for
    // pixel with the one taken after the export.
    settle();
    const QImage before = renderOnPaper(*sheet);

    QTest::mouseClick(sheet->exportRow(ExportKind::insights), Qt::LeftButton);
    ASSERT_TRUE(sheet->isExporting());
    // Both rows are tried, the running one included, by mouse and by a direct call to
    // startExport(). The direct call matters because it is not stopped by a disabled widget.
    for (const ExportKind kind : {ExportKind::insights, ExportKind::transcripts}) {
        EXPECT_FALSE(sheet->exportRow(kind)->isEnabled());
        QTest::mouseClick(sheet->exportRow(kind), Qt::LeftButton);
        sheet->startExport(kind);
    }
    const QImage during = renderOnPaper(*sheet);
    // The bar is two thirds of the way from paper to ink: if the two were 600 apart, it would be
    // 400. The low bar of 8 used below shows that the text is faded but still drawn.
    keepRender(during, u"settings_exporting"_s);
    // Full ink shows in the rows' text before, only faded ink while the export runs.
    const int fullInk = colourDistance(PaperTheme::ink.rgb(), PaperTheme::paper.rgb()) * 2 / 3;
    for (const ExportKind kind : {ExportKind::insights, ExportKind::transcripts}) {
        QWidget* row = sheet->exportRow(kind);
        const QRect text(row->mapTo(sheet.get(), QPoint(0, 0)), row->size() - QSize(0, 2)); // above the rule
        EXPECT_FALSE(inkBounds(before, text, fullInk).isNull());
        EXPECT_TRUE(inkBounds(during, text, fullInk).isNull());
        EXPECT_FALSE(inkBounds(during, text, 8).isNull());
    }

    ASSERT_TRUE(spinUntil([&] { return !sheet->isExporting(); }));
    // Gives a wrongly accepted press time to reach the dialog, so that the count of 1 below means
    // something.
    drainWorker();
    EXPECT_EQ(dialog.asked, 1);
    EXPECT_EQ(contents(path), exported(ExportKind::insights));
    // The word that it is done stays up for a while; the rows are compared without it.
    EXPECT_EQ(store().settingsStatusKey(), u"已导出"_s);
    store().setSettingsStatusKey(std::nullopt);
    EXPECT_EQ(renderOnPaper(*sheet), before) << "the rows are drawn as before once it is done";

    QTest::mouseClick(sheet->exportRow(ExportKind::transcripts), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return dialog.asked == 2; })) << "the next press exports again";
}

// Ends the sheet, or the sheet and the store, at different stages of an export. Up to the dialog's
// answer, closing drops the export and leaves no file; once the write has begun, the file must be
// complete even though no sheet is left to report it.
TEST_F(SettingsViewTest, ClosingTheSheetOrQuittingWhileAnExportRunsIsSafe_WithScriptedSaveDialog) {
    enum class Moment { reading, asking, writing };
    struct Case {
        const char* why;
        Moment moment;
        bool quit; // the store goes too
        bool written;
    };
    const Case cases[] = {
        {"the sheet closes while the bytes are read", Moment::reading, false, false},
        {"the app quits while the bytes are read", Moment::reading, true, false},
        {"the sheet closes behind the save dialog", Moment::asking, false, false},
        {"the sheet closes while the file is written", Moment::writing, false, true},
        {"the app quits while the file is written", Moment::writing, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Added in every pass, because the library's folder is removed at the end of the pass.
        addCall(1, 2, true, true);
        auto sheet = makeSheet();
        const QString path = dir_.filePath(u"wrenfal-transcripts.json"_s);
        // A file left from an earlier pass would spoil the check for existence.
        QFile::remove(path);
        dialog.asked = 0;
        dialog.answer = path;
        // Closes the sheet from inside its own call to the chooser, so the call returns a path to
        // a sheet that is gone. The path must then be dropped.
        dialog.whileOpen = [&] {
            if (c.moment == Moment::asking) {
                sheet.reset();
            }
        };
        // Taken before the export starts, since the comparison comes after the store has been torn
        // down.
        const std::string expected = exported(ExportKind::transcripts);

        QTest::mouseClick(sheet->exportRow(ExportKind::transcripts), Qt::LeftButton);
        // In the reading cases this wait is skipped, so the sheet goes before the loop can bring
        // it the bytes, and the dialog is not opened.
        if (c.moment != Moment::reading) {
            // The write starts as the dialog answers, before the loop turns again.
            ASSERT_TRUE(spinUntil([&] { return dialog.asked == 1; }));
        }
        // Does nothing in the asking case, where the dialog has already destroyed the sheet.
        sheet.reset();
        if (c.quit) {
            store_.reset(); // waits for the worker's job
            settle();
        } else {
            drainWorker();
            // With the sheet gone, neither success nor failure is put on the status line, even if
            // the file was written.
            EXPECT_EQ(store().settingsStatusKey(), std::nullopt);
            store_.reset();
        }
        EXPECT_EQ(dialog.asked, c.moment == Moment::reading ? 0 : 1);
        EXPECT_EQ(QFileInfo::exists(path), c.written);
        if (c.written) {
            EXPECT_EQ(contents(path), expected) << "a write once begun is finished whole";
        }
        // The function refers to this pass's sheet and case, so it is dropped before they go out
        // of scope.
        dialog.whileOpen = nullptr;
        std::filesystem::remove_all(folder());
    }
}

TEST_F(SettingsViewTest, ACancelledExportWritesNothingAndSaysNothing_WithScriptedSaveDialog) {
    auto sheet = makeSheet();
    dialog.answer.reset();
    QTest::mouseClick(sheet->exportRow(ExportKind::transcripts), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return dialog.asked == 1; }));
    // The dialog is counted when it opens, before the sheet has its answer, so the loop must turn
    // once more before the checks that nothing changed.
    settle();
    EXPECT_EQ(store().settingsStatusKey(), std::nullopt);
    EXPECT_FALSE(sheet->statusLine()->isVisible());
    EXPECT_FALSE(sheet->isExporting());
    EXPECT_TRUE(sheet->exportRow(ExportKind::transcripts)->isEnabled());
}

TEST_F(SettingsViewTest, AnExportThatCannotBeWrittenShowsTheFailure_WithScriptedSaveDialog) {
    addCall(1, 2, true, true);
    auto sheet = makeSheet();
    // An ordinary file stands where the chosen path needs a folder, so the file beneath it cannot
    // be created.
    QFile blocker(dir_.filePath(u"not-a-folder"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    dialog.answer = dir_.filePath(u"not-a-folder/wrenfal-insights.json"_s);
    QTest::mouseClick(sheet->exportRow(ExportKind::insights), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return store().settingsStatusKey().has_value(); }));
    EXPECT_FALSE(sheet->isExporting());
    EXPECT_TRUE(sheet->exportRow(ExportKind::insights)->isEnabled()) << "the user may try again";
    EXPECT_EQ(store().settingsStatusKey(), u"导出失败"_s);
    EXPECT_TRUE(sheet->statusLine()->isVisible());
    EXPECT_EQ(sheet->statusLine()->text(), u"导出失败"_s);
    // The failure stays under the same key, and the line already on show is put into the new
    // language.
    store().setLanguage(WrenfalLanguage::en);
    EXPECT_EQ(sheet->statusLine()->text(), u"Export failed"_s);
}

// Returns the titles in the picker's order, so one comparison covers their number, order and text.
QStringList pickerItems(const QComboBox& picker) {
    QStringList items;
    for (int i = 0; i < picker.count(); ++i) {
        items << picker.itemText(i);
    }
    return items;
}

TEST_F(SettingsViewTest, MicrophoneRowListsTheDefaultFirstThenTheSourcesAndSavesTheChoice) {
    // The second source has no description. The default takes index 0, so a source sits one place
    // below its position in this list: the headset, at position 1, is at index 2.
    microphone_.sources = {
        {u"alsa_input.pci-0000_00_1f.3.analog-stereo"_s, u"Built-in Audio Analog Stereo"_s},
        {u"bluez_input.headset"_s, QString()}};
    auto sheet = makeSheet();
    ASSERT_TRUE(spinUntil([&] { return store().microphones().size() == 2; }));
    QComboBox* picker = sheet->microphonePicker();
    EXPECT_EQ(pickerItems(*picker),
              (QStringList{u"默认"_s, u"Built-in Audio Analog Stereo"_s, u"bluez_input.headset"_s}))
        << "a source without a description shows its name";
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_EQ(picker->accessibleName(), u"麦克风"_s);
    // isVisibleTo() asks whether the note would show when the sheet does, so the answer does not
    // depend on the sheet's window being on screen.
    EXPECT_FALSE(sheet->microphoneNote()->isVisibleTo(sheet.get()));

    // By keyboard, as a user would: Tab to the picker, then the arrow keys.
    QApplication::setActiveWindow(sheet.get());
    picker->setFocus(Qt::TabFocusReason);
    QTest::keyClick(picker, Qt::Key_Down);
    QTest::keyClick(picker, Qt::Key_Down);
    EXPECT_EQ(store().selectedMicrophone(), u"bluez_input.headset"_s);
    EXPECT_EQ(preferences_->savedMicrophone(), u"bluez_input.headset"_s);
    EXPECT_EQ(picker->currentIndex(), 2);

    // Only the default's title is translated. Renaming it must not reset the current index or the
    // saved choice.
    store().setLanguage(WrenfalLanguage::en);
    EXPECT_EQ(picker->itemText(0), u"System default"_s);
    EXPECT_EQ(picker->accessibleName(), u"Microphone"_s);
    EXPECT_EQ(picker->currentIndex(), 2) << "the choice stays through the language change";
}

TEST_F(SettingsViewTest, AChosenMicrophoneThatHasGoneShowsTheDefaultAndSaysSo) {
    // The saved name matches no source in the list below, which is how a microphone that was
    // unplugged appears to the store.
    preferences_->saveMicrophone(u"usb-desk-mic"_s);
    microphone_.sources = {{u"bluez_input.headset"_s, u"Headset"_s}};
    for (const QSize size : {QSize(540, 780), QSize(1000, 800), QSize(460, 540)}) {
        SCOPED_TRACE(size.width());
        auto sheet = makeSheet(size);
        ASSERT_TRUE(spinUntil([&] { return store().microphoneNoticeKey().has_value(); }));
        settle();
        EXPECT_EQ(sheet->microphonePicker()->currentIndex(), 0);
        EXPECT_TRUE(sheet->microphoneNote()->isVisibleTo(sheet.get()));
        EXPECT_EQ(sheet->microphoneNote()->text(), u"所选的麦克风不在了，改用系统默认"_s);
        keepRender(renderOnPaper(*sheet),
                   u"settings_microphone_gone_%1x%2"_s.arg(size.width()).arg(size.height()));
        if (size.width() == 540) {
            store().setLanguage(WrenfalLanguage::en);
            settle();
            EXPECT_EQ(sheet->microphoneNote()->text(),
                      u"The chosen microphone isn’t there. Using the system default."_s);
            keepRender(renderOnPaper(*sheet), u"settings_microphone_gone_en_540x780"_s);
        }
        // Choosing the default again lets the notice go.
        sheet->microphonePicker()->setCurrentIndex(0);
        // setCurrentIndex() does not emit activated(), which stands for a choice by the user, and
        // here the index is 0 already. The signal is emitted by hand to act as that choice.
        Q_EMIT sheet->microphonePicker()->activated(0);
        EXPECT_FALSE(sheet->microphoneNote()->isVisibleTo(sheet.get()));
        sheet.reset();
        store_.reset();
        // Choosing the default replaced the saved microphone, so the missing one is put back for
        // the next size.
        preferences_->saveMicrophone(u"usb-desk-mic"_s);
        std::filesystem::remove_all(folder());
    }
}

TEST_F(SettingsViewTest, RendersTheColumnRowsAndRules) {
    struct Case {
        QSize size;
        const char* name;
    };
    const Case cases[] = {
        {{540, 780}, "settings_540x780"},
        {{1000, 800}, "settings_1000x800"},
        {{460, 540}, "settings_460x540"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sheet = makeSheet(c.size);
        EXPECT_GE(sheet->minimumWidth(), 460);
        EXPECT_GE(sheet->minimumHeight(), 540);
        type(*sheet, u"Grace"_s);
        // Puts text on the status line, so that its place below the last row can be measured.
        store().setSettingsStatusKey(u"导出失败"_s);
        settle();

        // The column is laid out in the scroll area's viewport, which a scroll bar narrows where the rows
        // do not fit.
        const QScrollArea* scroll = sheet->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        // Takes the viewport's width, not the window's. Were a scroll bar to take 15 of 1000, the
        // column would start at (985 - 580) / 2 = 202.5, rounded to 203, instead of 210.
        const QRectF expected = SettingsLayout::columnRect(scroll->viewport()->width(), c.size.height());
        const QRect column(sheet->column()->mapTo(sheet.get(), QPoint(0, 0)), sheet->column()->size());
        EXPECT_EQ(column.left(), qRound(expected.left()));
        EXPECT_EQ(column.width(), qRound(expected.width()));
        EXPECT_EQ(sheet->closeButton()->geometry(), SettingsLayout::closeButtonRect(column.width()).toRect());
        for (const ExportKind kind : {ExportKind::insights, ExportKind::transcripts}) {
            QWidget* row = sheet->exportRow(kind);
            EXPECT_GE(row->height(), 66);
            // The rows keep 40 free on both sides, hence the 80 taken from the width: a column of
            // 580 has rows of 500.
            EXPECT_EQ(row->x(), 40);
            EXPECT_EQ(row->width(), column.width() - 80) << "the whole row is the button";
        }
        EXPECT_GE(sheet->saveButton()->height(), 44);
        EXPECT_EQ(sheet->nameField()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);

        const QImage image = renderOnPaper(*sheet);
        keepRender(image, QString::fromLatin1(c.name));
        // The rule under the transcripts row, across the row only.
        QWidget* row = sheet->exportRow(ExportKind::transcripts);
        // The rule is the lowest line of pixels in the row, at height - 1. It is sampled near the
        // left end and at the last pixel, and 2 beyond the right end the paper must show again.
        const QPoint ruleLeft = row->mapTo(sheet.get(), QPoint(0, row->height() - 1));
        EXPECT_LE(colourDistance(image.pixel(ruleLeft + QPoint(10, 0)), PaperTheme::settingsRule.rgb()), 2);
        EXPECT_LE(colourDistance(image.pixel(ruleLeft + QPoint(row->width() - 1, 0)),
                                 PaperTheme::settingsRule.rgb()),
                  2);
        EXPECT_LE(
            colourDistance(image.pixel(ruleLeft + QPoint(row->width() + 2, 0)), PaperTheme::paper.rgb()), 2);
        // Nothing is drawn outside the column.
        if (column.left() > 0) {
            // Applies to the wide window, since at the other sizes the column starts at 0 and has
            // nothing to its left.
            EXPECT_TRUE(inkBounds(image, QRect(0, 0, column.left(), c.size.height()), 8).isNull());
        }
        // The status line sits 16 below the last row.
        EXPECT_EQ(sheet->statusLine()->mapTo(sheet.get(), QPoint(0, 0)).y(),
                  row->mapTo(sheet.get(), QPoint(0, row->height())).y() + 16);
        sheet.reset();
        store_.reset();
        std::filesystem::remove_all(folder());
    }
}

} // namespace
} // namespace wrenfal::testing
