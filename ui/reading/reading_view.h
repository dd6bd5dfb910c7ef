#pragma once

// One piece of writing of a conversation as a small article: a byline with the close button, then either
// the conversation's reflection note or one insight with its title, stepper, body and the links to the
// insights it grew from and that grew from it; at its end the way to the conversation's transcript and to
// deleting the conversation. While the transcript is open it shows in the same column. A view of values
// and callbacks; only the question before deleting is its own.

#include "library/garden.h"
#include "library/transcript.h"
#include "prefs/language.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QScrollArea;
class QWidget;
class QVBoxLayout;

namespace wrenfal {

class DeleteConfirmation;
class PaperTextButton;
class TranscriptText;

struct ReadingModel {
    TimelineCall call;
    std::optional<InsightEntry> entry;
    TreeNodes allNodes;
    WrenfalLanguage language = WrenfalLanguage::zhCN;
    // The conversation's dialogue, shown in place of the piece while it is open (and of this call).
    std::optional<ConversationTranscript> transcript = std::nullopt;
    // Why the conversation cannot be deleted now (a string key); absent when it can.
    std::optional<QString> deleteBlockedKey = std::nullopt;

    bool operator==(const ReadingModel&) const = default;
};

namespace reading {

// The entry's position among the call's insights; 0 when it is absent or not among them.
std::size_t currentIndex(const ReadingModel& model);
QString bylineText(const ReadingModel& model);
// Whether the model's transcript is the one to show: open, and of the conversation being read.
bool showsTranscript(const ReadingModel& model);
// The article scrolls back to its top whenever this changes.
QString scrollKey(const ReadingModel& model);
qreal sideMargin(qreal width);

struct Provenance {
    std::vector<TreeNode> earlier; // insights the entry grew from
    std::vector<TreeNode> later;   // insights that grew from it
};
// Insight nodes only: topics are never links.
Provenance provenance(const InsightEntry& entry, const std::vector<TreeNode>& allNodes);

} // namespace reading

class ReadingView final : public QWidget {
public:
    ReadingView(std::function<void()> onClose, std::function<void(int)> onStepInsight,
                std::function<void(const TreeNode&)> onOpenNode, QWidget* parent = nullptr);

    // Stepping and language changes: the article returns to its top only when the piece changed.
    void setModel(const ReadingModel& model);
    // A piece opened afresh (from the tree, the timeline or a link) starts at its top, even the one
    // shown last.
    void open(const ReadingModel& model);

    // The transcript's link opens it, "×" and Escape close it; deleting runs once the user said yes.
    void setTranscriptActions(std::function<void()> onOpen, std::function<void()> onClose,
                              std::function<void()> onDelete);

    PaperTextButton& closeButton() { return *close_; }
    // The end of the piece: the transcript's link and the delete link (nothing while there is no piece).
    PaperTextButton* transcriptLink() const { return pageEnd_->isHidden() ? nullptr : transcriptLink_; }
    // The delete link of what is shown: the piece's, or the transcript's.
    PaperTextButton* deleteLink() const;
    TranscriptText& transcriptText() const { return *transcript_; }
    DeleteConfirmation& confirmation() const { return *confirmation_; }
    QScrollArea& article() { return *article_; }
    // The byline's whole text; its label shows it elided where it does not fit.
    QString byline() const;
    const QLabel* bylineLabel() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // `fromEntry`: the insight shown before, whose link back takes the focus after a link.
    void rebuild(const std::string& fromEntry = {});
    void applyMargins();
    void closeShown();
    void askToDelete();
    // The delete link and, when it cannot be used, the reason under it, added to `column`.
    std::pair<PaperTextButton*, QLabel*> addDeleteLink(QVBoxLayout* column, QWidget* parent);
    // The ends' links follow the model in place, so that the one with the focus keeps it.
    void updateEnds();
    // Which control of the page had the focus, so that the next page gives it to the same one.
    struct FocusedControl {
        enum class Kind { none, previous, next, link, body } kind = Kind::none;
        std::string nodeID; // a link's node
        bool fromKeyboard = false;
    };
    FocusedControl focusedControl() const;
    // The control of the page now shown that stands for `used`: the same arrow of the stepper (the other
    // one where it is disabled now), or after a link the link back to the piece it was on.
    QWidget* counterpart(const FocusedControl& used, const std::string& fromEntry) const;

    std::function<void()> onClose_;
    std::function<void(int)> onStepInsight_;
    std::function<void(const TreeNode&)> onOpenNode_;
    std::function<void()> onOpenTranscript_;
    std::function<void()> onCloseTranscript_;
    std::function<void()> onDelete_;

    ReadingModel model_;
    QWidget* header_;
    class Byline;
    Byline* byline_;
    PaperTextButton* close_;
    QScrollArea* article_;
    // The article's current content, and its column.
    QWidget* page_ = nullptr;
    QVBoxLayout* column_;
    // The page's focusable controls.
    PaperTextButton* previous_ = nullptr;
    PaperTextButton* next_ = nullptr;
    QLabel* body_ = nullptr;
    std::vector<std::pair<std::string, PaperTextButton*>> links_;
    // The piece's end under the page, kept while pages come and go.
    QWidget* pageEnd_;
    PaperTextButton* transcriptLink_;
    PaperTextButton* pageDelete_ = nullptr;
    QLabel* pageReason_ = nullptr;
    // The transcript in place of the article, with its own delete link under it.
    TranscriptText* transcript_;
    QWidget* transcriptEnd_;
    PaperTextButton* transcriptDelete_ = nullptr;
    QLabel* transcriptReason_ = nullptr;
    DeleteConfirmation* confirmation_;
};

} // namespace wrenfal
