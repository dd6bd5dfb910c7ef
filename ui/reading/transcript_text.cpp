/*
 * Turns a conversation into rich text in one document. setTranscript compares the request with
 * what is shown and passes a real change to fill, which resets the document and either writes one
 * status line or starts addParagraphs; that method calls itself back through a zero-interval timer
 * until the text is complete. The batches share shown_, added_ and the timer, so fill stops the
 * timer before it replaces the other two. Side margins and the bottom fade are handled apart from
 * the text, through the root frame and an overlay widget.
 */
#include "ui/reading/transcript_text.h"

#include "paper/paper_label.h"
#include "paper/paper_theme.h"
#include "prefs/strings.h"
#include "ui/reading/reading_style.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cmath>

using namespace Qt::StringLiterals;

namespace wrenfal {
namespace reading {

QString speakerName(const std::string& role, WrenfalLanguage language) {
    // Roles match exactly, case included: "User" would come out as stored.
    if (role == "user") {
        return WrenfalStrings::t(u"我"_s, language);
    }
    if (role == "assistant") {
        return u"Wrenfal"_s;
    }
    return QString::fromStdString(role);
}

QString timeIntoCall(double milliseconds) {
    const double seconds =
        std::isfinite(milliseconds) && milliseconds > 0 ? std::floor(milliseconds / 1000) : 0;
    // Beyond any call's length: said as it is, never wrapped round.
    const auto whole = static_cast<long long>(std::min(seconds, 1e12));
    // Minutes do not roll over into hours: 3,725,000 ms is 3725 s and reads 62:05. The zero fill
    // makes 65,400 ms read 1:05, not 1:5.
    return u"%1:%2"_s.arg(whole / 60).arg(whole % 60, 2, 10, QChar(u'0'));
}

} // namespace reading

namespace {

constexpr qreal speakerSize = 14;
constexpr qreal paragraphGap = 22;
constexpr qreal speakerGap = 4;
// Paragraphs added in one turn of the event loop: a few milliseconds' work.
constexpr std::size_t paragraphsPerTurn = 60;

QTextCharFormat speakerFormat() {
    QTextCharFormat speaker;
    speaker.setFont(PaperTheme::serif(speakerSize));
    speaker.setForeground(PaperTheme::muted);
    return speaker;
}

} // namespace

TranscriptText::TranscriptText(QWidget* parent)
    : QTextEdit(parent)
    , fade_(reading::makeFade(this)) {
    setFrameShape(QFrame::NoFrame);
    setReadOnly(true);
    // Must follow setReadOnly, which resets the interaction flags and would drop selection by
    // keyboard.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setPalette(paperTextPalette(palette(), PaperTheme::ink));
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setStyleSheet(reading::scrollBarStyle());
    document()->setDocumentMargin(0);
    document()->setDefaultFont(PaperTheme::serif(reading::bodySize));
    setFocusPolicy(Qt::StrongFocus);
    // A single-shot timer is already inactive when its slot runs, so it stays off after the last
    // batch; complete() relies on that.
    more_.setSingleShot(true);
    more_.setInterval(0);
    connect(&more_, &QTimer::timeout, this, &TranscriptText::addParagraphs);
}

void TranscriptText::setTranscript(const ConversationTranscript& transcript, WrenfalLanguage language) {
    // A screen reader landing on the words names them, as the link that opened them did.
    setAccessibleName(WrenfalStrings::t(u"全文"_s, language));
    // Without filled_, a first transcript equal to the default shown_ would count as already
    // shown.
    if (filled_ && transcript == shown_ && language == language_) {
        return;
    }
    const bool same = filled_ && transcript.conversation == shown_.conversation;
    // Read before fill, because clearing the document shrinks the scroll range and loses the
    // value.
    const int position = verticalScrollBar()->value();
    fill(transcript, language);
    // Another conversation starts at its top; the same one (its text read, its language changed) stays.
    verticalScrollBar()->setValue(same ? position : 0);
}

void TranscriptText::fill(const ConversationTranscript& transcript, WrenfalLanguage language) {
    // A batch still due from the previous transcript would otherwise run addParagraphs beneath a
    // status line.
    more_.stop();
    shown_ = transcript;
    language_ = language;
    filled_ = true;
    added_ = 0;
    document()->clear();
    if (transcript.state == ConversationTranscript::State::shown) {
        // The first batch is written at once, so the page has text before setTranscript sets the
        // scroll position.
        addParagraphs();
        return;
    }
    QTextCursor cursor(document());
    QTextBlockFormat first;
    first.setTopMargin(4);
    cursor.setBlockFormat(first);
    cursor.setCharFormat(speakerFormat());
    cursor.insertText(WrenfalStrings::t(transcript.state == ConversationTranscript::State::reading
                                            ? u"正在读取全文"_s
                                            : u"无法读取这次谈话"_s,
                                        language));
}

void TranscriptText::addParagraphs() {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // One edit block lets the layout catch up once per batch instead of after each insertion.
    cursor.beginEditBlock();
    const QTextCharFormat speaker = speakerFormat();
    QTextCharFormat body;
    body.setFont(PaperTheme::serif(reading::bodySize));
    body.setForeground(PaperTheme::ink);
    QTextBlockFormat head;
    head.setTopMargin(paragraphGap);
    head.setBottomMargin(speakerGap);
    QTextBlockFormat first = head;
    first.setTopMargin(4);
    QTextBlockFormat words;
    words.setLineHeight(reading::bodyLineGap, QTextBlockFormat::LineDistanceHeight);

    // With 130 paragraphs the batches end at 60, 120 and 130; the timer is started after the first
    // two.
    const std::size_t last = std::min(shown_.paragraphs.size(), added_ + paragraphsPerTurn);
    for (; added_ < last; ++added_) {
        const CallTurn& paragraph = shown_.paragraphs[added_];
        // A cleared document still holds one empty block. The first speaker line uses it, since a
        // new block would leave a blank line on top.
        if (added_ > 0) {
            cursor.insertBlock();
        }
        cursor.setBlockFormat(added_ == 0 ? first : head);
        cursor.setCharFormat(speaker);
        cursor.insertText(reading::speakerName(paragraph.role, language_) + u" \u00B7 "_s +
                          reading::timeIntoCall(paragraph.start));
        // Both formats are given outright, because a new block would otherwise inherit the speaker
        // line's gaps and muted type.
        cursor.insertBlock(words, body);
        // Line breaks the service put in a text stay breaks within the paragraph; the space a speaker's
        // later utterances start with (so that joined pieces read as sentences) does not indent it.
        cursor.insertText(
            QString::fromStdString(paragraph.text).trimmed().replace(u'\n', QChar::LineSeparator));
    }
    cursor.endEditBlock();
    if (added_ < shown_.paragraphs.size()) {
        more_.start();
    }
}

void TranscriptText::setSideMargins(int left, int right) {
    setViewportMargins(0, 0, 0, 0);
    document()->setDocumentMargin(0);
    QTextFrameFormat frame = document()->rootFrame()->frameFormat();
    frame.setLeftMargin(left);
    frame.setRightMargin(right);
    // Room as tall as the fade, so the last line can be scrolled clear of it.
    frame.setBottomMargin(reading::fadeHeight);
    document()->rootFrame()->setFrameFormat(frame);
}

void TranscriptText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    const QRect view = viewport()->geometry();
    // QRect::bottom() is the last row inside, hence the + 1: a viewport at 0 with height 600 has
    // bottom 599, and the fade must end at 600.
    fade_->setGeometry(view.left(), view.bottom() + 1 - reading::fadeHeight, view.width(),
                       reading::fadeHeight);
    fade_->raise();
}

} // namespace wrenfal
