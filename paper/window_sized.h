#pragma once

namespace wrenfal {

// A view that measures itself by the window's content size as well as by its own. Above the column's
// width the window can change while the view's own size does not, so whoever sizes the window's content
// calls `relayout` each time it changes.
class WindowSized {
public:
    // Places the view's parts again for the window's size now.
    virtual void relayout() = 0;

protected:
    // Never deleted through this interface: the widget that implements it owns its life.
    ~WindowSized() = default;
};

} // namespace wrenfal
