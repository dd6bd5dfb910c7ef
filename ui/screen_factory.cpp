/*
 * Maps a screen's kind to a new widget and wires that widget to the store, the frame clock and the
 * reduced motion setting in the context. Some screens take the store itself, but the voice view
 * does not: it is driven from here, its requests going out through callbacks and the store's state
 * coming back through one refresh lambda. The callbacks hold the store and the window by
 * reference, so both must outlive the widgets.
 */
#include "ui/screen_factory.h"

#include "paper/sprout_ink.h"
#include "paper/sprout_view.h"
#include "state/wrenfal_store.h"
#include "ui/call_view.h"
#include "ui/garden_view.h"
#include "ui/onboarding/onboarding_screens.h"
#include "ui/settings/settings_view.h"
#include "ui/sprout_screen.h"

using namespace Qt::StringLiterals;

namespace wrenfal {
namespace {

// Serves two kinds: the splash gets the animated ink and reports its end to the store, while
// welcome home gets the still image. `!splash` is therefore false for the first and true for the
// second.
QWidget* makeSproutScreen(bool splash, const ShellContext& context, const QWidget& window, QWidget* parent) {
    WrenfalStore& store = context.store;
    QWidget* sprout = nullptr;
    if (splash) {
        sprout = new SproutInkView(SproutInkScene::logo(), context.sprouts.shared(), context.clock,
                                   context.reduceMotion, [&store] { store.markSplashAnimationFinished(); });
    } else {
        sprout = new SproutStaticImage();
    }
    return new WelcomeSproutScreen(sprout, !splash, window, parent);
}

QWidget* makeVoice(const ShellContext& context, QWidget* parent) {
    WrenfalStore& store = context.store;
    auto* view = new VoiceCallView([&store] { return store.currentAudioLevel(); }, context.clock,
                                   context.reduceMotion, parent);
    // Rewrites every text and state of the view, whichever value changed, so the parts cannot
    // disagree.
    const auto showState = [&store, view] {
        view->setStatusText(store.t(store.voiceStateKey()));
        view->setMuted(store.microphoneMuted());
        // Mute wins over a notice: muted with a notice pending shows the mute text, unmuted shows
        // the notice, and with neither the note is empty.
        const std::optional<QString> note =
            store.microphoneMuted() ? std::optional<QString>(u"麦克风已静音"_s) : store.microphoneNoticeKey();
        view->setNoteText(note ? store.t(*note) : QString());
        view->setMuteNames(store.t(u"静音"_s), store.t(u"取消静音"_s));
    };
    view->setMuteRequestHandler([&store](bool muted) { store.setMicrophoneMuted(muted); });
    // The language is in the list because the strings set above are translated as they are set.
    onAnyChange({&store.voiceStateKey, &store.language, &store.microphoneMuted, &store.microphoneNoticeKey},
                view, showState);
    showState();
    return view;
}

} // namespace

QWidget* makeScreen(const WrenfalScreen& screen, const ShellContext& context, const QWidget& window,
                    QWidget* parent) {
    // With no default label the compiler can warn about a kind that has no case.
    switch (screen.kind) {
    case WrenfalScreen::Kind::intro:
        return makeIntroView(context.store, context.clock, context.reduceMotion, context.sprouts.shared(),
                             &window, parent);
    case WrenfalScreen::Kind::splash:
        return makeSproutScreen(true, context, window, parent);
    case WrenfalScreen::Kind::chooseLanguage:
        return makeChooseLanguageView(context.store, context.clock, context.reduceMotion, &window, parent);
    case WrenfalScreen::Kind::askName:
        return makeAskNameView(context.store, &window, parent);
    case WrenfalScreen::Kind::welcomeHome:
        return makeSproutScreen(false, context, window, parent);
    case WrenfalScreen::Kind::garden:
        // The height goes as a function, so each call reads the window's current height, not the
        // one at creation.
        return new GardenView(
            context.store, context.clock, context.reduceMotion, [&window] { return qreal(window.height()); },
            parent);
    case WrenfalScreen::Kind::voice:
        return makeVoice(context, parent);
    }
    return nullptr;
}

QWidget* makeSettingsView(const ShellContext& context, QWidget* parent) {
    return new SettingsView(context.store, SettingsView::systemSaveDialog(), parent);
}

} // namespace wrenfal
