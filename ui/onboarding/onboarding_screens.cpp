/*
 * Builds each page with its starting values read from the store, then subscribes the ones that
 * must follow later changes. The callbacks hold the store by reference, so the store has to
 * outlive the pages. Text that depends on the language is resolved before it reaches a view when
 * the view cannot look it up itself, as with the notice.
 */
#include "ui/onboarding/onboarding_screens.h"

#include "state/wrenfal_store.h"
#include "ui/onboarding/ask_name_view.h"
#include "ui/onboarding/choose_language_view.h"
#include "ui/onboarding/intro_view.h"

#include <optional>
#include <utility>

namespace wrenfal {
namespace {

std::optional<QString> noticeText(const WrenfalStore& store) {
    const std::optional<QString>& key = store.noticeKey();
    return key ? std::optional<QString>(store.t(*key)) : std::nullopt;
}

} // namespace

ChooseLanguageView* makeChooseLanguageView(WrenfalStore& store, FrameClock& clock,
                                           const ReduceMotion& reduceMotion, const QWidget* window,
                                           QWidget* parent) {
    // Needs no subscription: it reports the chosen language and takes no value from the store.
    return new ChooseLanguageView(
        clock, reduceMotion, [&store](WrenfalLanguage language) { store.selectOnboardingLanguage(language); },
        window, parent);
}

AskNameView* makeAskNameView(WrenfalStore& store, const QWidget* window, QWidget* parent) {
    auto* view = new AskNameView(
        store.language(), noticeText(store),
        [&store](QString name) { return store.submitOnboardingName(std::move(name)); }, window, parent);
    store.language.onChange(view, [view, &store] {
        view->setLanguage(store.language());
        // The notice was translated when it was set, so a new language needs its key looked up
        // again.
        view->setNoticeText(noticeText(store));
    });
    store.noticeKey.onChange(view, [view, &store] { view->setNoticeText(noticeText(store)); });
    return view;
}

IntroView* makeIntroView(WrenfalStore& store, FrameClock& clock, const ReduceMotion& reduceMotion,
                         std::shared_ptr<const SproutInkData> ink, const QWidget* window, QWidget* parent) {
    auto* view = new IntroView(
        store.screen().sceneIndex, store.language(), clock, reduceMotion, std::move(ink),
        [&store] { store.advanceIntro(); }, [&store] { store.skipIntro(); }, window, parent);
    store.screen.onChange(view, [view, &store] {
        // The screen value also changes when the intro ends; the view then keeps its last scene.
        if (store.screen().kind == WrenfalScreen::Kind::intro) {
            view->setSceneIndex(store.screen().sceneIndex);
        }
    });
    store.language.onChange(view, [view, &store] { view->setLanguage(store.language()); });
    return view;
}

} // namespace wrenfal
