/*
 * Checks the inherited defaults of a frame source, the source that gives no frames, and the
 * normalising of decode diagnostics. A small numbered source records on each read whether it ran
 * in the main domain, so one counter shows both how often it was read and from where. The source
 * tests make their calls inside a task, and the exhausted read is made directly from the test
 * body.
 */
#include "TovikAutomationKit/AutomationVocabulary/CaptureFrameSource.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureFrameSourceDiagnostics.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoOpCaptureFrameSource.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

// Serves numbered frames (the number in the video timestamp), failing once it runs dry; keeps
// every default of the contract.
class NumberedFrameSource final : public CaptureFrameSource {
public:
    using CaptureFrameSource::nextFrame;

    explicit NumberedFrameSource(std::int64_t frames) : frames_(frames) {}

    std::optional<Frame> nextFrame() override {
        // Recorded before the check for exhaustion, so a read that throws leaves an entry too.
        inMainDomain.push_back(platform::MainActor::isCurrent());
        if (served_ == frames_)
            throw TovikError::captureFailed("no more frames");
        ++served_;
        // served_ was just raised, so the first frame carries 1 and the last carries frames_. The
        // image is null because these tests look only at the metadata.
        return Frame{nullptr, CaptureMetadata(platform::Size{1, 1}, CaptureMode::screen, served_,
                                              std::nullopt, std::nullopt, std::nullopt, platform::Date())};
    }

    std::vector<bool> inMainDomain;

private:
    std::int64_t frames_;
    std::int64_t served_ = 0;
};

TEST(CaptureFrameSourceTest, TheDefaultsStartAndStopNothingAndServeEachAgeFromNextFrameInTheMainDomain) {
    NumberedFrameSource source(3);
    // Called from a task outside the main domain, as the watch loop does.
    platform::Task<void>::start([&] {
        source.start(CaptureFrameRequest{});
        // Zero, a positive age and no age must all behave alike, since the default ignores the
        // value.
        for (const std::optional<double> age :
             {std::optional<double>(0), std::optional<double>(30), std::optional<double>()}) {
            // The using-declaration in the class keeps this inherited overload visible; the
            // override of nextFrame() would otherwise hide it.
            const auto frame = source.nextFrame(age);
            ASSERT_TRUE(frame.has_value());
            // On the second pass two reads are recorded and the frame must say 2, which shows that
            // each age caused exactly one fresh read.
            EXPECT_EQ(frame->metadata.videoTimestampMs(),
                      static_cast<std::int64_t>(source.inMainDomain.size()));
        }
        source.stop();
    }).value();
    // Compared before the failing read below, which would add a fourth entry.
    EXPECT_EQ(source.inMainDomain, (std::vector<bool>{true, true, true}));

    // All three frames are used up, so this read throws inside the main actor; the error must
    // reach the caller as a TovikError with its text unchanged.
    try {
        source.nextFrame(std::optional<double>(1));
        FAIL() << "answered";
    } catch (const TovikError& error) {
        EXPECT_EQ(error.localizedDescription(),
                  TovikError::captureFailed("no more frames").localizedDescription());
    }
}

TEST(CaptureFrameSourceTest, TheNoOpSourceStartsStopsAndNeverGivesAFrame) {
    NoOpCaptureFrameSource source;
    platform::Task<void>::start([&] {
        // Asked before start, between start and stop, and after stop, because none of these states
        // may yield a frame.
        EXPECT_FALSE(source.nextFrame().has_value());
        source.start(CaptureFrameRequest{});
        EXPECT_FALSE(source.nextFrame().has_value());
        EXPECT_FALSE(source.nextFrame(std::optional<double>(30)).has_value());
        EXPECT_FALSE(source.nextFrame(std::optional<double>()).has_value());
        source.stop();
        EXPECT_FALSE(source.nextFrame().has_value());
    }).value();
}

TEST(CaptureFrameSourceDiagnosticsTest, HoldsOnlyTheNormalisedForm) {
    // The newline and tab together become one space, and a text of blanks alone becomes absent.
    const CaptureFrameSourceDiagnostics negative(-3, "bad\n\tframe", "   ");
    EXPECT_EQ(negative.decodeFailures(), 0);
    EXPECT_EQ(negative.firstDecodeError(), std::optional<std::string>("bad frame"));
    EXPECT_EQ(negative.lastDecodeError(), std::nullopt);

    const CaptureFrameSourceDiagnostics longText(2, std::nullopt, std::string(600, 'x'));
    EXPECT_EQ(longText.decodeFailures(), 2);
    EXPECT_EQ(longText.firstDecodeError(), std::nullopt);
    ASSERT_TRUE(longText.lastDecodeError().has_value());
    // size() counts bytes, so the limit of 512 has to cover the closing ellipsis as well.
    EXPECT_LE(longText.lastDecodeError()->size(), 512U);
    EXPECT_TRUE(longText.lastDecodeError()->ends_with("\u2026"));
}

TEST(CaptureFrameSourceDiagnosticsTest, EqualExactlyWhenCountAndBothTextsAre) {
    const CaptureFrameSourceDiagnostics base(1, "a", std::nullopt);
    // The blank text is normalised to absent before the comparison, so it equals a missing one.
    EXPECT_EQ(base, CaptureFrameSourceDiagnostics(1, "a", "  "));
    EXPECT_NE(base, CaptureFrameSourceDiagnostics(2, "a", std::nullopt));
    EXPECT_NE(base, CaptureFrameSourceDiagnostics(1, std::nullopt, std::nullopt));
    EXPECT_NE(base, CaptureFrameSourceDiagnostics(1, "a", "a"));
}

} // namespace
} // namespace tovik::automation
