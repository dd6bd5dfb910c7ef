#pragma once

// One piece of writing of a conversation as a small article: a byline with the close button, then either
// the conversation's reflection note or one insight with its title, stepper, body and the links to the
// insights it grew from and that grew from it. A pure view: values and callbacks in.

#include "library/garden.h"
#include "prefs/language.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace wrenfal {

class PaperTextButton;

struct ReadingModel {
    TimelineCall call;
    std::optional<InsightEntry> entry;
    std::vector<TreeNode> allNodes;
    WrenfalLanguage language = WrenfalLanguage::zhCN;

    bool operator==(const ReadingModel&) const = default;
};

namespace reading {

// The entry's position among the call's insights; 0 when it is absent or not among them.
std::size_t currentIndex(const ReadingModel& model);
QString bylineText(const ReadingModel& model);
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

    void setModel(const ReadingModel& model);

    PaperTextButton& closeButton() { return *close_; }
    QScrollArea& article() { return *article_; }
    QString byline() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void applyMargins();

    std::function<void()> onClose_;
    std::function<void(int)> onStepInsight_;
    std::function<void(const TreeNode&)> onOpenNode_;

    ReadingModel model_;
    QWidget* header_;
    QLabel* byline_;
    PaperTextButton* close_;
    QScrollArea* article_;
    // The article's current content, and its column.
    QWidget* page_ = nullptr;
    QVBoxLayout* column_;
};

} // namespace wrenfal
