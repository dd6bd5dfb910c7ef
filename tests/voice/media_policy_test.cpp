// The media engine's plain rules: the remote side's Opus parameters, the
// uplink's bitrate, its packets in silence, the playout delay, and the libnice
// line that tells of STUN.
#include "voice/rtc/opus_sdp.h"
#include "voice/rtc/playout_delay.h"
#include "voice/rtc/silence_gate.h"
#include "voice/rtc/stun_watch.h"
#include "voice/rtc/uplink_rate.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace wrenfal::rtc {
namespace {

constexpr char answerHead[] = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";

TEST(OpusParametersTest, ReadsTheFirstAudioSectionsOpusFormat) {
    struct Case {
        const char* name;
        std::string media;
        std::optional<OpusParameters> expected;
    };
    const std::vector<Case> cases = {
        {"libwebrtc's answer",
         "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=rtpmap:111 opus/48000/2\r\n"
         "a=fmtp:111 minptime=10;useinbandfec=1\r\n",
         OpusParameters{true, false, std::nullopt}},
        {"DTX and a ceiling, spaces and case",
         "m=audio 9 RTP/AVP 96\r\na=rtpmap:96 OPUS/48000/2\r\n"
         "a=fmtp:96 usedtx=1; UseInbandFec=0 ;maxaveragebitrate=20000\r\n",
         OpusParameters{false, true, 20000}},
        {"no format line", "m=audio 9 RTP/AVP 111\r\na=rtpmap:111 opus/48000/2\r\n", OpusParameters{}},
        {"another payload's format",
         "m=audio 9 RTP/AVP 111 0\r\na=rtpmap:111 opus/48000/2\r\n"
         "a=fmtp:0 useinbandfec=1\r\n",
         OpusParameters{}},
        {"bitrate out of range, odd values",
         "m=audio 9 RTP/AVP 111\r\na=rtpmap:111 opus/48000/2\r\n"
         "a=fmtp:111 maxaveragebitrate=99;usedtx=yes;useinbandfec\r\n",
         OpusParameters{}},
        {"no Opus", "m=audio 9 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n", std::nullopt},
        {"Opus only in a later section",
         "m=audio 9 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\nm=audio 9 RTP/AVP 111\r\n"
         "a=rtpmap:111 opus/48000/2\r\na=fmtp:111 useinbandfec=1\r\n",
         std::nullopt},
        {"LF line ends, data section first",
         "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\na=fmtp:111 usedtx=1\n"
         "m=audio 9 RTP/AVP 111\na=rtpmap:111 opus/48000/2\n"
         "a=fmtp:111 usedtx=1\n",
         OpusParameters{false, true, std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(opusParameters(std::string(answerHead) + c.media), c.expected) << c.name;
    EXPECT_EQ(opusParameters(""), std::nullopt);
}

TEST(SilenceGateTest, SendsTheFirstSilencePacketOfEachRunAndAllOthers) {
    struct Case {
        const char* name;
        std::vector<std::size_t> bytes;
        std::vector<bool> sent;
    };
    const std::vector<Case> cases = {
        {"speech", {60, 61, 3}, {true, true, true}},
        {"speech into silence and back", {60, 1, 1, 2, 1, 70}, {true, true, false, false, false, true}},
        {"silence from the start", {1, 1}, {true, false}},
        {"a refresh amid silence", {1, 1, 9, 1, 1}, {true, false, true, true, false}},
        {"an empty packet is silence", {0, 0, 1}, {true, false, false}},
    };
    for (const auto& c : cases) {
        SilenceGate gate;
        std::vector<bool> sent;
        for (const std::size_t b : c.bytes)
            sent.push_back(gate.pass(b));
        EXPECT_EQ(sent, c.sent) << c.name;
    }
}

TEST(UplinkRateTest, StartsAtTheVoiceRateWithinTheRemoteCeiling) {
    EXPECT_EQ(UplinkRate().setting(), (UplinkSetting{28000, 1, 20}));
    EXPECT_EQ(UplinkRate(20000).setting().bitrate, 20000);
    EXPECT_EQ(UplinkRate(1000).setting().bitrate, UplinkRate::floorBitrate);
}

TEST(UplinkRateTest, LossAndQueueingLowerTheRateAndCleanReportsRaiseItSlowly) {
    UplinkRate rate;
    EXPECT_EQ(rate.report(ReceiverReport{0.0, 0.05, 0.002}).bitrate, 28000) << "never above the ceiling";
    const int afterLoss = rate.report(ReceiverReport{0.05, 0.05, 0.002}).bitrate;
    EXPECT_EQ(afterLoss, 23800);
    EXPECT_GE(rate.setting().expectedLossPercent, 2) << "redundancy planned for the loss seen";
    const int afterHeavyLoss = rate.report(ReceiverReport{0.4, 0.05, 0.002}).bitrate;
    EXPECT_EQ(afterHeavyLoss, 19000);
    EXPECT_EQ(rate.report(ReceiverReport{1.0, 0.05, 0.002}).bitrate, UplinkRate::floorBitrate);
    const int queued = rate.report(ReceiverReport{0.0, 0.3, 0.03}).bitrate;
    EXPECT_EQ(queued, UplinkRate::floorBitrate) << "a round trip 250 ms over its best, our jitter up";
    EXPECT_EQ(rate.setting().frameMs, UplinkRate::longFrameMs) << "fewer headers on a small link";
    EXPECT_EQ(rate.report(std::nullopt).bitrate, queued) << "no report, no change";

    int bitrate = queued;
    int reports = 0;
    while (bitrate < 28000 && reports < 100) {
        bitrate =
            rate.report(reports % 2 ? std::nullopt : std::optional(ReceiverReport{0.0, 0.05, 0.002})).bitrate;
        ++reports;
    }
    EXPECT_EQ(bitrate, 28000);
    EXPECT_GT(reports, 8) << "back up over several reports, not at once";
    EXPECT_EQ(rate.setting().frameMs, UplinkRate::shortFrameMs);
    EXPECT_EQ(rate.setting().expectedLossPercent, 1);
}

// Only the remote side's figures about our packets tell on which way a queue
// is: a full downlink makes the round trip grow as much as a full uplink.
TEST(UplinkRateTest, ARoundTripGrowsForOurQueueOnlyWithOurJitterOrLoss) {
    struct Case {
        const char* name;
        ReceiverReport report; // after a clean one: no loss, 50 ms round trip, 2 ms jitter
        int bitrate;
    };
    const Case cases[] = {
        {"round trip up, our jitter as it was: the queue is on the downlink", {0.0, 0.4, 0.003}, 28000},
        {"round trip up, no jitter figure, nothing lost", {0.0, 0.4, std::nullopt}, 28000},
        {"our jitter up, round trip as it was: jitter on the path, no queue", {0.0, 0.06, 0.03}, 28000},
        {"our jitter up, no round trip figure", {0.0, std::nullopt, 0.03}, 28000},
        {"round trip and our jitter up: the queue is on our way", {0.0, 0.4, 0.03}, 19600},
        {"round trip up and a little of ours lost", {0.01, 0.4, 0.003}, 19600},
        {"a little lost, round trip as it was: the network's noise", {0.01, 0.06, 0.003}, 28000},
    };
    for (const Case& c : cases) {
        UplinkRate rate;
        rate.report(ReceiverReport{0.0, 0.05, 0.002});
        EXPECT_EQ(rate.report(c.report).bitrate, c.bitrate) << c.name;
    }

    UplinkRate rate;
    for (int i = 0; i < 20; ++i)
        rate.report(ReceiverReport{0.0, 0.05 + 0.05 * i, 0.002 + (i % 2) * 0.004});
    EXPECT_EQ(rate.setting().bitrate, 28000) << "a downlink queue growing for a long while";
}

TEST(PlayoutDelayTest, StaysAtTheFloorOnACleanLink) {
    PlayoutDelay delay;
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(delay.read({0, 0.4}), PlayoutDelay::floorMs);
}

TEST(PlayoutDelayTest, GrowsAtOnceForJitterAndLatePacketsAndShrinksSlowly) {
    PlayoutDelay delay;
    EXPECT_EQ(delay.read({0, 20}), 80) << "three times the jitter, a margin and a step of headroom";
    EXPECT_EQ(delay.read({3, 20}), 100) << "late packets: a step more";
    EXPECT_EQ(delay.read({3, 20}), 100) << "the count is running, not new";
    EXPECT_EQ(delay.read({3, 100}), PlayoutDelay::ceilingMs);

    // Calm again: one small step after each calm spell, down to the floor.
    int readings = 0;
    while (delay.delayMs() > PlayoutDelay::floorMs && readings < 1000) {
        delay.read({3, 0.5});
        ++readings;
    }
    EXPECT_EQ(delay.delayMs(), PlayoutDelay::floorMs);
    EXPECT_EQ(readings, (PlayoutDelay::ceilingMs - PlayoutDelay::floorMs) / PlayoutDelay::shrinkStepMs *
                            PlayoutDelay::calmReadings);

    delay.read({3, 10});
    EXPECT_EQ(delay.delayMs(), 50);
    for (int i = 0; i < PlayoutDelay::calmReadings - 1; ++i)
        delay.read({3, 0.5});
    EXPECT_EQ(delay.read({4, 0.5}), 70) << "a late packet ends the calm spell";
}

TEST(PlayoutDelayTest, JitterWobblingByAStepDoesNotMoveTheDelay) {
    PlayoutDelay delay;
    delay.read({0, 20}); // needs 70: rests at 80
    std::vector<int> seen;
    for (int i = 0; i < 60; ++i)
        seen.push_back(delay.read({0, i % 2 ? 17.0 : 20.0})); // needs 60 or 70
    EXPECT_EQ(seen.back(), 80);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 80), 60) << "never shrinks below what the jitter needs";
}

TEST(StunWatchTest, KnowsTheInboundStunLineAndItsAgent) {
    struct Case {
        const char* line;
        const void* agent;
    };
    const std::vector<Case> cases = {
        {"Agent 0x7f392c02a0c0: inbound STUN packet for 1/1 (stream/component) from [127.0.0.1]:50248 (96 "
         "octets) :",
         reinterpret_cast<const void*>(0x7f392c02a0c0)},
        {"Agent 0x7f392c02a0c0 : Keepalive STUN-CC REQ to '127.0.0.1:50248'", nullptr},
        {"Agent 0x0: inbound STUN packet for 1/1", nullptr},
        {"Agent 0xzz: inbound STUN packet for 1/1", nullptr},
        {"agent 0x10: inbound STUN packet", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StunWatch::inboundAgent(c.line), c.agent) << (c.line ? c.line : "(null)");
}

} // namespace
} // namespace wrenfal::rtc
