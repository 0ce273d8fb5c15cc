#include "TovikAutomationKit/WatchCapture/CaptureFrameSource.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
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
        inMainDomain.push_back(platform::MainActor::isCurrent());
        if (served_ == frames_) throw TovikError::captureFailed("no more frames");
        ++served_;
        return Frame{nullptr, CaptureMetadata(platform::Size{1, 1}, CaptureMode::screen, served_, std::nullopt,
                                              std::nullopt, std::nullopt, platform::Date())};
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
        for (const std::optional<double> age : {std::optional<double>(0), std::optional<double>(30),
                                                std::optional<double>()}) {
            const auto frame = source.nextFrame(age);
            ASSERT_TRUE(frame.has_value());
            EXPECT_EQ(frame->metadata.videoTimestampMs(),
                      static_cast<std::int64_t>(source.inMainDomain.size()));
        }
        source.stop();
    }).value();
    EXPECT_EQ(source.inMainDomain, (std::vector<bool>{true, true, true}));

    try {
        source.nextFrame(std::optional<double>(1));
        FAIL() << "answered";
    } catch (const TovikError& error) {
        EXPECT_EQ(error.localizedDescription(), TovikError::captureFailed("no more frames").localizedDescription());
    }
}

} // namespace
} // namespace tovik::automation
