#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureStats.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using testing::decodingFailure;
using testing::failingKey;

constexpr std::int64_t kStatsInt64Max = std::numeric_limits<std::int64_t>::max();

CaptureStats statsFromText(const std::string& text) {
    return json::decode<CaptureStats>(text, json::CoderOptions::plain());
}

TEST(CaptureStatsTest, WritesTwentyKeysInOrderWithTheOlderNamesDerived) {
    const CaptureStats stats(900, 800, 2.0, 8.5, 20, 12, 3, 5, 1.5, 0.75, true, 7, 2, false, true);
    EXPECT_EQ(stats.framesDropped(), 10);
    const std::string text = json::encode(stats, json::CoderOptions::plain());
    EXPECT_EQ(text,
              R"({"totalDurationMs":900,"samplingDurationMs":800,"requestedIdleFps":2,)"
              R"("requestedActiveFps":8.5,"captureAttempts":20,"framesSampled":12,"captureFailures":3,)"
              R"("framesDiffFiltered":5,"sampledFps":1.5,"keptFps":0.75,"lowFps":true,"durationMs":900,)"
              R"("fpsIdle":2,"fpsActive":8.5,"fpsEffective":0.75,"framesKept":7,"framesDropped":10,)"
              R"("decodeFailures":2,"maxFramesHit":false,"maxMbHit":true})");
    EXPECT_EQ(statsFromText(text), stats);
}

TEST(CaptureStatsTest, OlderDocumentsReadAsTheOlderInitializerBuildsThem) {
    const std::string older =
        R"({"durationMs":500,"fpsIdle":1.0,"fpsActive":4.0,"fpsEffective":2.5,"framesKept":5,)"
        R"("framesDropped":10,"decodeFailures":3,"maxFramesHit":true,"maxMbHit":false})";
    const CaptureStats read = statsFromText(older);
    const CaptureStats built(500, 1.0, 4.0, 2.5, 5, 10, 3, true, false);
    EXPECT_EQ(read, built);
    EXPECT_EQ(read.captureFailures(), 0);
    EXPECT_EQ(read.framesDiffFiltered(), 7);
    EXPECT_EQ(read.framesSampled(), 12);
    EXPECT_EQ(read.captureAttempts(), 15);
    EXPECT_EQ(read.samplingDurationMs(), 500);
    EXPECT_EQ(read.sampledFps(), 2.5);
    EXPECT_FALSE(read.lowFps());

    // Fewer drops than decode failures: nothing is filtered, never a negative count, and the
    // two ways part in the attempts only.
    const CaptureStats fewer = statsFromText(R"({"framesKept":5,"framesDropped":1,"decodeFailures":3,)"
                                             R"("maxFramesHit":false,"maxMbHit":false})");
    const CaptureStats fewerBuilt(0, 0, 0, 0, 5, 1, 3, false, false);
    EXPECT_EQ(fewer.framesDiffFiltered(), 0);
    EXPECT_EQ(fewerBuilt.framesDiffFiltered(), 0);
    EXPECT_EQ(fewer.captureAttempts(), 8);
    EXPECT_EQ(fewerBuilt.captureAttempts(), 6);
    EXPECT_EQ(fewer.framesSampled(), fewerBuilt.framesSampled());
}

TEST(CaptureStatsTest, NewerKeysWinAndOlderOnesOnlyFillIn) {
    const CaptureStats stats = statsFromText(R"({"totalDurationMs":900,"durationMs":500,"framesKept":1,)"
                                             R"("captureFailures":4,"framesDropped":9,"decodeFailures":2,)"
                                             R"("maxFramesHit":false,"maxMbHit":false})");
    EXPECT_EQ(stats.totalDurationMs(), 900);
    EXPECT_EQ(stats.samplingDurationMs(), 500);
    EXPECT_EQ(stats.framesDiffFiltered(), 3);
    EXPECT_EQ(stats.framesSampled(), 4);
    EXPECT_EQ(stats.captureAttempts(), 10);
}

TEST(CaptureStatsTest, RequiredKeysAndTypesAreEnforced) {
    const testing::RefusedText rows[] = {
        {R"({"maxFramesHit":false,"maxMbHit":false})", json::DecodingError::Kind::keyNotFound, "framesKept"},
        {R"({"framesKept":1,"maxMbHit":false})", json::DecodingError::Kind::keyNotFound, "maxFramesHit"},
        {R"({"framesKept":1,"maxFramesHit":false})", json::DecodingError::Kind::keyNotFound, "maxMbHit"},
        {R"({"framesKept":"1","maxFramesHit":false,"maxMbHit":false})",
         json::DecodingError::Kind::typeMismatch, "framesKept"},
    };
    for (const auto& row : rows)
        testing::expectRefused<CaptureStats>(row);
}

TEST(CaptureStatsTest, DerivedCountsThatDoNotFitAreRefusedOrSaturated) {
    const std::string max = std::to_string(kStatsInt64Max);
    const testing::RefusedText rows[] = {
        {R"({"framesKept":1,"framesDropped":)" + max +
             R"(,"captureFailures":-1,"maxFramesHit":false,"maxMbHit":false})",
         json::DecodingError::Kind::dataCorrupted, "framesDiffFiltered"},
        {R"({"framesKept":)" + max + R"(,"framesDiffFiltered":1,"maxFramesHit":false,"maxMbHit":false})",
         json::DecodingError::Kind::dataCorrupted, "framesSampled"},
        {R"({"framesKept":1,"framesSampled":)" + max +
             R"(,"decodeFailures":1,"maxFramesHit":false,"maxMbHit":false})",
         json::DecodingError::Kind::dataCorrupted, "captureAttempts"},
    };
    for (const auto& row : rows)
        testing::expectRefused<CaptureStats>(row);

    const CaptureStats older(0, 0, 0, 0, kStatsInt64Max, kStatsInt64Max, -5, false, false);
    EXPECT_EQ(older.captureAttempts(), kStatsInt64Max);
    EXPECT_EQ(older.framesSampled(), kStatsInt64Max);
    EXPECT_EQ(older.framesDiffFiltered(), kStatsInt64Max);
    const CaptureStats wide(0, 0, 0, 0, 0, 0, kStatsInt64Max, kStatsInt64Max, 0, 0, false, 0, 1, false,
                            false);
    EXPECT_EQ(wide.framesDropped(), kStatsInt64Max);
}

} // namespace
} // namespace tovik::automation
