#pragma once

// A conversation's dialogue in the reading view's column: each paragraph under its speaker and its time
// into the call, selectable, in one scrolling page with the article's thin bar and bottom fade. One text
// document, filled a few dozen paragraphs at a time from the event loop, so that a long conversation
// opens without a long frame.

#include "library/transcript.h"
#include "prefs/language.h"

#include <QString>
#include <QTextEdit>
#include <QTimer>

namespace wrenfal {

namespace reading {

// "我"/"Me" for the user, "Wrenfal" for the assistant, any other role as stored: as the Markdown export
// names them.
QString speakerName(const std::string& role, WrenfalLanguage language);
// A time into the call in milliseconds as m:ss; what is not a time (negative, not finite) as 0:00.
QString timeIntoCall(double milliseconds);

} // namespace reading

class TranscriptText final : public QTextEdit {
public:
    explicit TranscriptText(QWidget* parent = nullptr);

    // Shows `transcript` (its text only when it changed) with the column's side margins.
    void setTranscript(const ConversationTranscript& transcript, WrenfalLanguage language);
    void setSideMargins(int left, int right);
    // Every paragraph of the transcript shown is in the document.
    bool complete() const { return !more_.isActive(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fill(const ConversationTranscript& transcript, WrenfalLanguage language);
    // Adds the next paragraphs of `shown_`, and asks for another turn while some are left.
    void addParagraphs();

    QWidget* fade_;
    ConversationTranscript shown_;
    WrenfalLanguage language_ = WrenfalLanguage::zhCN;
    bool filled_ = false;
    std::size_t added_ = 0; // paragraphs of `shown_` in the document
    QTimer more_;
};

} // namespace wrenfal
