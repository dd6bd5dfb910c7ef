#include "ui/screen_factory.h"

#include "app/wrenfal_store.h"
#include "prefs/strings.h"
#include "ui/garden_placeholder.h"
#include "ui/placeholder_screen.h"
#include "ui/sprout_ink.h"
#include "ui/sprout_screen.h"
#include "ui/sprout_view.h"
#include "ui/text_label.h"
#include "voice/call_view.h"

#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace wrenfal {
namespace {

QWidget* makeIntro(int sceneIndex, const ShellContext& context, QWidget* parent) {
    WrenfalStore& store = context.store;
    const auto& scenes = WrenfalStrings::introScenes();
    const bool known = sceneIndex >= 0 && sceneIndex < static_cast<int>(scenes.size());
    auto* screen = new PlaceholderScreen(known ? store.t(scenes[sceneIndex].heading) : QString(), parent);
    screen->addAction(store.t(u"轻触屏幕任意位置继续"_s), [&store] { store.advanceIntro(); });
    screen->addAction(store.t(u"跳过"_s), [&store] { store.skipIntro(); });
    return screen;
}

QWidget* makeChooseLanguage(const ShellContext& context, QWidget* parent) {
    WrenfalStore& store = context.store;
    auto* screen = new PlaceholderScreen(QString(), parent);
    for (const WrenfalLanguage language : allWrenfalLanguages) {
        screen->addAction(displayName(language),
                          [&store, language] { store.selectOnboardingLanguage(language); });
    }
    return screen;
}

QWidget* makeAskName(const ShellContext& context, QWidget* parent) {
    WrenfalStore& store = context.store;
    auto* screen = new PlaceholderScreen(store.t(u"怎么称呼你？"_s), parent);
    QLineEdit& field = screen->addTextField(store.t(u"称呼"_s));
    CentredTextLabel& notice = screen->addNote();
    const auto showNotice = [&store, &notice] {
        notice.setText(store.noticeKey() ? store.t(*store.noticeKey()) : QString());
    };
    QObject::connect(&store, &WrenfalStore::noticeKeyChanged, &notice, showNotice);
    showNotice();
    const auto submit = [&store, &field] {
        store.submitOnboardingName(field.text());
    };
    QObject::connect(&field, &QLineEdit::returnPressed, &field, submit);
    screen->addAction(store.t(u"保存"_s), submit);
    return screen;
}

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
    const auto showState = [&store, view] {
        view->setStatusText(store.t(store.voiceStateKey()));
    };
    QObject::connect(&store, &WrenfalStore::voiceStateKeyChanged, view, showState);
    QObject::connect(&store, &WrenfalStore::languageChanged, view, showState);
    showState();
    return view;
}

} // namespace

QWidget* makeScreen(const WrenfalScreen& screen, const ShellContext& context, const QWidget& window,
                    QWidget* parent) {
    switch (screen.kind) {
    case WrenfalScreen::Kind::intro:
        return makeIntro(screen.sceneIndex, context, parent);
    case WrenfalScreen::Kind::splash:
        return makeSproutScreen(true, context, window, parent);
    case WrenfalScreen::Kind::chooseLanguage:
        return makeChooseLanguage(context, parent);
    case WrenfalScreen::Kind::askName:
        return makeAskName(context, parent);
    case WrenfalScreen::Kind::welcomeHome:
        return makeSproutScreen(false, context, window, parent);
    case WrenfalScreen::Kind::garden:
        return new GardenPlaceholderView(
            context.store, [&window] { return qreal(window.height()); }, parent);
    case WrenfalScreen::Kind::voice:
        return makeVoice(context, parent);
    }
    return nullptr;
}

QWidget* makeSettingsView(const ShellContext& context, QWidget* parent) {
    WrenfalStore& store = context.store;
    auto* view = new PlaceholderScreen(store.t(u"设置"_s), parent);
    view->addAction(store.t(u"关闭设置"_s), [&store] { store.setSettingsPresented(false); });
    return view;
}

} // namespace wrenfal
