#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRServiceError.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationMenuBarPopoverOCRSelector.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationMenuBarTesting.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;
using testing::menuBarScreen;
using testing::primaryMenuBarScreen;

using Selector = ObservationMenuBarPopoverOCRSelector;

std::string popoverRectText(const Rect& rect) {
    using platform::text::describe;
    return describe(rect.minX()) + "," + describe(rect.minY()) + "," + describe(rect.width()) + "," +
           describe(rect.height());
}

// Records each capture (kind, window or area, feedback, scale) and answers with its own label as
// the image bytes.
class PopoverCaptureRecorder final : public ScreenCaptureServiceProtocol {
public:
    using ScreenCaptureServiceProtocol::captureArea;
    using ScreenCaptureServiceProtocol::captureFrontmost;
    using ScreenCaptureServiceProtocol::captureScreen;
    using ScreenCaptureServiceProtocol::captureWindow;

    std::vector<std::string> calls;
    bool inMainDomain = true;

    CaptureResult captureScreen(std::optional<std::int64_t>, CaptureVisualizerMode,
                                CaptureScalePreference) override {
        return captured("screen");
    }
    CaptureResult captureWindow(const std::string&, std::optional<std::int64_t>, CaptureVisualizerMode,
                                CaptureScalePreference) override {
        return captured("app");
    }
    CaptureResult captureWindow(std::uint32_t windowID, CaptureVisualizerMode mode,
                                CaptureScalePreference scale) override {
        return captured("window " + platform::text::describe(windowID) + " " +
                        std::string(platform::rawValue(mode)) + " " + std::string(platform::rawValue(scale)));
    }
    CaptureResult captureFrontmost(CaptureVisualizerMode, CaptureScalePreference) override {
        return captured("frontmost");
    }
    CaptureResult captureArea(const Rect& rect, CaptureVisualizerMode mode,
                              CaptureScalePreference scale) override {
        return captured("area " + popoverRectText(rect) + " " + std::string(platform::rawValue(mode)) + " " +
                        std::string(platform::rawValue(scale)));
    }
    bool hasScreenRecordingPermission() override { return true; }

private:
    CaptureResult captured(const std::string& call) {
        inMainDomain = inMainDomain && platform::MainActor::isCurrent();
        calls.push_back(call);
        return CaptureResult{platform::Bytes(call.begin(), call.end()), std::nullopt,
                             CaptureMetadata(platform::Size{4, 2}, CaptureMode::area, std::nullopt,
                                             std::nullopt, std::nullopt, std::nullopt, platform::Date()),
                             std::nullopt};
    }
};

// Answers every recognition with the scripted result, recording the image bytes and time-out.
class PopoverTextRecognizer final : public OCRRecognizing {
public:
    using OCRRecognizing::recognizeText;
    OCRTextResult result;
    std::vector<std::string> calls;

    OCRTextResult recognizeText(const platform::Bytes& imageData, double timeoutSeconds) override {
        calls.push_back(std::string(imageData.begin(), imageData.end()) + " @" +
                        platform::text::describe(timeoutSeconds));
        return result;
    }
};

OCRTextResult popoverText(std::vector<std::string> texts) {
    OCRTextResult result;
    for (std::string& text : texts)
        result.observations.push_back(OCRTextObservation{std::move(text), 1, {0, 0, 1, 1}});
    result.imageSize = {4, 2};
    return result;
}

struct PopoverSelectorRig {
    std::shared_ptr<PopoverCaptureRecorder> capture = std::make_shared<PopoverCaptureRecorder>();
    std::shared_ptr<PopoverTextRecognizer> recognizer = std::make_shared<PopoverTextRecognizer>();
    Selector selector{capture,
                      {primaryMenuBarScreen()},
                      recognizer,
                      CaptureVisualizerMode::screenshotFlash,
                      CaptureScalePreference::native};
};

