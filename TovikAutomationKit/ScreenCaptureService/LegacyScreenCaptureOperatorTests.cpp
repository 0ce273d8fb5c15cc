#include "TovikAutomationKit/ScreenCaptureService/LegacyScreenCaptureOperator.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <mutex>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/UUID.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Sim/SimCaptureTestScene.hpp"
#include "Platform/Sim/SimProgram.hpp"
#include "TovikAutomationKit/ScreenCaptureService/LegacyScreenCaptureTesting.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using platform::Value;
using platform::sim::Desktop;
using platform::sim::testing::CaptureScene;
using Fault = Desktop::ScreencaptureFault;
using Values = LegacyScreenCaptureOperator::WindowListValues;
using Screen = platform::cg::DisplayServices::Screen;

Screen screenNumbered(std::optional<std::uint32_t> displayID) {
    Screen screen;
    screen.displayID = displayID;
    return screen;
}

// What one run of a stand-in tool saw: its arguments, how often it was asked to terminate and
// whether it was ended from outside.
struct ToolRun {
    std::vector<std::string> arguments;
    std::int64_t terminations = 0;
    bool ended = false;
};

struct LegacyScreencaptureTest : testing::LegacyCaptureTest {
    // A tool that writes its output file (so its removal shows) and tells `written`, then
    // records its command line and exits 1 saying "recorded", or hangs until it is ended from
    // outside.
    std::shared_ptr<platform::OneShot<ToolRun>> standInTool(bool hangs, platform::sim::SimProgram::TerminateReaction reaction =
                                                                           platform::sim::SimProgram::TerminateReaction::ends) {
        auto seen = platform::OneShot<ToolRun>::make();
        written = std::make_shared<platform::Latch>(1);
        desktop.registerProgram(std::string(Desktop::kScreencapturePath),
                                {[seen, hangs, written = written](platform::sim::SimProgramRun& run) {
                                     { std::ofstream(run.arguments().back()) << "partial"; }
                                     written->countDown();
                                     if (hangs) run.waitUntilEnded(platform::Deadline::never());
                                     seen->deliver({run.arguments(), run.terminateCount(), run.isEnded()});
                                     run.writeStandardError("recorded\n");
                                     return platform::process::Termination::exited(1);
                                 },
                                 reaction});
        return seen;
    }

    std::shared_ptr<platform::Latch> written;

    // The output path's file name without the prefix and ".png": an upper-case UUID.
    static void expectOutputPath(const std::string& path, const std::string& directory, const std::string& prefix) {
        const auto slash = path.rfind('/');
        ASSERT_NE(slash, std::string::npos);
        EXPECT_EQ(path.substr(0, slash), directory);
        const std::string name = path.substr(slash + 1);
        ASSERT_GT(name.size(), prefix.size() + 4);
        EXPECT_EQ(name.substr(0, prefix.size()), prefix);
        EXPECT_EQ(name.substr(name.size() - 4), ".png");
        const std::string uuid = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        const auto parsed = platform::UUID::make(uuid);
        ASSERT_TRUE(parsed.has_value()) << uuid;
        EXPECT_EQ(parsed->uuidString(), uuid);
        EXPECT_EQ(platform::text::uppercased(uuid), uuid);
    }

    std::vector<std::string> expectedArguments(std::vector<std::string> before, const ToolRun& run) {
        before.push_back(run.arguments.empty() ? "" : run.arguments.back());
        return before;
    }
};

