// The level meter's maths and the engine's plain helpers: audio energy, SDP
// candidates and the serial worker.
#include "voice/level_meter.h"
#include "voice/rtc/audio_energy.h"
#include "voice/rtc/dtls_certificate.h"
#include "voice/rtc/sdp_candidates.h"
#include "voice/rtc/serial_worker.h"

#include <cctype>
#include <cmath>
#include <future>
#include <gtest/gtest.h>
#include <vector>

namespace wrenfal::testing {
namespace {

EnergySample remote(double energy, double duration) {
    return {"inbound-rtp", energy, duration};
}
EnergySample microphone(double energy, double duration) {
    return {"media-source", energy, duration};
}

TEST(LevelMeter, FirstSampleOfEachTypeOnlyPrimes) {
    LevelMeter meter;
    EXPECT_EQ(meter.measure({remote(4, 1), microphone(1, 1)}), (LevelMeter::Reading{0, false}));
    // From the second sample on: RMS over the interval.
    const auto reading = meter.measure({remote(4 + 0.01 * 0.5, 1.5)});
    EXPECT_NEAR(reading.level, 0.1, 1e-12);
    EXPECT_TRUE(reading.voiceHeard);
}

TEST(LevelMeter, TotalsThatDidNotAdvanceChangeNothing) {
    LevelMeter meter;
    meter.measure({remote(0, 1)});
    meter.measure({remote(0.04, 2)}); // 0.2
    for (const auto& stale : {remote(0.04, 2), remote(9, 2), remote(9, 1.5)}) {
        const auto reading = meter.measure({stale});
        EXPECT_NEAR(reading.level, 0.2, 1e-12);
        EXPECT_FALSE(reading.voiceHeard);
    }
    // A later advance is measured from the last accepted totals.
    EXPECT_NEAR(meter.measure({remote(0.04 + 0.09, 3)}).level, 0.3, 1e-12);
}

TEST(LevelMeter, LevelFollowsTheLouderStreamAndOnlyTheRemoteVoiceCounts) {
    LevelMeter meter;
    meter.measure({remote(0, 0), microphone(0, 0)});
    auto reading = meter.measure({remote(0.0001, 1), microphone(0.25, 1)});
    EXPECT_NEAR(reading.level, 0.5, 1e-12);
    EXPECT_TRUE(reading.voiceHeard) << "0.01 is above the threshold";
    // The microphone's loudness stays until it has a new interval.
    reading = meter.measure({remote(0.0001, 2)});
    EXPECT_NEAR(reading.level, 0.5, 1e-12);
    EXPECT_FALSE(reading.voiceHeard);
}

TEST(LevelMeter, VoiceThresholdIsStrictlyAbove0005) {
    for (const auto& [rms, heard] :
         std::vector<std::pair<double, bool>>{{0.004, false}, {0.006, true}, {0.0, false}}) {
        LevelMeter meter;
        meter.measure({remote(0, 0), microphone(0, 0)});
        EXPECT_EQ(meter.measure({remote(rms * rms, 1)}).voiceHeard, heard) << rms;
        // A loud microphone is not the assistant's voice.
        EXPECT_FALSE(meter.measure({microphone(1, 2)}).voiceHeard);
    }
}

TEST(LevelMeter, EnergyThatWentBackwardsCountsAsSilenceAndResetForgetsEverything) {
    LevelMeter meter;
    meter.measure({remote(1, 1)});
    EXPECT_EQ(meter.measure({remote(0.5, 2)}).level, 0.0);
    meter.reset();
    EXPECT_EQ(meter.level(), 0.0);
    EXPECT_EQ(meter.measure({remote(5, 3)}).level, 0.0) << "primes again after a reset";
}

TEST(LevelMeter, SamplesAreTakenOnlyFromAudioEntriesWithNumericTotals) {
    const rtc::StatisticsReport report = {
        {"a",
         {"inbound-rtp",
          {{"kind", std::string("audio")}, {"totalAudioEnergy", 1.0}, {"totalSamplesDuration", 2.0}}}},
        {"b",
         {"media-source",
          {{"kind", std::string("audio")}, {"totalAudioEnergy", 3.0}, {"totalSamplesDuration", 4.0}}}},
        {"c",
         {"inbound-rtp",
          {{"kind", std::string("video")}, {"totalAudioEnergy", 1.0}, {"totalSamplesDuration", 2.0}}}},
        {"d",
         {"outbound-rtp",
          {{"kind", std::string("audio")}, {"totalAudioEnergy", 1.0}, {"totalSamplesDuration", 2.0}}}},
        {"e",
         {"inbound-rtp",
          {{"kind", std::string("audio")},
           {"totalAudioEnergy", std::string("1")},
           {"totalSamplesDuration", 2.0}}}},
        {"f", {"inbound-rtp", {{"kind", std::string("audio")}, {"totalAudioEnergy", 1.0}}}},
        {"g", {"media-source", {{"kind", true}, {"totalAudioEnergy", 1.0}, {"totalSamplesDuration", 2.0}}}},
        {"h", {"inbound-rtp", {{"totalAudioEnergy", 1.0}, {"totalSamplesDuration", 2.0}}}},
    };
    EXPECT_EQ(energySamples(report),
              (std::vector<EnergySample>{{"inbound-rtp", 1, 2}, {"media-source", 3, 4}}));
}

TEST(AudioEnergyMeter, AccumulatesW3cEnergyAndDuration) {
    rtc::AudioEnergyMeter meter;
    // A full-scale square wave: energy equals its duration.
    std::vector<std::int16_t> square(480);
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = i % 2 ? 32767 : -32768;
    meter.add(square, 1, 48000);
    auto totals = meter.totals();
    EXPECT_NEAR(totals.totalSamplesDuration, 0.01, 1e-12);
    EXPECT_NEAR(totals.totalAudioEnergy, 0.01, 1e-6);

    // Stereo frames count once, with the mean of their channels' energy.
    const std::vector<std::int16_t> stereo = {16384, 0, 16384, 0};
    meter.add(stereo, 2, 100);
    totals = meter.totals();
    EXPECT_NEAR(totals.totalSamplesDuration, 0.03, 1e-12);
    EXPECT_NEAR(totals.totalAudioEnergy, 0.01 + 2 * (0.25 / 2) / 100, 1e-6);

    meter.add({}, 1, 48000);
    meter.add(stereo, 0, 48000);
    EXPECT_EQ(meter.totals(), totals);
}

TEST(AudioEnergyMeter, TimeWithoutDecodedAudioCountsAsSilence_WithManualClock) {
    using Clock = rtc::AudioEnergyMeter::Clock;
    using namespace std::chrono_literals;
    const std::vector<std::int16_t> loud(960, 16384); // 20 ms at 48 kHz, energy 0.25 × 0.02
    const Clock::time_point t0{};
    rtc::AudioEnergyMeter meter;
    EXPECT_EQ(meter.playedTotals(t0 + 1s), (rtc::AudioEnergyTotals{0, 0}))
        << "nothing before the first buffer";

    // Steady audio: the played totals are the decoded ones.
    for (int i = 0; i < 10; ++i)
        meter.add(loud, 1, 48000, t0 + i * 20ms);
    auto played = meter.playedTotals(t0 + 200ms);
    EXPECT_NEAR(played.totalSamplesDuration, 0.2, 1e-9);
    EXPECT_NEAR(played.totalAudioEnergy, 0.05, 1e-9);

    // Packets stop: the duration keeps up with the clock (less the grace), the energy does not.
    played = meter.playedTotals(t0 + 1200ms);
    EXPECT_NEAR(played.totalSamplesDuration, 1.1, 1e-9);
    EXPECT_NEAR(played.totalAudioEnergy, 0.05, 1e-9);
    EXPECT_NEAR(meter.totals().totalSamplesDuration, 0.2, 1e-9) << "the decoded totals stay as they were";

    // Audio again: it adds on top of the silence already counted, never takes it back.
    meter.add(loud, 1, 48000, t0 + 1200ms);
    const auto resumed = meter.playedTotals(t0 + 1210ms);
    EXPECT_NEAR(resumed.totalSamplesDuration, 1.12, 1e-9);
    EXPECT_NEAR(resumed.totalAudioEnergy, 0.055, 1e-9);
}

TEST(SdpCandidates, CandidatesJoinTheirMediaSectionOnce) {
    const std::string sdp = "v=0\r\ns=-\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:audio0\r\n"
                            "a=candidate:1 1 UDP 1 127.0.0.1 5000 typ host\r\n"
                            "m=application 0 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:application1\r\n";
    const auto merged =
        rtc::withCandidates(sdp, {{0, "candidate:1 1 UDP 1 127.0.0.1 5000 typ host"},
                                  {0, "candidate:2 1 TCP 1 127.0.0.1 9 typ host tcptype active"},
                                  {1, "a=candidate:3 1 UDP 1 127.0.0.1 5002 typ host"},
                                  {7, "candidate:4 1 UDP 1 127.0.0.1 5003 typ host"}});
    EXPECT_EQ(merged, "v=0\r\ns=-\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:audio0\r\n"
                      "a=candidate:1 1 UDP 1 127.0.0.1 5000 typ host\r\n"
                      "a=candidate:2 1 TCP 1 127.0.0.1 9 typ host tcptype active\r\n"
                      "m=application 0 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:application1\r\n"
                      "a=candidate:3 1 UDP 1 127.0.0.1 5002 typ host\r\n");
    EXPECT_EQ(rtc::withCandidates(sdp, {}), sdp);
}

TEST(SdpCandidates, StreamIdGoesIntoAudioSectionsWithoutOne) {
    const std::string sdp = "v=0\r\nm=audio 9 RTP 111\r\na=mid:0\r\nm=audio 9 RTP 111\r\na=msid:other t\r\n"
                            "m=application 0 SCTP x\r\n";
    EXPECT_EQ(rtc::withStreamIds(sdp, "voice", "microphone"),
              "v=0\r\nm=audio 9 RTP 111\r\na=mid:0\r\na=msid:voice microphone\r\nm=audio 9 RTP 111\r\n"
              "a=msid:other t\r\nm=application 0 SCTP x\r\n");
    EXPECT_EQ(rtc::withStreamIds(sdp, "", "microphone"), sdp);
}

TEST(SdpCandidates, FingerprintReplacesEveryFingerprintLine) {
    const std::string sdp = "v=0\r\na=fingerprint:sha-256 AA:BB\r\nm=audio 9 RTP 111\r\n"
                            "a=fingerprint:sha-256 AA:BB\na=mid:0\r\nm=application 0 SCTP x\r\n";
    EXPECT_EQ(rtc::withFingerprint(sdp, "sha-256 01:02"),
              "v=0\r\na=fingerprint:sha-256 01:02\r\nm=audio 9 RTP 111\r\na=fingerprint:sha-256 01:02\r\n"
              "a=mid:0\r\nm=application 0 SCTP x\r\n");
    const std::string none = "v=0\r\nm=audio 9 RTP 111\r\n";
    EXPECT_EQ(rtc::withFingerprint(none, "sha-256 01:02"), none);
}

// The handshake's flight carries the certificate: it must stay well under
// what a small link queues at once (1.6 kB at 64 kbit/s with 200 ms of buffer).
TEST(DtlsCertificate, IsSmallSelfSignedAndItsOwnEachTime) {
    const auto made = rtc::makeDtlsCertificate();
    ASSERT_TRUE(made.ok()) << made.error().message;
    const std::string& pem = made.value();
    const auto begin = pem.find("-----BEGIN CERTIFICATE-----");
    const auto end = pem.find("-----END CERTIFICATE-----");
    ASSERT_EQ(begin, 0u);
    ASSERT_NE(end, std::string::npos);
    EXPECT_GT(pem.find("-----BEGIN PRIVATE KEY-----"), end);
    std::size_t base64 = 0;
    for (std::size_t i = begin + 27; i < end; ++i)
        base64 += pem[i] != '\n' ? 1 : 0;
    EXPECT_LT(base64 * 3 / 4, 600u) << "DER bytes of the certificate";

    const std::string fingerprint = rtc::fingerprintOf(pem);
    ASSERT_EQ(fingerprint.size(), std::string("sha-256 ").size() + 32 * 3 - 1) << fingerprint;
    EXPECT_TRUE(fingerprint.starts_with("sha-256 "));
    for (std::size_t i = 8; i < fingerprint.size(); ++i)
        EXPECT_TRUE((i - 8) % 3 == 2 ? fingerprint[i] == ':' : std::isxdigit(fingerprint[i]) != 0)
            << fingerprint;

    const auto other = rtc::makeDtlsCertificate();
    ASSERT_TRUE(other.ok());
    EXPECT_NE(rtc::fingerprintOf(other.value()), fingerprint);
    EXPECT_EQ(rtc::fingerprintOf(""), "");
    EXPECT_EQ(rtc::fingerprintOf(pem.substr(pem.find("-----BEGIN PRIVATE KEY-----"))), "");
}

TEST(SerialWorker, RunsWorkInOrderAndFinishesTheQueueWhenDropped) {
    std::vector<int> ran;
    {
        rtc::SerialWorker worker;
        for (int i = 0; i < 100; ++i)
            worker.post([&ran, i] { ran.push_back(i); });
    }
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
}

TEST(SerialWorker, MayBeDroppedLastByWorkOnItsOwnThread) {
    auto worker = std::make_shared<rtc::SerialWorker>();
    rtc::SerialWorker* handle = worker.get();
    std::promise<void> gate;
    std::promise<void> later;
    // The first work holds the only owner and lets it go once the second is queued.
    handle->post([owner = std::move(worker), opened = gate.get_future().share()]() mutable {
        opened.wait();
        owner.reset();
    });
    handle->post([&later] { later.set_value(); });
    gate.set_value();
    EXPECT_EQ(later.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "the queue is finished after the worker is gone";
}

} // namespace
} // namespace wrenfal::testing
