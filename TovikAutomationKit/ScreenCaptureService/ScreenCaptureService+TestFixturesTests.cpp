/*
 * Checks that a service over fixtures finds applications, windows and displays by the fixtures'
 * rules, sizes its images from their geometry, and that isolated coordination ends with its
 * operation. Most tests share a desktop of two displays with different scales and three windows in
 * two processes. Captures run through `isolated`, which binds lock paths in a temporary directory,
 * and expected failures through `failureOf`, which turns the thrown error into text to compare.
 * After each test the fixture checks that the runtime directory is still empty.
 */
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureService+TestFixtures.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/MockLoggingService.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCaptureGate.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/ScreenCaptureKitOwnershipDiagnostic.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using Fixtures = ScreenCaptureService::TestFixtures;
using API = ScreenCaptureAPI;
using Scale = CaptureScalePreference;
using Visualizer = CaptureVisualizerMode;

// A title whose identifier fits a window-server id, and one whose identifier does not.
constexpr const char* kThirtyTwoBitTitle = "Window dEblqI";
constexpr const char* kWideTitle = "Notes";

ServiceApplicationInfo fixtureApplication(std::int32_t pid, std::string name,
                                          std::optional<std::string> bundle) {
    ServiceApplicationInfo info;
    info.processIdentifier = pid;
    info.name = std::move(name);
    info.bundleIdentifier = std::move(bundle);
    return info;
}

const ServiceApplicationInfo kEditor = fixtureApplication(41, "TextEditor", "com.example.TextEditor");
// Has no bundle identifier, so it can be found only by name and by "pid:42".
const ServiceApplicationInfo kPreview = fixtureApplication(42, "Preview", std::nullopt);

// The scales differ on purpose: a result shows by its size which display's factor was used. Names
// and image data play no part in the size.
std::vector<Fixtures::Display> twoDisplays() {
    return {{"Built-in", platform::Rect(0, 0, 160, 100), 2, {}, {}},
            {"External", platform::Rect(160, 0, 200, 120), 1, {}, {}}};
}

// The editor's windows are list entries 0 and 2 but indexes 0 and 1 of its process. The first
// entry makes it frontmost when the caller names no application. The zero width of "Inspector"
// gives the empty-image case.
Fixtures desktopFixtures(std::optional<ServiceApplicationInfo> frontmost = std::nullopt) {
    return Fixtures(twoDisplays(),
                    {{kEditor, kThirtyTwoBitTitle, platform::Rect(10, 10, 40, 30), {}},
                     {kPreview, "Inspector", platform::Rect(20, 20, 0, 30), {}},
                     // On the second display.
                     {kEditor, kWideTitle, platform::Rect(200, 10, 30, 20), {}}},
                    std::move(frontmost));
}

// Pixel size of the PNG a capture answered.
platform::Size pngSize(const CaptureResult& result) {
    const auto image = platform::graphics::decodePNG(result.imageData);
    // Empty or undecodable data gives a default size, so the comparison in the test fails and
    // nothing dereferences a missing image.
    if (!image)
        return {};
    return {static_cast<double>(image->width()), static_cast<double>(image->height())};
}

// Every capture runs with the coordination in a directory of the test and a private runtime
// directory that must stay untouched.
struct FixtureCaptureServiceTest : ::testing::Test {
    FixtureCaptureServiceTest() {
        ::chmod(runtime.path().c_str(), 0700);
        // Set before any test body builds a service, so that code looking up the runtime directory
        // finds this private one. The mode 0700 above is what the XDG rules ask of such a
        // directory.
        env.set("XDG_RUNTIME_DIR", runtime.path());
    }
    // The destructor body runs before the members are destroyed, so the temporary directory still
    // exists when it is examined.
    ~FixtureCaptureServiceTest() override {
        EXPECT_TRUE(std::filesystem::is_empty(runtime.path())) << "the runtime directory was touched";
    }

