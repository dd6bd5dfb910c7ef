#pragma once

// What every screen of the window is made with: the store it reads and acts on, and the shared frame
// clock, reduce-motion switch and sprout strokes. The application entry owns all four.

namespace wrenfal {

class FrameClock;
class ReduceMotion;
class SproutInkCache;
class WrenfalStore;

struct ShellContext {
    WrenfalStore& store;
    FrameClock& clock;
    const ReduceMotion& reduceMotion;
    SproutInkCache& sprouts;
};

} // namespace wrenfal
