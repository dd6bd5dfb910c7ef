#pragma once

#include "library/garden.h"

#include <string>
#include <vector>

namespace wrenfal {

// Whether an unpruned insight of `highlightedConversation` is drawn in the tree below `parentID`. The walk
// keeps its own stack and visits each id once, so a cycle or a deep chain in the nodes cannot hurt it.
bool hasVisibleHighlightedNode(const std::vector<TreeNode>& nodes, const std::string& parentID,
                               const std::string& highlightedConversation);

} // namespace wrenfal