    // Passes the logger that `logging` holds at the time of the call; a test that replaces it has
    // to do so before building the service whose messages it wants to count.
    std::shared_ptr<ScreenCaptureService> service(const Fixtures& fixtures, bool granted = true,
                                                  std::vector<API> apis = {API::legacy}) {
        return ScreenCaptureService::makeTestService(fixtures, granted, std::move(apis), logging);
    }
    template <typename F> auto isolated(F operation) {
        return ScreenCaptureService::withIsolatedCaptureCoordination(coordination.path(),
                                                                     std::move(operation));
    }
    // Gives "captured" when nothing is thrown, so a capture that wrongly succeeds shows up as a
    // text mismatch. An exception that is not a platform::Error passes through and fails the test.
    std::string failureOf(const std::function<void()>& capture) {
        try {
            isolated(capture);
        } catch (const platform::Error& error) {
            return error.localizedDescription();
        }
        return "captured";
    }

    platform::sim::Desktop desktop;
    // Declared after `desktop` because its initialiser uses it; members are built in this order
    // and destroyed in reverse, so the backends go first.
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir coordination;
    platform::testing::TempDir runtime;
    platform::testing::ScopedEnv env;
    std::shared_ptr<MockLoggingService> logging = std::make_shared<MockLoggingService>();
};

TEST_F(FixtureCaptureServiceTest, FixturesIndexApplicationsByNameBundleAndProcess) {
    const Fixtures fixtures = desktopFixtures();
    // No application was named, so the first window's application is taken.
    EXPECT_EQ(fixtures.frontmostApplication(), kEditor);
    // The named application stays frontmost even though there are no windows at all.
    EXPECT_EQ(Fixtures(twoDisplays(), {}, kPreview).frontmostApplication(), kPreview);
    EXPECT_EQ(Fixtures(twoDisplays(), {}, std::nullopt).frontmostApplication(), std::nullopt);
    EXPECT_EQ(fixtures.application("TEXTEDITOR"), kEditor);
    EXPECT_EQ(fixtures.application("com.EXAMPLE.texteditor"), kEditor);
    // "pid:" keys are matched in any letter case too, since the whole identifier is lower-cased
    // before the lookup.
    EXPECT_EQ(fixtures.application("PID:42"), kPreview);
    EXPECT_EQ(fixtures.application("pid:42"), kPreview);
    EXPECT_EQ(fixtures.application("pid:43"), std::nullopt);
    ASSERT_EQ(fixtures.windows(kEditor).size(), 2U);
    EXPECT_EQ(fixtures.windows(kEditor)[1].title, kWideTitle);
    EXPECT_TRUE(fixtures.windows(fixtureApplication(7, "None", std::nullopt)).empty());

    // A frontmost application that owns no window is not indexed; a later window's application
    // replaces an earlier one under a shared name.
    const ServiceApplicationInfo other = fixtureApplication(43, "textEditor", std::nullopt);
    // Both names become "texteditor", so the second window's application takes over that key. It
    // has no bundle identifier, so the first one keeps its bundle key.
    const Fixtures shared(twoDisplays(), {{kEditor, "A", {}, {}}, {other, "B", {}, {}}},
                          fixtureApplication(50, "Finder", std::nullopt));
    EXPECT_EQ(shared.application("texteditor"), other);
    EXPECT_EQ(shared.application("com.example.texteditor"), kEditor);
    EXPECT_EQ(shared.application("finder"), std::nullopt);

    const Fixtures empty(twoDisplays(), {}, std::nullopt);
    // The service has nothing to resolve here, so the resolver's own errors have to come out of
    // the captures unchanged.
    const auto noWindows = service(empty);
    EXPECT_EQ(failureOf([&] { noWindows->captureFrontmost(); }),
              TovikError::appNotFound("frontmost").localizedDescription());
    EXPECT_EQ(failureOf([&] { noWindows->captureWindow("Finder", std::nullopt); }),
              TovikError::appNotFound("Finder").localizedDescription());
}