TEST_F(LegacyScreencaptureTest, CommandLinesNameTheTargetAndAFreshOutputFile) {
    CaptureScene scene(desktop, 2, 1, true);
    struct Case {
        std::string name;
        std::function<LegacyCapturedRaster()> capture;
        std::vector<std::string> arguments;
        std::string prefix;
    };
    const std::vector<Case> cases = {
        {"window", [&] { return engine.captureWindowWithSystemScreencapture(77, "c"); },
         {"-l", "77", "-o", "-a", "-x"}, "tovik-window-77-"},
        {"area", [&] { return engine.captureAreaWithSystemScreencapture(platform::Rect(10.7, 20.2, 300.5, 199.4), "c"); },
         {"-x", "-R10,20,301,199"}, "tovik-area-"},
        {"area left of the origin",
         [&] { return engine.captureAreaWithSystemScreencapture(platform::Rect(-1440.5, 12.9, 1440.4, 899.5), "c"); },
         {"-x", "-R-1441,12,1440,900"}, "tovik-area-"},
        {"a mirror as its source",
         [&] { return engine.captureScreenWithSystemScreencapture(screenNumbered(CaptureScene::kMirrorDisplay), "c"); },
         {"-x", "-D", "1"}, "tovik-screen-"},
        {"a display after a mirror",
         [&] { return engine.captureScreenWithSystemScreencapture(screenNumbered(CaptureScene::kLeftDisplay), "c"); },
         {"-x", "-D", "2"}, "tovik-screen-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto seen = standInTool(false);
        EXPECT_EQ(captureFailure(c.capture), "screencapture exited with 1: recorded");
        const ToolRun run = seen->wait();
        EXPECT_EQ(run.arguments, expectedArguments(c.arguments, run));
        expectOutputPath(run.arguments.back(), outputDirectory, c.prefix);
        EXPECT_TRUE(leftovers().empty());
    }

    EXPECT_EQ(captureFailure([&] { engine.captureScreenWithSystemScreencapture(screenNumbered(std::nullopt), "c"); }),
              "Could not resolve the selected NSScreen display ID");
    EXPECT_EQ(captureFailure([&] { engine.captureScreenWithSystemScreencapture(screenNumbered(9), "c"); }),
              "Selected display 9 is not in the active display list");
}

TEST_F(LegacyScreencaptureTest, TheToolsOutcomesAnswerAsItEnded) {
    CaptureScene scene(desktop, 1);
    const std::uint32_t window = scene.editorWindow;
    const std::string kept(65535, 'a');
    struct Case {
        std::string name;
        Fault fault;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"blank standard error", {.kind = Fault::Kind::exitStatus, .status = 1, .standardError = " \n\t \n"},
         "screencapture exited with 1"},
        {"a message", {.kind = Fault::Kind::exitStatus, .status = 2, .standardError = "  boom\n"},
         "screencapture exited with 2: boom"},
        {"undecodable standard error", {.kind = Fault::Kind::exitStatus, .status = 1, .standardError = "\xff\xfe bad"},
         "screencapture exited with 1"},
        // The kept 64 KiB end inside "é": only that incomplete tail is dropped.
        {"a kept prefix cut inside a character",
         {.kind = Fault::Kind::exitStatus, .status = 1, .standardError = kept + "\xc3\xa9" + "tail"},
         "screencapture exited with 1: " + kept},
        {"a flood of standard error",
         {.kind = Fault::Kind::standardErrorFlood, .status = 3, .standardErrorBytes = 100 * 1024},
         "screencapture exited with 3: " + std::string(64 * 1024, 'e')},
        {"corrupt output", {.kind = Fault::Kind::corruptOutput}, "Failed to decode screencapture output"},
        {"truncated output", {.kind = Fault::Kind::truncatedOutput}, "Failed to decode screencapture output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.setScreencaptureFault(c.fault);
        EXPECT_EQ(captureFailure([&] { engine.captureWindowWithSystemScreencapture(window, "c"); }), c.failure);
        EXPECT_TRUE(leftovers().empty());
    }

    // A chatty tool that succeeds: its standard error never blocks it.
    desktop.setScreencaptureFault({.kind = Fault::Kind::standardErrorFlood, .status = 0, .standardErrorBytes = 100 * 1024});
    const LegacyCapturedRaster raster = engine.captureWindowWithSystemScreencapture(window, "corr");
    EXPECT_EQ(raster.image->width(), 800);
    EXPECT_EQ(raster.image->height(), 600);
    EXPECT_EQ(raster.pngData, platform::graphics::encodePNG(*desktop.windowRaster(window)));
    const auto lines = logged("Captured window via system screencapture");
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].correlationId, "corr");
    EXPECT_EQ(lines[0].metadata, (LogEntry::Metadata{{"windowID", std::to_string(window)}, {"imageSize", "800x600"}}));
    EXPECT_TRUE(leftovers().empty());

    // The read error and the launch error, unchanged.
    for (const auto kind : {Fault::Kind::noFile, Fault::Kind::absent}) {
        desktop.setScreencaptureFault({.kind = kind});
        try {
            engine.captureWindowWithSystemScreencapture(window, "c");
            ADD_FAILURE() << "captured";
        } catch (const platform::PosixError& error) {
            EXPECT_EQ(error.errorNumber(), ENOENT);
            // The read names the output file; the launch does not.
            EXPECT_EQ(error.path().find("tovik-window-") != std::string::npos, kind == Fault::Kind::noFile)
                << error.path();
        }
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(LegacyScreencaptureTest, AToolThatOutstaysItsTimeIsTerminatedThenKilled) {
    CaptureScene scene(desktop, 1);
    using Reaction = platform::sim::SimProgram::TerminateReaction;
    const std::string timedOut = "Operation 'screencapture tovik-window-77' timed out after 5 seconds";
    for (const Reaction reaction : {Reaction::ends, Reaction::ignores}) {
        SCOPED_TRACE(reaction == Reaction::ends ? "ends when terminated" : "ignores termination");
        const auto seen = standInTool(true, reaction);
        const auto start = clock->now();
        auto capture = platform::Task<std::string>::start(
            [&] { return timeoutMessage([&] { engine.captureWindowWithSystemScreencapture(77, "c"); }); });
        written->wait();
        clock->waitForSleeperAt(start + 5s);
        EXPECT_FALSE(seen->isDelivered()) << "ended before its time";
        clock->advance(5s);
        if (reaction == Reaction::ignores) {
            clock->waitForSleeperAt(start + 5500ms);
            clock->advance(500ms);
        }
        EXPECT_EQ(capture.value(), timedOut);
        const ToolRun run = seen->wait();
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.terminations, 1);
        EXPECT_TRUE(leftovers().empty());
    }

    // No time at all: a tool still running is terminated at once, and the error names the
    // time-out given. The tool is running once it wrote its file: one ended before it started
    // would run none of itself.
    const auto seen = standInTool(true);
    const auto child = platform::process::childRunner()->launch(
        {.executablePath = std::string(Desktop::kScreencapturePath), .arguments = {directory.path("direct.png")}});
    written->wait();
    EXPECT_EQ(timeoutMessage([&] {
                  LegacyScreenCaptureOperator::waitForSystemScreencaptureExit(*child, 0, "screencapture tovik-screen", clock);
              }),
              "Operation 'screencapture tovik-screen' timed out after 0 seconds");
    EXPECT_EQ(seen->wait().terminations, 1);
}

