#pragma once

#include <QString>
#include <optional>

namespace wrenfal {

// The presented top-level screen.
struct WrenfalScreen {
    enum class Kind { intro, splash, chooseLanguage, askName, welcomeHome, garden, voice };

    Kind kind = Kind::splash;
    int sceneIndex = 0; // the intro scene, counted from 0; 0 for every other screen

    static WrenfalScreen intro(int index) { return {Kind::intro, index}; }
    static WrenfalScreen splash() { return {Kind::splash, 0}; }
    static WrenfalScreen chooseLanguage() { return {Kind::chooseLanguage, 0}; }
    static WrenfalScreen askName() { return {Kind::askName, 0}; }
    static WrenfalScreen welcomeHome() { return {Kind::welcomeHome, 0}; }
    static WrenfalScreen garden() { return {Kind::garden, 0}; }
    static WrenfalScreen voice() { return {Kind::voice, 0}; }

    bool operator==(const WrenfalScreen&) const = default;
};

// The state of the primary talk button.
enum class WrenfalTalkButtonMode {
    hidden,
    reconnect,
    newStory,
    continueReading,
    resumeCall,
    waitingMic,
    ending,
    endCall,
    ended,
};

// The string key of the button's label; absent for `hidden`, which shows no button.
std::optional<QString> labelKey(WrenfalTalkButtonMode mode);

} // namespace wrenfal