TEST_F(FixtureCaptureServiceTest, WindowCapturesUseTheFirstDisplaysScaleAndCheckTheirIndex) {
    const auto capture = service(desktopFixtures());
    // Index 1 is the 30 by 20 window on the external display. Native scale takes the factor 2 of
    // the first display, which gives 60 by 40; the external display's own factor would give 30 by
    // 20.
    const CaptureResult second =
        isolated([&] { return capture->captureWindow("pid:41", 1, Visualizer::none, Scale::native); });
    EXPECT_EQ(second.metadata.mode(), CaptureMode::window);
    EXPECT_EQ(second.metadata.size(), (platform::Size{60, 40}));
    EXPECT_EQ(pngSize(second), (platform::Size{60, 40}));
    ASSERT_TRUE(second.metadata.displayInfo());
    // The display info also names the first display, although the window lies on the second.
    EXPECT_EQ(second.metadata.displayInfo()->index, 0);
    EXPECT_EQ(second.metadata.displayInfo()->name, "Built-in");
    EXPECT_EQ(second.metadata.displayInfo()->bounds, platform::Rect(0, 0, 160, 100));
    EXPECT_EQ(second.metadata.displayInfo()->scaleFactor, 2);
    EXPECT_EQ(second.metadata.applicationInfo(), kEditor);
    ASSERT_TRUE(second.metadata.windowInfo());
    EXPECT_EQ(second.metadata.windowInfo()->title, kWideTitle);
    EXPECT_EQ(second.metadata.windowInfo()->index, 1);
    EXPECT_TRUE(second.metadata.windowInfo()->isMainWindow);
    EXPECT_EQ(second.metadata.windowInfo()->alpha, 1.0);
    EXPECT_FALSE(second.metadata.windowInfo()->mutationIdentity);

    // Without an index the first window is captured, and the logical scale leaves its 40 by 30
    // points as they are.
    const CaptureResult logical = isolated([&] {
        return capture->captureWindow("TextEditor", std::nullopt, Visualizer::none, Scale::logical1x);
    });
    EXPECT_EQ(logical.metadata.size(), (platform::Size{40, 30}));
    EXPECT_EQ(logical.metadata.windowInfo()->index, 0);
    EXPECT_EQ(logical.metadata.displayInfo()->scaleFactor, 1);

    // The two values just outside the editor's valid indexes 0 and 1. The preview window between
    // them in the list does not count.
    for (const std::int64_t index : {std::int64_t{-1}, std::int64_t{2}}) {
        EXPECT_EQ(failureOf([&] { capture->captureWindow("TextEditor", index); }),
                  TovikError::invalidInput("windowIndex: Index " + std::to_string(index) +
                                           " is out of range. Available windows: 0-1")
                      .localizedDescription());
    }
    // A window without width is an empty image, not an error.
    EXPECT_TRUE(isolated([&] { return capture->captureWindow("Preview", std::nullopt); }).imageData.empty());
}

TEST_F(FixtureCaptureServiceTest, WindowsAreFoundAgainByIdOnlyWhenTheirIdentifierFitsThirtyTwoBits) {
    const auto capture = service(desktopFixtures());
    // Captures by index first to learn the identifiers, as the fixtures do not expose them.
    const std::int64_t narrow =
        isolated([&] { return capture->captureWindow("TextEditor", 0); }).metadata.windowInfo()->windowID;
    const std::int64_t wide =
        isolated([&] { return capture->captureWindow("TextEditor", 1); }).metadata.windowInfo()->windowID;
    ASSERT_GE(narrow, 0);
    // 4294967295 is 2^32 - 1, the largest value a std::uint32_t holds; together with the lower
    // bound it makes the cast further down lossless.
    ASSERT_LE(narrow, 4294967295);
    // The identifier is a 64-bit hash read as signed, so one that does not fit may be negative as
    // well as too large.
    ASSERT_TRUE(wide < 0 || wide > 4294967295);

    const CaptureResult found = isolated([&] {
        return capture->captureWindow(static_cast<std::uint32_t>(narrow), Visualizer::none, Scale::native);
    });
    EXPECT_EQ(found.metadata.windowInfo()->windowID, narrow);
    EXPECT_EQ(found.metadata.windowInfo()->title, kThirtyTwoBitTitle);
    // A lookup by identifier reports index 0 for any window, so this value does not prove the
    // position.
    EXPECT_EQ(found.metadata.windowInfo()->index, 0);
    EXPECT_EQ(found.metadata.applicationInfo(), kEditor);
    // 40 by 30 points at the first display's factor 2.
    EXPECT_EQ(found.metadata.size(), (platform::Size{80, 60}));

    // The low 32 bits of a wide identifier are not that window's id.
    const auto truncated = static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide));
    // The lookup widens the argument to 64 bits before comparing. If it compared only 32 bits,
    // this call would return the wide window and not fail.
    EXPECT_EQ(failureOf([&] { capture->captureWindow(truncated); }),
              TovikError::windowNotFound("window_id " + std::to_string(truncated)).localizedDescription());
}