TEST_F(LegacyScreencaptureTest, WindowListValuesConvertOnlyWhenExact) {
    const Value entry = Value::dictionary({
        {Value::string("wholeReal"), Value::real(5.0)},
        {Value::string("fraction"), Value::real(5.5)},
        {Value::string("integer"), Value::integer(3)},
        {Value::string("unexactReal"), Value::integer((std::int64_t{1} << 53) + 1)},
        {Value::string("flag"), Value::boolean(true)},
        {Value::string("word"), Value::string("Notes")},
        {Value::string(std::string(platform::cg::kCGWindowNumber)), Value::integer(std::int64_t{1} << 32)},
        {Value::string(std::string(platform::cg::kCGWindowOwnerPID)), Value::integer(std::int64_t{1} << 31)},
        {Value::string(std::string(platform::cg::kCGWindowBounds)),
         Value::dictionary({{Value::string("X"), Value::integer(1)},
                            {Value::string("Y"), Value::real(2.5)},
                            {Value::string("Width"), Value::string("300")},
                            {Value::string("Height"), Value::integer(200)}})},
    });
    EXPECT_EQ(Values::integer(entry, "wholeReal"), 5);
    EXPECT_EQ(Values::integer(entry, "fraction"), std::nullopt);
    EXPECT_EQ(Values::integer(entry, "flag"), std::nullopt);
    EXPECT_EQ(Values::real(entry, "integer"), 3.0);
    EXPECT_EQ(Values::real(entry, "unexactReal"), std::nullopt);
    EXPECT_EQ(Values::boolean(entry, "flag"), true);
    EXPECT_EQ(Values::boolean(entry, "integer"), std::nullopt);
    EXPECT_EQ(Values::text(entry, "word"), "Notes");
    EXPECT_EQ(Values::text(entry, "integer"), std::nullopt);
    EXPECT_EQ(Values::integer(entry, "missing"), std::nullopt);
    EXPECT_EQ(Values::windowNumber(entry), std::nullopt);
    EXPECT_EQ(Values::ownerProcessIdentifier(entry), std::nullopt);
    EXPECT_EQ(Values::bounds(entry), std::nullopt);

    const Value inRange = Value::dictionary({
        {Value::string(std::string(platform::cg::kCGWindowNumber)), Value::real(4294967295.0)},
        {Value::string(std::string(platform::cg::kCGWindowOwnerPID)), Value::integer(-5)},
        {Value::string(std::string(platform::cg::kCGWindowBounds)),
         Value::dictionary({{Value::string("X"), Value::integer(1)},
                            {Value::string("Y"), Value::real(2.5)},
                            {Value::string("Width"), Value::integer(300)},
                            {Value::string("Height"), Value::unsignedInteger(200)}})},
    });
    EXPECT_EQ(Values::windowNumber(inRange), 4294967295U);
    EXPECT_EQ(Values::ownerProcessIdentifier(inRange), -5);
    EXPECT_EQ(Values::bounds(inRange), platform::Rect(1, 2.5, 300, 200));
}

