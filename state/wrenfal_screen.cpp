/*
 * Gives the talk button its label by mapping each button state to the string key to show, with no
 * key for the hidden state.
 */
#include "state/wrenfal_screen.h"

namespace wrenfal {

using namespace Qt::StringLiterals;

std::optional<QString> labelKey(WrenfalTalkButtonMode mode) {
    switch (mode) {
    case WrenfalTalkButtonMode::hidden:
        return std::nullopt;
    case WrenfalTalkButtonMode::reconnect:
        return u"重新连接"_s;
    case WrenfalTalkButtonMode::newStory:
        return u"新故事"_s;
    case WrenfalTalkButtonMode::continueReading:
        return u"接着聊"_s;
    case WrenfalTalkButtonMode::resumeCall:
        return u"继续上次交谈"_s;
    case WrenfalTalkButtonMode::waitingMic:
        return u"等待麦克风"_s;
    case WrenfalTalkButtonMode::ending:
        return u"正在结束"_s;
    case WrenfalTalkButtonMode::endCall:
        return u"结束交谈"_s;
    case WrenfalTalkButtonMode::ended:
        return u"已结束"_s;
    }
    // Each enumerator returns above, so only a value cast from outside the enum gets here.
    return std::nullopt;
}

} // namespace wrenfal