TEST_F(FixtureCaptureServiceTest, ScreensAndAreasReportTheirOwnGeometry) {
    // Lists both engines, while the other tests use the legacy one alone; the expected results do
    // not depend on which of them answers.
    const auto capture = service(desktopFixtures(), true, {API::modern, API::legacy});
    const CaptureResult main =
        isolated([&] { return capture->captureScreen(std::nullopt, Visualizer::none, Scale::native); });
    EXPECT_EQ(main.metadata.mode(), CaptureMode::screen);
    EXPECT_EQ(main.metadata.displayInfo()->index, 0);
    // 160 by 100 points at factor 2, which is also what a missing index selects: the first
    // display.
    EXPECT_EQ(pngSize(main), (platform::Size{320, 200}));
    const CaptureResult external =
        isolated([&] { return capture->captureScreen(1, Visualizer::none, Scale::native); });
    EXPECT_EQ(external.metadata.displayInfo()->index, 1);
    EXPECT_EQ(external.metadata.displayInfo()->name, "External");
    // A screen capture uses its own display's factor, here 1, so 200 by 120 points stay 200 by 120
    // pixels.
    EXPECT_EQ(external.metadata.size(), (platform::Size{200, 120}));
    EXPECT_EQ(failureOf([&] { capture->captureScreen(2); }),
              TovikError::invalidInput("displayIndex: Index 2 is out of range. Available displays: 0-1")
                  .localizedDescription());
    EXPECT_EQ(failureOf([&] { capture->captureScreen(-1); }),
              TovikError::invalidInput("displayIndex: Index -1 is out of range. Available displays: 0-1")
                  .localizedDescription());

    struct AreaCase {
        platform::Rect rect;
        Scale scale;
        platform::Size size;
    };
    // Sides are rounded to whole points, raised to at least 1 and only then scaled. 0.4 rounds to
    // 0 and becomes 1, 2.5 rounds away from zero to 3, and at factor 2 the last case gives 3 * 2 =
    // 6 by 1 * 2 = 2.
    const AreaCase areas[] = {
        {platform::Rect(3, 4, 0.4, 0.4), Scale::logical1x, {1, 1}},
        {platform::Rect(3, 4, 2.5, 2.5), Scale::logical1x, {3, 3}},
        {platform::Rect(3, 4, 2.5, 0.4), Scale::native, {6, 2}},
    };
    for (const AreaCase& area : areas) {
        const CaptureResult result =
            isolated([&] { return capture->captureArea(area.rect, Visualizer::none, area.scale); });
        EXPECT_EQ(result.metadata.mode(), CaptureMode::area);
        EXPECT_EQ(result.metadata.size(), area.size);
        EXPECT_EQ(pngSize(result), area.size);
        // The bounds are the rectangle as requested, not the rounded one and not the display's.
        EXPECT_EQ(result.metadata.displayInfo()->bounds, area.rect);
        EXPECT_EQ(result.metadata.displayInfo()->name, "Built-in");
    }
}

TEST_F(FixtureCaptureServiceTest, ImagesAreOneColourOrEmpty) {
    const platform::graphics::PixelColor colour{10, 20, 30, 255};
    const auto image = platform::graphics::decodePNG(Fixtures::makeImage(3, 2, colour));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 3);
    EXPECT_EQ(image->height(), 2);
    // Column 2 of row 1 is the last pixel of a 3 by 2 image, so this shows that the fill reaches
    // the end of the buffer and that the channel order survives encoding.
    EXPECT_EQ(image->pixel(2, 1), colour);
    // Each side is tried at 0 separately, as either one alone has to give an empty image.
    EXPECT_TRUE(Fixtures::makeImage(0, 2, colour).empty());
    EXPECT_TRUE(Fixtures::makeImage(2, 0, colour).empty());
}