TEST_F(LegacyScreencaptureTest, DisplayHelpersAnswerNothingWithoutDisplays) {
    CaptureScene scene(desktop, 2, 1, true);
    EXPECT_EQ(LegacyScreenCaptureOperator::activeDisplays(),
              (std::vector<LegacyScreenCaptureOperator::ActiveDisplay>{
                  {0, CaptureScene::kMainDisplay, platform::Rect(0, 0, 1440, 900)},
                  {1, CaptureScene::kMirrorDisplay, platform::Rect(0, 0, 1440, 900)},
                  {2, CaptureScene::kLeftDisplay, platform::Rect(-800, 0, 800, 600)}}));
    EXPECT_EQ(LegacyScreenCaptureOperator::displayID(screenNumbered(7)), 7U);
    EXPECT_EQ(LegacyScreenCaptureOperator::displayID(screenNumbered(std::nullopt)), std::nullopt);
    desktop.displays()->configure({});
    EXPECT_TRUE(LegacyScreenCaptureOperator::activeDisplays().empty());
}

TEST_F(LegacyScreencaptureTest, AScreenComesFromTheToolAtTheRequestedScale) {
    CaptureScene scene(desktop, 2);
    const platform::Bytes toolPNG = platform::graphics::encodePNG(*desktop.displayRaster(CaptureScene::kMainDisplay));

    const CaptureResult native = engine.captureScreen(std::nullopt, "corr", CaptureVisualizerMode::screenshotFlash,
                                                      CaptureScalePreference::native);
    EXPECT_EQ(native.imageData, toolPNG) << "the tool's bytes, not encoded again";
    EXPECT_EQ(native.metadata.mode(), CaptureMode::screen);
    EXPECT_EQ(native.metadata.size(), platform::Size(2880, 1800));
    ASSERT_TRUE(native.metadata.displayInfo().has_value());
    EXPECT_EQ(native.metadata.displayInfo()->index, 0);
    EXPECT_EQ(native.metadata.displayInfo()->name, "Display 0");
    EXPECT_EQ(native.metadata.displayInfo()->bounds, platform::cg::displayServices()->screens().at(0).frame);
    EXPECT_EQ(native.metadata.displayInfo()->scaleFactor, 2.0);
    EXPECT_FALSE(native.metadata.applicationInfo().has_value());
    EXPECT_FALSE(native.metadata.windowInfo().has_value());
    CaptureDiagnostics expected;
    expected.requestedScale = CaptureScalePreference::native;
    expected.nativeScale = 2;
    expected.outputScale = 2;
    expected.scaleSource = "screenBackingScaleFactor";
    expected.finalPixelSize = platform::Size(2880, 1800);
    EXPECT_EQ(native.metadata.diagnostics(), expected);
    const auto created = logged("Legacy screenshot created");
    ASSERT_EQ(created.size(), 1U);
    EXPECT_EQ(created[0].metadata, (LogEntry::Metadata{{"imageSize", "2880x1800"},
                                                       {"dataSize", static_cast<std::int64_t>(toolPNG.size())}}));
    EXPECT_EQ(logged("Using legacy CGWindowList API for screen capture").size(), 1U);

    const CaptureResult logical = engine.captureScreen(1, "corr", CaptureVisualizerMode::none, CaptureScalePreference::logical1x);
    const auto decoded = platform::graphics::decodePNG(logical.imageData);
    EXPECT_EQ(decoded->width(), 800);
    EXPECT_EQ(decoded->height(), 600);
    EXPECT_EQ(logical.metadata.displayInfo()->name, "Display 1");
    EXPECT_EQ(logical.metadata.diagnostics()->outputScale, 1.0);

    const CaptureResult halved = engine.captureScreen(0, "corr", CaptureVisualizerMode::none, CaptureScalePreference::logical1x);
    EXPECT_NE(halved.imageData, toolPNG);
    EXPECT_EQ(platform::graphics::decodePNG(halved.imageData)->width(), 1440);
    EXPECT_EQ(halved.metadata.diagnostics()->nativeScale, 2.0);
    EXPECT_EQ(halved.metadata.diagnostics()->outputScale, 1.0);
    EXPECT_EQ(halved.metadata.displayInfo()->scaleFactor, 1.0);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(LegacyScreencaptureTest, ScreenCapturesRefuseWhatTheyCannotTake) {
    CaptureScene scene(desktop, 1);
    for (const std::int64_t index : {std::int64_t{2}, std::int64_t{-1}}) {
        try {
            engine.captureScreen(index, "c", CaptureVisualizerMode::none, CaptureScalePreference::native);
            ADD_FAILURE() << "captured";
        } catch (const TovikError& error) {
            ASSERT_NE(error.as<TovikError::InvalidInput>(), nullptr);
            EXPECT_EQ(error.as<TovikError::InvalidInput>()->message,
                      "displayIndex: Index " + std::to_string(index) + " is out of range. Available displays: 0-1");
        }
    }

    desktop.setScreencaptureFault({.kind = Fault::Kind::exitStatus, .status = 4, .standardError = "no"});
    EXPECT_EQ(captureFailure([&] {
                  engine.captureScreen(std::nullopt, "corr", CaptureVisualizerMode::none, CaptureScalePreference::native);
              }),
              "screencapture exited with 4: no");
    const auto refused = logged("System screencapture screen capture failed; refusing CGDisplayCreateImage fallback");
    ASSERT_EQ(refused.size(), 1U);
    EXPECT_EQ(refused[0].level, protocols::LogLevel::error);
    EXPECT_EQ(refused[0].metadata.at("error").description(),
              TovikError::captureFailed("screencapture exited with 4: no").description());

    desktop.displays()->configure({});
    EXPECT_EQ(captureFailure([&] {
                  engine.captureScreen(std::nullopt, "c", CaptureVisualizerMode::none, CaptureScalePreference::native);
              }),
              "No displays available");
}

TEST_F(LegacyScreencaptureTest, AnAreaComesFromTheDisplayThatHoldsIt) {
    CaptureScene scene(desktop, 2, 1, true);
    const platform::Rect onMain(10, 20, 300, 200);
    const CaptureResult native = engine.captureArea(onMain, "c", CaptureScalePreference::native);
    EXPECT_EQ(native.imageData, platform::graphics::encodePNG(*desktop.areaRaster(onMain)));
    EXPECT_EQ(native.metadata.mode(), CaptureMode::area);
    EXPECT_EQ(native.metadata.size(), platform::Size(600, 400));
    EXPECT_EQ(native.metadata.displayInfo()->index, 0);
    EXPECT_EQ(native.metadata.displayInfo()->name, "1");
    EXPECT_EQ(native.metadata.displayInfo()->bounds, onMain);
    EXPECT_EQ(native.metadata.diagnostics()->scaleSource, "screenBackingScaleFactor");

    const platform::Rect onLeft(-700, 10, 100, 50);
    const CaptureResult left = engine.captureArea(onLeft, "c", CaptureScalePreference::logical1x);
    EXPECT_EQ(left.metadata.displayInfo()->index, 2) << "its position among the active displays";
    EXPECT_EQ(left.metadata.displayInfo()->name, "2");
    EXPECT_EQ(left.metadata.size(), platform::Size(100, 50));

    for (const platform::Rect& outside : {platform::Rect(-100, 10, 200, 100), platform::Rect(5000, 0, 10, 10)}) {
        try {
            engine.captureArea(outside, "c", CaptureScalePreference::native);
            ADD_FAILURE() << "captured";
        } catch (const TovikError& error) {
            ASSERT_NE(error.as<TovikError::InvalidInput>(), nullptr);
            EXPECT_EQ(error.as<TovikError::InvalidInput>()->message,
                      "captureArea: The specified area is not within any display bounds");
        }
    }
    EXPECT_TRUE(leftovers().empty());
}

} // namespace
} // namespace tovik::automation
