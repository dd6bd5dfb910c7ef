/*
 * Holds the interface texts and looks up their English form. The table in `english` is the single
 * source: a hash index is built from it once, and `t` searches that index by the whole Chinese
 * text. The onboarding scenes hold keys rather than finished texts, so they too need `t` before
 * they are shown in English. A key is therefore spelled in several places, and changing its
 * Chinese wording means changing the table, the scenes and the callers together.
 */
#include "prefs/strings.h"

#include <QHash>

using namespace Qt::Literals::StringLiterals;

namespace wrenfal::WrenfalStrings {

const std::vector<Entry>& english() {
    // Built on the first call and kept until the program ends, so references to it stay good. Keys
    // are matched exactly, down to full-width punctuation and spaces: a key that differs by one
    // mark is a different key. Where a text contains "%1", both languages need it, because the
    // lookup returns the marker unfilled.
    static const std::vector<Entry> table{
        {u"初见"_s, u"Welcome"_s},
        {u"跳过"_s, u"Skip"_s},
        {u"Wrenfal 欢迎你"_s, u"Wrenfal welcomes you"_s},
        {u"轻触屏幕任意位置继续"_s, u"Tap anywhere to continue"_s},
        {u"我想陪你认识自己。"_s, u"I’m here to help you know yourself."_s},
        {u"我是 Wrenfal。我们可以用很长的时间，打磨一个真正要紧的想法。"_s,
         u"I’m Wrenfal. We can spend years thinking through a single idea that matters to you."_s},
        {u"你相信什么，为什么相信，后来又是什么让你改了主意？"_s,
         u"What do you believe? Why? And what changed your mind along the way?"_s},
        {u"你可以边说边想。"_s, u"Think out loud."_s},
        {u"我多半在听。有时，你只需要把话说完，就能听清自己在想什么。"_s,
         u"Mostly, I listen. Sometimes you just need to finish a thought to hear it clearly."_s},
        {u"真有值得说的，我才开口，有时会先想一会儿。看法不同，我也会告诉你为什么。怎么选，由你决定。"_s,
         u"I speak when I have something worth saying, and I may take a moment to think first. If I disagree, I’ll tell you why. The choice is yours."_s},
        {u"我会记得我们走过的路。"_s, u"I remember how we got here."_s},
        {u"聊到熟悉的事，我会悄悄翻回去，看看你当时是怎么说的。"_s,
         u"When something familiar comes up, I’ll quietly look back at your own words."_s},
        {u"聊完，我会把值得重读的想法写在时间轴上。有些会从旧想法旁长出新枝，原来那一篇也还在。"_s,
         u"After we talk, I’ll write down ideas worth revisiting on your timeline. Some grow from earlier thoughts on your tree. You can still read both."_s},
        {u"从哪里聊起？"_s, u"Where shall we begin?"_s},
        {u"从树上或时间轴打开一篇，点「接着聊」，我们就从那儿继续。"_s,
         u"Open an insight on your tree or timeline and tap “Continue” to pick up there."_s},
        {u"想换个话题，回到树下点「新故事」。你先开口，想从哪儿说都行。"_s,
         u"For a fresh start, tap “New story” under the tree. You go first. Start anywhere."_s},
        {u"怎么称呼你？"_s, u"What should I call you?"_s},
        {u"称呼"_s, u"Name"_s},
        {u"保存"_s, u"Save"_s},
        {u"无法保存称呼"_s, u"Could not save your name"_s},
        {u"思想树"_s, u"Thought tree"_s},
        {u"Wrenfal 的洞见"_s, u"An insight from Wrenfal"_s},
        {u"Wrenfal 的留言"_s, u"A note from Wrenfal"_s},
        {u"关闭留言"_s, u"Close note"_s},
        {u"关闭洞见"_s, u"Close insight"_s},
        {u"上一篇"_s, u"Previous insight"_s},
        {u"下一篇"_s, u"Next insight"_s},
        {u"回到整棵树"_s, u"Return to the whole tree"_s},
        {u"交谈时间轴"_s, u"Conversation timeline"_s},
        {u"总树"_s, u"Tree"_s},
        {u"我"_s, u"Me"_s},
        {u"设置"_s, u"Settings"_s},
        {u"关闭设置"_s, u"Close settings"_s},
        {u"音色"_s, u"Voice"_s},
        {u"显示语言"_s, u"Display language"_s},
        {u"服务地址"_s, u"Server"_s},
        {u"无效的服务地址"_s, u"Invalid server address"_s},
        {u"导出全部洞见"_s, u"Export all insights"_s},
        {u"导出全部对话原文"_s, u"Export all transcripts"_s},
        {u"无法读取音色列表"_s, u"Could not load voices"_s},
        {u"导出失败"_s, u"Export failed"_s},
        {u"继续上次交谈"_s, u"Resume conversation"_s},
        {u"结束上次交谈"_s, u"End previous conversation"_s},
        {u"接着聊"_s, u"Continue"_s},
        {u"新故事"_s, u"New story"_s},
        {u"回顾中断，下次打开时重试"_s,
         u"The review was interrupted. It will resume next time you open Wrenfal."_s},
        {u"正在回顾"_s, u"Reflecting"_s},
        {u"正在重新连接"_s, u"Reconnecting"_s},
        {u"连不上 Wrenfal，请检查网络后重试"_s,
         u"Can’t reach Wrenfal. Check your connection and try again."_s},
        {u"连不上 Wrenfal，可以先看看从前的谈话"_s,
         u"Can’t reach Wrenfal. You can still read your earlier conversations."_s},
        {u"重新连接"_s, u"Reconnect"_s},
        {u"服务还没有准备好"_s, u"Wrenfal isn’t ready yet."_s},
        {u"正在结束"_s, u"Ending"_s},
        {u"等待麦克风"_s, u"Waiting for microphone"_s},
        {u"请在系统设置中允许麦克风访问"_s, u"Allow microphone access in System Settings."_s},
        {u"无法保存这次谈话，请检查存储空间"_s, u"This conversation can’t be saved. Check your storage."_s},
        {u"正在连接"_s, u"Connecting"_s},
        {u"已结束"_s, u"Ended"_s},
        {u"结束交谈"_s, u"End conversation"_s},
        {u"交谈中"_s, u"In conversation"_s},
        {u"连接中断，交谈可能未完成"_s, u"Connection lost. The conversation may be incomplete."_s},
        {u"未找到麦克风"_s, u"No microphone found"_s},
        {u"服务地址：%1"_s, u"Service address: %1"_s},
        {u"已导出"_s, u"Exported"_s},
        {u"找不到谈话记录的文件夹"_s, u"The conversation folder can’t be found."_s},
        {u"连不上 Wrenfal，这次交谈已保存"_s, u"Can’t reach Wrenfal. This conversation is saved."_s},
        {u"全文"_s, u"Transcript"_s},
        {u"关闭全文"_s, u"Close transcript"_s},
        {u"正在读取全文"_s, u"Reading the transcript"_s},
        {u"无法读取这次谈话"_s, u"This conversation can’t be read."_s},
        {u"删除这次谈话"_s, u"Delete this conversation"_s},
        {u"删除 %1 的这次谈话？"_s, u"Delete the conversation of %1?"_s},
        {u"它会移到废纸篓，可以从文件管理器里找回。"_s,
         u"It goes to the trash. You can restore it from your file manager."_s},
        {u"删除"_s, u"Delete"_s},
        {u"取消"_s, u"Cancel"_s},
        {u"通话中的谈话不能删除"_s, u"A conversation in a call can’t be deleted."_s},
        {u"正在回顾这次谈话，稍后才能删除"_s,
         u"Wrenfal is reviewing this conversation. You can delete it afterwards."_s},
        {u"无法把这次谈话移到废纸篓"_s, u"This conversation couldn’t be moved to the trash."_s},
        {u"这次谈话所在的磁盘没有废纸篓，没有删除"_s,
         u"The disk this conversation is on has no trash, so nothing was deleted."_s},
        {u"静音"_s, u"Mute"_s},
        {u"取消静音"_s, u"Unmute"_s},
        {u"麦克风已静音"_s, u"Microphone muted"_s},
        {u"麦克风"_s, u"Microphone"_s},
        {u"默认"_s, u"System default"_s},
        {u"所选的麦克风不在了，改用系统默认"_s,
         u"The chosen microphone isn’t there. Using the system default."_s},
    };
    return table;
}

namespace {

// Exists so that a lookup need not walk the table. It is not changed after it is built, so several
// threads can read it at once.
const QHash<QString, QString>& englishByKey() {
    // The lambda fills the hash completely before the static counts as initialised, and a thread
    // arriving meanwhile waits. It calls `english()`, so the table is built first if nothing has
    // asked for it yet.
    static const QHash<QString, QString> index = [] {
        QHash<QString, QString> byKey;
        byKey.reserve(static_cast<qsizetype>(english().size()));
        for (const Entry& entry : english()) {
            // Inserting an existing key replaces its value, so a duplicate in the table would make
            // the later row win here while `english()` still listed both.
            byKey.insert(entry.key, entry.english);
        }
        return byKey;
    }();
    return index;
}

} // namespace

QString t(const QString& key, WrenfalLanguage language) {
    // Chinese needs no lookup, so even a text missing from the table is shown correctly, and the
    // index is not built until another language is asked for.
    if (language == WrenfalLanguage::zhCN) {
        return key;
    }
    // "跳过" gives "Skip". The second argument is the fallback: without it an unknown key would give
    // an empty string and a blank label, whereas now the Chinese text appears.
    return englishByKey().value(key, key);
}

const std::vector<IntroScene>& introScenes() {
    // The scenes do not depend on the language, so they can be built once and stay valid when it
    // changes. Each `id` equals the scene's index in the vector, so reordering or inserting scenes
    // means renumbering them. A text added here also needs a row in `english()`; without one, `t`
    // shows it in Chinese to English readers.
    static const std::vector<IntroScene> scenes{
        {0,
         u"我想陪你认识自己。"_s,
         {u"我是 Wrenfal。我们可以用很长的时间，打磨一个真正要紧的想法。"_s,
          u"你相信什么，为什么相信，后来又是什么让你改了主意？"_s}},
        {1,
         u"你可以边说边想。"_s,
         {u"我多半在听。有时，你只需要把话说完，就能听清自己在想什么。"_s,
          u"真有值得说的，我才开口，有时会先想一会儿。看法不同，我也会告诉你为什么。怎么选，由你决定。"_s}},
        {2,
         u"我会记得我们走过的路。"_s,
         {u"聊到熟悉的事，我会悄悄翻回去，看看你当时是怎么说的。"_s,
          u"聊完，我会把值得重读的想法写在时间轴上。有些会从旧想法旁长出新枝，原来那一篇也还在。"_s}},
        {3,
         u"从哪里聊起？"_s,
         {u"从树上或时间轴打开一篇，点「接着聊」，我们就从那儿继续。"_s,
          u"想换个话题，回到树下点「新故事」。你先开口，想从哪儿说都行。"_s}},
    };
    return scenes;
}

} // namespace wrenfal::WrenfalStrings