TEST_F(FixtureCaptureServiceTest, ADeniedPermissionIsLoggedOncePerEvaluationAndRefusesTheCapture) {
    const auto denied = service(desktopFixtures(), false);
    EXPECT_EQ(failureOf([&] { denied->captureScreen(std::nullopt); }),
              TovikError::permissionDeniedScreenRecording().localizedDescription());
    // The refused capture asked for permission once, so there is one warning; the direct question
    // after it adds the second.
    EXPECT_EQ(testing::loggedMessages(*logging, protocols::LogLevel::warning).size(), 1U);
    EXPECT_FALSE(denied->hasScreenRecordingPermission());
    EXPECT_EQ(testing::loggedMessages(*logging, protocols::LogLevel::warning).size(), 2U);

    // A fresh logger, since the old one still holds two warnings. It has to be in place before the
    // next service is built.
    logging = std::make_shared<MockLoggingService>();
    const auto granted = service(desktopFixtures(), true);
    EXPECT_TRUE(granted->hasScreenRecordingPermission());
    isolated([&] { return granted->captureScreen(std::nullopt); });
    EXPECT_TRUE(testing::loggedMessages(*logging, protocols::LogLevel::warning).empty());
}

TEST_F(FixtureCaptureServiceTest, IsolatedCoordinationRefusesTheProcessOwnerClaimForItsOperationOnly) {
    using Gate = ScreenCaptureKitCaptureGate;
    // Declared outside so that the error caught inside the operation can be examined after the
    // bindings have ended.
    std::optional<ScreenCaptureKitOwnershipDiagnostic> refusal;
    isolated([&] {
        EXPECT_TRUE(platform::MainActor::isCurrent());
        const auto bound = Gate::coordinationOverride().get();
        // A failed ASSERT returns only from this lambda, not from the test; `refusal` then stays
        // empty and the check after the operation stops the test.
        ASSERT_TRUE(bound);
        EXPECT_EQ(bound->operationLockPath, coordination.path("operation.lock"));
        EXPECT_EQ(bound->coordinator->lockFilePath(), coordination.path("capture.lock"));
        try {
            // Calls the gate directly, without injecting an owner claim, so the refusing claim is
            // the one it meets. The refusal arrives as an ownership diagnostic and not as the
            // original lease error.
            Gate::captureImage({platform::sck::SCContentFilter::Kind::display, 1, {}, {}, 1}, {});
        } catch (const ScreenCaptureKitOwnershipDiagnostic& error) {
            refusal = error;
        }
    });
    ASSERT_TRUE(refusal);
    // The entry stage fits the check below that neither lock file was created.
    EXPECT_EQ(refusal->stage(), ScreenCaptureKitOwnershipDiagnostic::Stage::entry);
    EXPECT_EQ(refusal->kind(), ScreenCaptureKitOwnershipDiagnostic::Kind::invalidOwnerIdentity);
    EXPECT_EQ(refusal->operation(), "SCScreenshotManager.captureImage");
    EXPECT_NE(refusal->message().find("Synthetic capture must inject its owner claim"), std::string::npos)
        << refusal->message();
    // Nothing was opened for it, and the bindings ended with the operation.
    EXPECT_TRUE(std::filesystem::is_empty(coordination.path()));
    // Both overrides read as empty again, so later code outside the operation sees no trace of the
    // test's paths or its claim.
    EXPECT_FALSE(Gate::coordinationOverride().get());
    EXPECT_FALSE(Gate::processOwnerClaimOverride().get());

    // The value and the error of the operation come back unchanged.
    EXPECT_EQ(isolated([] { return 7; }), 7);
    EXPECT_EQ(failureOf([] { throw TovikError::invalidInput("x"); }),
              TovikError::invalidInput("x").localizedDescription());
}

} // namespace
} // namespace tovik::automation