TEST(ObservationMenuBarPopoverOCRSelector, PopoverAreaFollowsTheMenuBarXOnItsScreen) {
    const ScreenInfo primary = primaryMenuBarScreen();
    const ScreenInfo noMenuBar = menuBarScreen({0, 0, 1440, 900}, {0, 0, 1440, 900});
    const ScreenInfo short200 = menuBarScreen({0, 0, 800, 200}, {0, 0, 800, 175});
    const ScreenInfo short130 = menuBarScreen({0, 0, 800, 130}, {0, 0, 800, 105});
    struct AreaCase {
        double x;
        std::vector<ScreenInfo> screens;
        std::optional<Rect> expected;
    };
    const std::vector<AreaCase> cases{
        {100, {primary}, Rect(0, 175, 420, 700)},     {1400, {primary}, Rect(1020, 175, 420, 700)},
        {720, {noMenuBar}, Rect(510, 176, 420, 700)}, {400, {short200}, Rect(190, 0, 420, 175)},
        {400, {short130}, Rect(190, 0, 420, 120)},    {100, {}, std::nullopt},
    };
    for (const AreaCase& row : cases)
        EXPECT_EQ(Selector::popoverAreaRect(row.x, row.screens), row.expected) << row.x;
}

TEST(ObservationMenuBarPopoverOCRSelector,
     ScreenForMenuBarXTakesTheSpanningScreenThenThePrimaryThenTheFirst) {
    const ScreenInfo left = menuBarScreen({0, 0, 1000, 800}, {0, 0, 1000, 775}, false, 0);
    const ScreenInfo right = menuBarScreen({1200, 0, 1000, 800}, {1200, 0, 1000, 775}, true, 1);
    EXPECT_EQ(Selector::screenForMenuBarX(1000, {left, right})->index, 0); // edge included
    EXPECT_EQ(Selector::screenForMenuBarX(1200, {left, right})->index, 1);
    EXPECT_EQ(Selector::screenForMenuBarX(1100, {left, right})->index, 1); // between: the primary
    EXPECT_EQ(Selector::screenForMenuBarX(9000, {left, right})->index, 1);
    ScreenInfo unmarked = right;
    unmarked.isPrimary = false;
    EXPECT_EQ(Selector::screenForMenuBarX(1100, {left, unmarked})->index, 0); // no primary: the first
    EXPECT_FALSE(Selector::screenForMenuBarX(100, {}));
}

TEST(ObservationMenuBarPopoverOCRSelector, ClampCutsToTheFirstOverlappedScreen) {
    const std::vector<ScreenInfo> two{menuBarScreen({0, 0, 1000, 800}, {0, 0, 1000, 775}),
                                      menuBarScreen({1000, 0, 1000, 800}, {1000, 0, 1000, 775}, false, 1)};
    EXPECT_EQ(Selector::clamp({1500, 700, 200, 200}, two), Rect(1500, 700, 200, 100));
    EXPECT_EQ(Selector::clamp({900, 100, 200, 100}, two), Rect(900, 100, 100, 100));
    EXPECT_EQ(Selector::clamp({5000, 5000, 10, 10}, two), Rect(5000, 5000, 10, 10));
    EXPECT_FALSE(Selector::clamp({0, 0, 10, 10}, {}));
}

TEST(ObservationMenuBarPopoverOCRSelector, MatchesCaptureRecogniseAndReportWhatWasCaptured) {
    PopoverSelectorRig rig;
    rig.recognizer->result = popoverText({"Battery", "Power Source: Battery"});
    const ObservationMenuBarPopoverCandidate candidate{
        77, 42, "Control Center", std::nullopt, {1200, 25, 300, 400}, 101};

    const auto byCandidate = rig.selector.matchCandidate(candidate, {"  power source "});
    ASSERT_TRUE(byCandidate);
    EXPECT_EQ(byCandidate->windowID, std::optional<std::uint32_t>(77));
    EXPECT_EQ(byCandidate->bounds, candidate.bounds);
    EXPECT_EQ(
        std::string(byCandidate->captureResult.imageData.begin(), byCandidate->captureResult.imageData.end()),
        "window 77 screenshotFlash native");

    const auto byID = rig.selector.matchCandidate(78, {0, 25, 50, 50}, {"BATTERY"});
    ASSERT_TRUE(byID);
    EXPECT_EQ(byID->windowID, std::optional<std::uint32_t>(78));
    EXPECT_EQ(byID->bounds, Rect(0, 25, 50, 50));

    // The area sits below the menu bar in global display points: 25 from the top, not 175.
    const auto byArea = rig.selector.matchArea(100, {"battery"});
    ASSERT_TRUE(byArea);
    EXPECT_EQ(byArea->windowID, std::nullopt);
    EXPECT_EQ(byArea->bounds, Rect(0, 25, 420, 700));

    // Grown by 8 on each side and cut at the screen's left edge.
    const auto byFrame = rig.selector.matchFrame({4, 30, 300, 200}, {"battery"}, 8);
    ASSERT_TRUE(byFrame);
    EXPECT_EQ(byFrame->bounds, Rect(0, 22, 312, 216));

    EXPECT_EQ(rig.capture->calls, (std::vector<std::string>{
                                      "window 77 screenshotFlash native", "window 78 screenshotFlash native",
                                      "area 0.0,25.0,420.0,700.0 screenshotFlash native",
                                      "area 0.0,22.0,312.0,216.0 screenshotFlash native"}));
    EXPECT_TRUE(rig.capture->inMainDomain);
    ASSERT_EQ(rig.recognizer->calls.size(), 4U);
    EXPECT_EQ(rig.recognizer->calls[2], "area 0.0,25.0,420.0,700.0 screenshotFlash native @5.0");
}

