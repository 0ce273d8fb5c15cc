/*
 * Checks the statistics and closing warnings on small inputs whose rates can be worked out by
 * hand. Two helpers supply a common builder and a ten-second capture, and each test changes only
 * the values its rule depends on. One test also switches the process's numeric locale, through a
 * guard that puts the old one back when it goes out of scope.
 */
#include "TovikAutomationKit/WatchCapture/WatchCaptureResultBuilder.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Linux/ChildRunner.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace tovik::automation {
namespace {

// Sets the limits the expectations rely on: a cap of 50 frames, and idle and active rates of 2 and
// 8 that reappear in the low-rate details. No size limit is set here.
WatchCaptureResultBuilder builderFor(CaptureSessionResult::Source source) {
    WatchCaptureResultBuilder builder;
    builder.sourceKind = source;
    builder.options.idleFps = 2;
    builder.options.activeFps = 8;
    builder.options.maxFrames = 50;
    builder.options.diffStrategy = CaptureOptions::DiffStrategy::quality;
    builder.diffScale = "w256";
    return builder;
}

// The kept frames are default-made, since only their number matters. With 12 frames sampled in 10
// s the sampled rate is 1.2, and two kept frames give a kept rate of 0.2. The total duration is
// half a second longer than the sampling, so that a mix-up of the two would show.
WatchCaptureResultBuilder::Input inputWith(std::size_t keptFrames) {
    WatchCaptureResultBuilder::Input input;
    input.frames.resize(keptFrames);
    input.metadataURL = "/tmp/session/metadata.json";
    input.totalDurationMs = 10'500;
    input.sampling = {10'000'000'000, 14, 12, 0, 10, 10'000'000'000, 20};
    return input;
}

TEST(WatchCaptureResultBuilderTest, SamplingBelowEightyPercentOfTheCadenceIsLowOnlyForLiveSources) {
    const auto live = builderFor(CaptureSessionResult::Source::live).build(inputWith(2));
    EXPECT_DOUBLE_EQ(live.stats.sampledFps(), 1.2);
    EXPECT_DOUBLE_EQ(live.stats.keptFps(), 0.2);
    EXPECT_EQ(live.stats.samplingDurationMs(), 10'000);
    EXPECT_EQ(live.stats.totalDurationMs(), 10'500);
    EXPECT_TRUE(live.stats.lowFps());
    // Two kept frames are enough to hold back the no-motion warning, which leaves the low-rate one
    // alone.
    ASSERT_EQ(live.warnings.size(), 1U);
    EXPECT_EQ(live.warnings[0],
              (CaptureWarning{CaptureWarning::Code::lowFps,
                              "Live capture sampling fell below 80% of the requested adaptive cadence",
                              std::map<std::string, std::string>{
                                  {"sampled_fps", "1.20"}, {"idle_fps", "2.00"}, {"active_fps", "8.00"}}}));
    EXPECT_EQ(live.diffAlgorithm, "quality");
    EXPECT_EQ(live.diffScale, "w256");
    EXPECT_EQ(live.metadataFile, "/tmp/session/metadata.json");
    EXPECT_EQ(live.options.idleFps, 2);

    // The same numbers from a video raise neither the flag nor a warning.
    const auto video = builderFor(CaptureSessionResult::Source::video).build(inputWith(2));
    EXPECT_FALSE(video.stats.lowFps());
    EXPECT_TRUE(video.warnings.empty());

    // Empty metrics must give rates of 0 rather than the NaN that 0 divided by 0 would yield.
    auto still = inputWith(0);
    still.sampling = {};
    const auto empty = builderFor(CaptureSessionResult::Source::live).build(still);
    EXPECT_EQ(empty.stats.sampledFps(), 0);
    EXPECT_EQ(empty.stats.keptFps(), 0);
}

// Numbers written with a decimal comma while it lives: a locale built for the test from a
// definition of its own (none such need be installed), loaded through LOCPATH.
class CommaDecimalLocale {
public:
    // Writes the definition, compiles it into the temporary directory and then selects it by name.
    // The exit status of localedef is ignored; whether the locale can be selected decides, and the
    // test asks for that through loaded().
    CommaDecimalLocale() {
        const std::string source = dir_.path("comma.def");
        platform::fs::writeFileAtomically(
            source, platform::bytesOf("LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"\"\n"
                                      "grouping -1\nEND LC_NUMERIC\n"));
        // The other categories are missing on purpose, which localedef only warns about.
        const auto child = platform::linux_::ChildRunner().launch(
            {"/usr/bin/localedef", {"-c", "-i", source, "-f", "UTF-8", dir_.path("comma")}, false, true, true});
        (void)child->waitUntilExit(platform::Deadline::never());
        // Must be set before the locale is selected below, because the C library looks the name up
        // in this directory at that moment.
        environment_.set("LOCPATH", dir_.path());
        // A null locale only queries the current setting. The name is copied into a string because
        // a later setlocale call may overwrite the returned buffer.
        previous_ = std::setlocale(LC_NUMERIC, nullptr);
        loaded_ = std::setlocale(LC_NUMERIC, "comma") != nullptr;
    }
    // Runs before the members are destroyed, so the saved name, the environment and the directory
    // all still exist while the old locale is restored.
    ~CommaDecimalLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
    // A copy would restore the locale a second time, possibly while the other object still needs
    // it.
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    bool loaded() const { return loaded_; }

private:
    // Declared before the environment so that it is destroyed after it: LOCPATH is released before
    // the directory it names goes away.
    platform::testing::TempDir dir_;
    platform::testing::ScopedEnv environment_;
    std::string previous_;
    bool loaded_ = false;
};

TEST(WatchCaptureResultBuilderTest, TheLowRateDetailsKeepTheirDecimalPointInACommaLocale) {
    const CommaDecimalLocale comma;
    ASSERT_TRUE(comma.loaded());
    char written[16];
    // Proves that the comma is really in force for ordinary formatting. Without this check the
    // test would also pass if the locale had no effect.
    std::snprintf(written, sizeof written, "%.2f", 1.2);
    ASSERT_STREQ(written, "1,20");
    const auto live = builderFor(CaptureSessionResult::Source::live).build(inputWith(2));
    ASSERT_EQ(live.warnings.size(), 1U);
    EXPECT_EQ(live.warnings[0].details, (std::optional<std::map<std::string, std::string>>{
                                            {{"sampled_fps", "1.20"}, {"idle_fps", "2.00"}, {"active_fps", "8.00"}}}));
}

TEST(WatchCaptureResultBuilderTest, CapsCountKeptFramesForLiveAndReturnedFramesForVideo) {
    auto builder = builderFor(CaptureSessionResult::Source::live);
    builder.options.maxMegabytes = 10;
    auto input = inputWith(3);
    // One byte short of 10 times 1,048,576, so only 9 whole mebibytes count.
    input.totalBytes = 10'485'759;
    // Equal to the cap of 50, yet a live capture looks at its 3 kept frames and stays below it.
    input.returnedFrameAttempts = 50;
    EXPECT_FALSE(builder.makeStats(input).maxMbHit());
    EXPECT_FALSE(builder.makeStats(input).maxFramesHit());
    input.totalBytes = 10'485'760;
    EXPECT_TRUE(builder.makeStats(input).maxMbHit());
    // The input is unchanged; as a video its 50 returned frames now reach the cap.
    builder.sourceKind = CaptureSessionResult::Source::video;
    EXPECT_TRUE(builder.makeStats(input).maxFramesHit());
    // With no limit set, the same byte count no longer hits anything.
    builder.options.maxMegabytes.reset();
    EXPECT_FALSE(builder.makeStats(input).maxMbHit());
}

TEST(WatchCaptureResultBuilderTest, TheEndAddsDecodeAndNoMotionWarningsOnlyWhereTheyTellSomethingNew) {
    const auto builder = builderFor(CaptureSessionResult::Source::live);
    auto input = inputWith(1);
    // No requested intervals means no low-rate check, which leaves the no-motion warning to be
    // seen alone.
    input.sampling.requestedCadenceIntervals = 0;
    const auto noMotion = builder.build(input).warnings;
    ASSERT_EQ(noMotion.size(), 1U);
    EXPECT_EQ(noMotion[0].message, "No motion detected; only key frames captured");
    // The single warning expected next is this one passed in: a transient failure may explain the
    // lone frame, so no-motion is not added.
    input.warnings = {CaptureWarning{CaptureWarning::Code::transientCaptureFailure, "Dropped", std::nullopt}};
    EXPECT_EQ(builder.build(input).warnings.size(), 1U);
    EXPECT_EQ(builder.build(inputWith(2)).warnings.size(), 1U); // the low-rate one only

    const auto video = builderFor(CaptureSessionResult::Source::video);
    // One kept frame would normally mean no motion, but the three decode failures suppress that
    // and produce their own warning instead.
    auto decoded = inputWith(1);
    decoded.sourceDiagnostics = CaptureFrameSourceDiagnostics(3, "bad frame", "worse");
    const auto skipped = video.build(decoded).warnings;
    ASSERT_EQ(skipped.size(), 1U);
    EXPECT_EQ(
        skipped[0],
        (CaptureWarning{CaptureWarning::Code::videoDecodeFailure, "Skipped 3 undecodable video sample(s)",
                        std::map<std::string, std::string>{
                            {"count", "3"}, {"first_error", "bad frame"}, {"last_error", "worse"}}}));
    // With a decode warning already present the list must come back exactly as given, without a
    // second one built from the diagnostics.
    decoded.warnings = {CaptureWarning{CaptureWarning::Code::videoDecodeFailure, "Stopped", std::nullopt}};
    EXPECT_EQ(video.build(decoded).warnings, decoded.warnings);
}

} // namespace
} // namespace tovik::automation
