/*
 * Groups the nodes by parent, then walks depth first from the children of parentID and stops at
 * the first node without a topic that belongs to the conversation.
 */
#include "tree/visible_highlight.h"

#include <unordered_map>
#include <unordered_set>

namespace wrenfal {

bool hasVisibleHighlightedNode(const std::vector<TreeNode>& nodes, const std::string& parentID,
                               const std::string& highlightedConversation) {
    std::unordered_map<std::string, std::vector<const TreeNode*>> children;
    for (const TreeNode& node : nodes) {
        // The walk reaches a node only through its parent, so leaving out a pruned node also cuts
        // off what hangs below it. The root is left out so that it is not counted among its own
        // descendants.
        if (node.isPruned() || node.id == parentID)
            continue;
        children[node.parent].push_back(&node);
    }

    std::vector<const TreeNode*> stack;
    if (const auto top = children.find(parentID); top != children.end())
        stack = top->second;
    std::unordered_set<std::string> visited;
    while (!stack.empty()) {
        const TreeNode* node = stack.back();
        stack.pop_back();
        if (!visited.insert(node->id).second)
            continue;
        if (!node->topic && node->conversation == highlightedConversation)
            return true;
        if (const auto below = children.find(node->id); below != children.end())
            stack.insert(stack.end(), below->second.begin(), below->second.end());
    }
    return false;
}

} // namespace wrenfal