TEST(ObservationMenuBarPopoverOCRSelector, TextWithoutTheHintsIsNoMatchAndBlankHintsMatchAnyText) {
    PopoverSelectorRig rig;
    rig.recognizer->result = popoverText({"Wi-Fi", "Networks"});
    EXPECT_FALSE(rig.selector.matchCandidate(5, {0, 25, 50, 50}, {"Bluetooth"}));
    EXPECT_TRUE(rig.selector.matchCandidate(5, {0, 25, 50, 50}, {"Bluetooth", "networks"}));
    EXPECT_TRUE(rig.selector.matchCandidate(5, {0, 25, 50, 50}, {" ", "\n"}));
    EXPECT_TRUE(rig.selector.matchCandidate(5, {0, 25, 50, 50}, {}));
    // Hints that span two recognised texts match across the blank that joins them.
    EXPECT_TRUE(rig.selector.matchCandidate(5, {0, 25, 50, 50}, {"wi-fi networks"}));
    rig.recognizer->result = popoverText({});
    EXPECT_FALSE(rig.selector.matchCandidate(5, {0, 25, 50, 50}, {" "}));
}

TEST(ObservationMenuBarPopoverOCRSelector, FramesAreCutToTheScreensInGlobalDisplayPoints) {
    PopoverSelectorRig rig;
    rig.selector.screens = {primaryMenuBarScreen(), testing::lowerSecondMenuBarScreen()};
    rig.recognizer->result = popoverText({"Battery"});
    // The second screen spans global y 120…1200, so the frame's lower part is cut at 1200.
    const auto match = rig.selector.matchFrame({1500, 1150, 100, 100}, {"battery"}, 8);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->bounds, Rect(1492, 1142, 116, 58));
    // A menu-bar x on the second screen: its area lies under that screen's own menu bar.
    const auto area = rig.selector.matchArea(2000, {"battery"});
    ASSERT_TRUE(area);
    EXPECT_EQ(area->bounds, Rect(1790, 145, 420, 700));
}

TEST(ObservationMenuBarPopoverOCRSelector, NoScreenCapturesNothing) {
    PopoverSelectorRig rig;
    rig.selector.screens.clear();
    rig.recognizer->result = popoverText({"Battery"});
    EXPECT_FALSE(rig.selector.matchArea(100, {}));
    EXPECT_FALSE(rig.selector.matchFrame({0, 0, 100, 100}, {}, 8));
    EXPECT_TRUE(rig.capture->calls.empty());
    EXPECT_TRUE(rig.recognizer->calls.empty());
}

TEST(ObservationMenuBarPopoverOCRSelector, AnIncompleteRecognitionFailsWithItsWarningsInOrder) {
    PopoverSelectorRig rig;
    rig.recognizer->result = popoverText({"Battery"});
    rig.recognizer->result.isComplete = false;
    rig.recognizer->result.warnings = {"region 1 timed out", "region 2 failed"};
    try {
        (void)rig.selector.matchArea(100, {"battery"});
        FAIL() << "an incomplete recognition matched";
    } catch (const OCRServiceError& error) {
        EXPECT_EQ(error, OCRServiceError::incomplete("region 1 timed out; region 2 failed"));
        EXPECT_EQ(error.errorDescription(), "region 1 timed out; region 2 failed");
    }
}

} // namespace
} // namespace tovik::automation
