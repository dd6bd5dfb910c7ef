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
    return u"%1:%2"_s.arg(whole / 60).arg(whole % 60, 2, 10, QChar(u'0'));
}

} // namespace reading

namespace {

constexpr qreal speakerSize = 14;
constexpr qreal paragraphGap = 22;
constexpr qreal speakerGap = 4;

} // namespace

TranscriptText::TranscriptText(QWidget* parent)
    : QTextEdit(parent)
    , fade_(reading::makeFade(this)) {
    setFrameShape(QFrame::NoFrame);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setPalette(paperTextPalette(palette(), PaperTheme::ink));
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setStyleSheet(reading::scrollBarStyle());
    document()->setDocumentMargin(0);
    document()->setDefaultFont(PaperTheme::serif(reading::bodySize));
    setFocusPolicy(Qt::StrongFocus);
}

void TranscriptText::setTranscript(const ConversationTranscript& transcript, WrenfalLanguage language) {
    if (filled_ && transcript == shown_ && language == language_) {
        return;
    }
    const bool same = filled_ && transcript.conversation == shown_.conversation;
    const int position = verticalScrollBar()->value();
    fill(transcript, language);
    shown_ = transcript;
    language_ = language;
    filled_ = true;
    // Another conversation starts at its top; the same one (its text read, its language changed) stays.
    verticalScrollBar()->setValue(same ? position : 0);
}

void TranscriptText::fill(const ConversationTranscript& transcript, WrenfalLanguage language) {
    QTextDocument* text = document();
    text->clear();
    QTextCursor cursor(text);
    cursor.beginEditBlock();

    QTextCharFormat speaker;
    speaker.setFont(PaperTheme::serif(speakerSize));
    speaker.setForeground(PaperTheme::muted);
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

    const auto notice = [&](const QString& key) {
        cursor.setBlockFormat(first);
        cursor.setCharFormat(speaker);
        cursor.insertText(WrenfalStrings::t(key, language));
    };
    if (transcript.state == ConversationTranscript::State::reading) {
        notice(u"正在读取全文"_s);
    } else if (transcript.state == ConversationTranscript::State::unreadable) {
        notice(u"无法读取这次谈话"_s);
    }
    bool firstBlock = transcript.state == ConversationTranscript::State::shown;
    for (const CallTurn& paragraph : transcript.paragraphs) {
        if (!firstBlock) {
            cursor.insertBlock();
        }
        cursor.setBlockFormat(firstBlock ? first : head);
        firstBlock = false;
        cursor.setCharFormat(speaker);
        cursor.insertText(reading::speakerName(paragraph.role, language) + u" \u00B7 "_s +
                          reading::timeIntoCall(paragraph.start));
        cursor.insertBlock(words, body);
        // Line breaks the service put in a text stay breaks within the paragraph.
        cursor.insertText(QString::fromStdString(paragraph.text).replace(u'\n', QChar::LineSeparator));
    }
    cursor.endEditBlock();
}

void TranscriptText::setSideMargins(int left, int right) {
    setViewportMargins(0, 0, 0, 0);
    document()->setDocumentMargin(0);
    QTextFrameFormat frame = document()->rootFrame()->frameFormat();
    frame.setLeftMargin(left);
    frame.setRightMargin(right);
    frame.setBottomMargin(reading::fadeHeight);
    document()->rootFrame()->setFrameFormat(frame);
}

void TranscriptText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    const QRect view = viewport()->geometry();
    fade_->setGeometry(view.left(), view.bottom() + 1 - reading::fadeHeight, view.width(),
                       reading::fadeHeight);
    fade_->raise();
}

} // namespace wrenfal
