#pragma once

// The onboarding pages over the store: each page's callbacks call the store's onboarding actions, and
// the page follows the store's language, notice and intro scene while it is shown. `window` is the view
// whose size is the window's content size (the pages' figures follow it); null means the page itself.

#include "ui/onboarding/ask_name_view.h"
#include "ui/onboarding/choose_language_view.h"
#include "ui/onboarding/intro_view.h"

#include <QWidget>
#include <memory>

namespace wrenfal {

class FrameClock;
class ReduceMotion;
class WrenfalStore;
struct SproutInkData;

ChooseLanguageView* makeChooseLanguageView(WrenfalStore& store, FrameClock& clock,
                                           const ReduceMotion& reduceMotion, const QWidget* window,
                                           QWidget* parent);
AskNameView* makeAskNameView(WrenfalStore& store, const QWidget* window, QWidget* parent);
IntroView* makeIntroView(WrenfalStore& store, FrameClock& clock, const ReduceMotion& reduceMotion,
                         std::shared_ptr<const SproutInkData> ink, const QWidget* window, QWidget* parent);

} // namespace wrenfal
