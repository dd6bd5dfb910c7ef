#include "state/wrenfal_store.h"

#include "prefs/strings.h"
#include "state/store_internal.h"

// The store's code, one file a concern: this one makes and ends the store; store_startup.cpp refreshes
// what it shows, store_calls.cpp runs the talk button and the call, store_review.cpp the review pass,
// store_navigation.cpp the tree and the timeline, store_settings.cpp the settings and onboarding.

namespace wrenfal {

Q_LOGGING_CATEGORY(lcLibrary, "org.wrenfal.Wrenfal.library")

bool WrenfalStore::SplashWait::await_suspend(std::coroutine_handle<> waiter) {
    if (store.splashDone_)
        return false;
    store.splashContinuations_.push_back(waiter);
    return true;
}

WrenfalStore::WrenfalStore(WrenfalPreferences& preferences, WrenfalLibrary library,
                           QNetworkAccessManager& network, StorePlatform platform, QObject* parent)
    : QObject(parent)
    , language(preferences.savedLanguage().value_or(WrenfalLanguage::zhCN))
    , voiceStateKey(keyConnecting)
    , selectedVoice(preferences.savedVoice().value_or(builtInVoice))
    , preferences_(preferences)
    , library_(std::move(library))
    , network_(network)
    , platform_(std::move(platform)) {
    worker_.setMaxThreadCount(1);
}

WrenfalStore::~WrenfalStore() {
    // Let every task still waiting for the splash run to its end: each sees
    // the store gone and stops.
    life_.reset();
    for (std::coroutine_handle<> waiter : std::exchange(splashContinuations_, {}))
        waiter.resume();
}

float WrenfalStore::currentAudioLevel() const {
    return activeCall_ ? activeCall_->session->currentLevel() : 0.0F;
}

QString WrenfalStore::t(const QString& key, std::optional<WrenfalLanguage> overrideLanguage) const {
    return WrenfalStrings::t(key, overrideLanguage.value_or(language()));
}

std::optional<WrenfalAPI> WrenfalStore::makeAPI() const {
    auto api = WrenfalAPI::make(preferences_.serverURLString(), network_);
    if (!api)
        return std::nullopt;
    return std::move(api).value();
}

} // namespace wrenfal
