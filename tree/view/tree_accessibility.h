#pragma once

// The thought tree as a screen reader sees it: the view holds one button per label on screen, named by its
// title, in reading order; pressing one opens its node as a click does. The leaf targets are not exposed.

namespace wrenfal {

// Has Qt build the tree's interface for every `ThoughtTreeView`. Call before the view is first shown.
void installTreeAccessibility();

} // namespace wrenfal
