#pragma once

// The onboarding pages over the store: each page's callbacks call the store's onboarding actions, and
// the page follows the store's language, notice and intro scene while it is shown. `window` is the view
// whose size is the window's content size (the pages' figures follow it); null means the page itself.

#include <QWidget>

#include <memory>

namespace wrenfal {

class AskNameView;
class ChooseLanguageView;
class FrameClock;
class IntroView;
class ReduceMotion;
class WrenfalStore;
struct SproutInkData;

ChooseLanguageView* makeChooseLanguageView(WrenfalStore& store, FrameClock& clock, const ReduceMotion& reduceMotion,
                                           const QWidget* window, QWidget* parent);
AskNameView* makeAskNameView(WrenfalStore& store, const QWidget* window, QWidget* parent);
IntroView* makeIntroView(WrenfalStore& store, FrameClock& clock, const ReduceMotion& reduceMotion,
                         std::shared_ptr<const SproutInkData> ink, const QWidget* window, QWidget* parent);

} // namespace wrenfal
