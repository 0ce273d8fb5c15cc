/*
 * Answers screen captures from a desktop described in memory. A service from makeTestService
 * resolves an identifier to an application through the fixtures' index, an engine then looks up
 * that application's windows by process identifier, and the geometry times a scale gives the size
 * of a one-colour PNG. Window identifiers are not stored: they are computed from titles whenever
 * they are needed. The resolver and each engine hold their own copy of the fixtures, so they share
 * no state. Separately, runWithIsolatedCaptureCoordination points the capture gate at other lock
 * paths and a refusing owner claim while a body runs.
 */
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureService+TestFixtures.hpp"

#include <cmath>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MockVisualizationClient.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/LeaseError.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCaptureGate.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoOpCaptureFrameSource.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using Fixtures = ScreenCaptureService::TestFixtures;
using platform::graphics::PixelColor;

// The platform's semantic system colours, as the fixture images are painted.
constexpr PixelColor kFixtureSystemBlue{0, 122, 255, 255};
// Each kind of capture has its own colour (blue for screens, green for windows, gray for areas),
// so a pixel of the image tells which method painted it.
constexpr PixelColor kFixtureSystemGreen{52, 199, 89, 255};
constexpr PixelColor kFixtureSystemGray{142, 142, 147, 255};

// FNV-1a over the title's UTF-8 bytes: the same title gives the same identifier in every process,
// and identifiers spread over all 64 bits.
std::int64_t fixtureWindowIdentifier(const std::string& title) {
    // An empty title keeps this start value as its hash. Two windows with the same title share one
    // identifier.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char byte : title) {
        // Without the cast, bytes from 0x80 up would be sign-extended where char is signed, and a
        // non-ASCII title would hash differently from platform to platform.
        hash ^= static_cast<unsigned char>(byte);
        // Unsigned arithmetic wraps modulo 2^64, which the hash relies on; in a signed type the
        // overflow would be undefined.
        hash *= 1099511628211ULL;
    }
    // A hash of 2^63 or more comes out negative, so a negative identifier is a normal value here
    // and not a sign of a missing window.
    return static_cast<std::int64_t>(hash);
}

// A pixel count of the fixture geometry, truncated toward zero; an unusable value (beyond what
// callers promise) gives 0 and so an empty image.
std::int64_t fixturePixels(double value) {
    return platform::truncatingInteger<std::int64_t>(value).value_or(0);
}

// Native means the first display's factor wherever the window or area lies: with displays at 2 and
// 1, a window on the second one is still scaled by 2. captureScreen does not use this, since it
// knows which display it captures.
double fixtureScale(const Fixtures& fixtures, CaptureScalePreference scale) {
    switch (scale) {
    case CaptureScalePreference::native:
        return fixtures.displays().front().scaleFactor;
    case CaptureScalePreference::logical1x:
        return 1.0;
    }
    return 1.0;
}

// Title, bounds, identifier and index vary; the other values describe a plain visible window. Each
// record claims to be the main window, even when an application has several.
ServiceWindowInfo fixtureWindowRecord(const Fixtures::Window& window, std::int64_t windowID,
                                      std::int64_t index) {
    ServiceWindowInfo record;
    record.windowID = windowID;
    record.title = window.title;
    record.bounds = window.bounds;
    record.isMinimized = false;
    record.isMainWindow = true;
    record.windowLevel = 0;
    record.alpha = 1.0;
    record.index = index;
    record.isOffScreen = false;
    record.layer = 0;
    record.isOnScreen = true;
    record.isExcludedFromWindowsMenu = false;
    return record;
}

// One engine of both kinds over the fixtures: whichever engine the service tries answers alike.
class FixtureCaptureOperator final : public ModernScreenCaptureOperating,
                                     public LegacyScreenCaptureOperating {
public:
    explicit FixtureCaptureOperator(Fixtures fixtures) : fixtures_(std::move(fixtures)) {}

    // Scales by the factor of the display it captures. The unnamed arguments have no effect on the
    // result.
    CaptureResult captureScreen(std::optional<std::int64_t> displayIndex, const std::string&,
                                CaptureVisualizerMode, CaptureScalePreference scale) override {
        return platform::MainActor::run([&] {
            const Fixtures::Display& display = fixtures_.display(displayIndex);
            const double s = scale == CaptureScalePreference::native ? display.scaleFactor : 1.0;
            const double w = display.bounds.size.width * s;
            const double h = display.bounds.size.height * s;
            // The image size is truncated to whole pixels while the metadata keeps the exact
            // product: a display 10.5 points wide at scale 1 gives a 10-pixel image and a reported
            // width of 10.5.
            return result(Fixtures::makeImage(fixturePixels(w), fixturePixels(h), kFixtureSystemBlue),
                          platform::Size{w, h}, CaptureMode::screen, std::nullopt, std::nullopt,
                          DisplayInfo{displayIndex.value_or(0), display.name, display.bounds, s});
        });
    }

    // The index counts within this application's windows in fixture order, and the first window is
    // taken when none is given.
    CaptureResult captureWindow(const ServiceApplicationInfo& app, std::optional<std::int64_t> windowIndex,
                                const std::string&, CaptureVisualizerMode,
                                CaptureScalePreference scale) override {
        return platform::MainActor::run([&] {
            // This is a copy, and `window` below refers into it, so it has to live until
            // windowResult has returned.
            const std::vector<Fixtures::Window> windows = fixtures_.windows(app);
            // Has to come before the range check, which with a count of 0 would report the range
            // as "0--1".
            if (windows.empty())
                throw TovikError::windowNotFound();
            const std::int64_t count = static_cast<std::int64_t>(windows.size());
            const std::int64_t index = windowIndex.value_or(0);
            // Checked while still signed, because -1 cast to std::size_t would become a huge
            // index.
            if (index < 0 || index >= count) {
                throw TovikError::invalidInput("windowIndex: Index " + std::to_string(index) +
                                               " is out of range. Available windows: 0-" +
                                               std::to_string(count - 1));
            }
            const Fixtures::Window& window = windows[static_cast<std::size_t>(index)];
            return windowResult(app, window, fixtureWindowIdentifier(window.title), index, scale);
        });
    }

    // Hashes the titles again until one matches, as there is no map from identifiers to windows.
    // The result reports index 0 whatever the window's real position in its application.
    CaptureResult captureWindow(std::uint32_t windowID, const std::string&, CaptureVisualizerMode,
                                CaptureScalePreference scale) override {
        return platform::MainActor::run([&] {
            // The map runs in ascending process identifier, then windows in list order, so of two
            // windows with equal titles the one in the lowest process is found.
            for (const auto& [pid, windows] : fixtures_.windowsByPID()) {
                for (const Fixtures::Window& window : windows) {
                    // Compared in 64 bits: an identifier beyond 32 bits names no window-server id.
                    if (fixtureWindowIdentifier(window.title) == static_cast<std::int64_t>(windowID))
                        return windowResult(window.application, window, windowID, 0, scale);
                }
            }
            throw TovikError::windowNotFound("window_id " + std::to_string(windowID));
        });
    }

    CaptureResult captureArea(const platform::Rect& rect, const std::string&,
                              CaptureScalePreference scale) override {
        return platform::MainActor::run([&] {
            // Rounds to whole points, at least one, before scaling: 2.5 by 0.4 points become 3 by
            // 1, and at scale 2 that is 6 by 2 pixels. Scaling first would give a width of 5.
            const double w = std::max(std::round(rect.size.width), 1.0);
            const double h = std::max(std::round(rect.size.height), 1.0);
            const double s = fixtureScale(fixtures_, scale);
            const Fixtures::Display& first = fixtures_.displays().front();
            // The display info carries the requested rectangle as its bounds, unrounded, together
            // with the first display's name, even for an area that lies on another display.
            return result(Fixtures::makeImage(fixturePixels(w * s), fixturePixels(h * s), kFixtureSystemGray),
                          platform::Size{w * s, h * s}, CaptureMode::area, std::nullopt, std::nullopt,
                          DisplayInfo{0, first.name, rect, s});
        });
    }

private:
    // Common end of both window lookups, so a window found by index and one found by identifier
    // get their size, scale and metadata in the same way.
    CaptureResult windowResult(const ServiceApplicationInfo& app, const Fixtures::Window& window,
                               std::int64_t windowID, std::int64_t index,
                               CaptureScalePreference scale) const {
        const double s = fixtureScale(fixtures_, scale);
        const double w = window.bounds.size.width * s;
        const double h = window.bounds.size.height * s;
        const Fixtures::Display& first = fixtures_.displays().front();
        // The metadata names the window's (absent) mutation identity in the application's proofs.
        return result(Fixtures::makeImage(fixturePixels(w), fixturePixels(h), kFixtureSystemGreen),
                      platform::Size{w, h}, CaptureMode::window, app,
                      fixtureWindowRecord(window, windowID, index),
                      DisplayInfo{0, first.name, first.bounds, s});
    }

    // Takes its larger arguments by value so that they can be moved into the result. The clock is
    // read on each call, so equal captures can still differ in their time.
    static CaptureResult result(platform::Bytes image, platform::Size size, CaptureMode mode,
                                std::optional<ServiceApplicationInfo> application,
                                std::optional<ServiceWindowInfo> window, DisplayInfo display) {
        return CaptureResult{std::move(image), std::nullopt,
                             CaptureMetadata(size, mode, std::nullopt, std::move(application),
                                             std::move(window), std::move(display),
                                             platform::WallClock::system()->now()),
                             std::nullopt};
    }

    Fixtures fixtures_;
};

// Gives one fixed answer to each permission question, whatever probe policy is asked for.
class FixturePermissionEvaluator final : public ScreenRecordingPermissionEvaluating {
public:
    explicit FixturePermissionEvaluator(bool granted) : granted_(granted) {}

    using ScreenRecordingPermissionEvaluating::hasPermission;
    // An overload declared here hides the base class's other hasPermission overloads; the
    // using-declaration above keeps them callable.
    bool hasPermission(const CategoryLogger& logger, ScreenRecordingPermissionProbePolicy) override {
        return answer(logger);
    }
    bool evaluatePermission(const CategoryLogger& logger, ScreenRecordingPermissionProbePolicy) override {
        return answer(logger);
    }

private:
    // Logs one warning for each refused call and nothing when permission is granted, so the number
    // of warnings equals the number of refused evaluations.
    bool answer(const CategoryLogger& logger) const {
        return platform::MainActor::run([&] {
            if (!granted_)
                logger.warning("Fixture capture backend denies screen-capture permission");
            return granted_;
        });
    }

    bool granted_;
};

// Turns the fixtures' empty lookups into TovikError::appNotFound. The error carries the identifier
// as the caller spelled it, not the lower-cased key.
class FixtureApplicationResolver final : public ApplicationResolving {
public:
    explicit FixtureApplicationResolver(Fixtures fixtures) : fixtures_(std::move(fixtures)) {}

    ServiceApplicationInfo findApplication(const std::string& identifier) override {
        if (auto found = fixtures_.application(identifier))
            return *std::move(found);
        throw TovikError::appNotFound(identifier);
    }
    ServiceApplicationInfo frontmostApplication() override {
        if (const auto& frontmost = fixtures_.frontmostApplication())
            return *frontmost;
        // Reached only when the fixtures have no windows and were given no frontmost application.
        throw TovikError::appNotFound("frontmost");
    }

private:
    Fixtures fixtures_;
};

} // namespace

// Sorts the flat window list into the two maps once; no method changes them afterwards.
ScreenCaptureService::TestFixtures::TestFixtures(std::vector<Display> displays,
                                                 const std::vector<Window>& windows,
                                                 std::optional<ServiceApplicationInfo> frontmostApplication)
    : displays_(std::move(displays)), frontmostApplication_(std::move(frontmostApplication)) {
    // display() and the scale lookup call front() on this list without checking, which is
    // undefined on an empty vector.
    PLATFORM_PRECONDITION(!displays_.empty(), "test fixtures need at least one display");
    for (const Window& window : windows) {
        // Appending keeps the list order that a window index counts in: windows of one process at
        // list places 0 and 2 get indexes 0 and 1.
        windowsByPID_[window.application.processIdentifier].push_back(window);
        const ServiceApplicationInfo& app = window.application;
        // The key has to be lower-cased because application() lower-cases what it looks up; an
        // entry stored as "Preview" could not be found.
        applicationsByIdentifier_.insert_or_assign(platform::text::lowercased(app.name), app);
        // An application without a bundle identifier adds no key here, so it leaves the bundle
        // entry of an earlier application with the same name in place.
        if (app.bundleIdentifier)
            applicationsByIdentifier_.insert_or_assign(platform::text::lowercased(*app.bundleIdentifier),
                                                       app);
        applicationsByIdentifier_.insert_or_assign("pid:" + std::to_string(app.processIdentifier), app);
    }
    // A frontmost application given by the caller is kept but not indexed, so it cannot be found
    // by name unless it also owns a window.
    if (!frontmostApplication_ && !windows.empty())
        frontmostApplication_ = windows.front().application;
}

// The reference points into this object's list and is valid only as long as the fixtures are.
const ScreenCaptureService::TestFixtures::Display&
ScreenCaptureService::TestFixtures::display(std::optional<std::int64_t> index) const {
    if (!index)
        return displays_.front();
    const std::int64_t count = static_cast<std::int64_t>(displays_.size());
    if (*index < 0 || *index >= count) {
        throw TovikError::invalidInput("displayIndex: Index " + std::to_string(*index) +
                                       " is out of range. Available displays: 0-" +
                                       std::to_string(count - 1));
    }
    return displays_[static_cast<std::size_t>(*index)];
}

std::vector<ScreenCaptureService::TestFixtures::Window>
ScreenCaptureService::TestFixtures::windows(const ServiceApplicationInfo& application) const {
    // Only the process identifier is compared; a differing name or bundle does not matter. An
    // unknown process gives an empty list.
    const auto found = windowsByPID_.find(application.processIdentifier);
    return found == windowsByPID_.end() ? std::vector<Window>{} : found->second;
}

std::optional<ServiceApplicationInfo>
ScreenCaptureService::TestFixtures::application(const std::string& identifier) const {
    const auto found = applicationsByIdentifier_.find(platform::text::lowercased(identifier));
    if (found == applicationsByIdentifier_.end())
        return std::nullopt;
    return found->second;
}

platform::Bytes ScreenCaptureService::TestFixtures::makeImage(std::int64_t width, std::int64_t height,
                                                              platform::graphics::PixelColor color) {
    // Also catches the 0 that fixturePixels gives for an unusable size.
    if (width <= 0 || height <= 0)
        return {};
    // Both products are checked for overflow, so a huge size ends as an empty image and not as a
    // buffer that is too small.
    const auto bytesPerRow = platform::checkedMultiply<std::int64_t>(width, 4);
    const auto byteCount =
        bytesPerRow ? platform::checkedMultiply<std::int64_t>(*bytesPerRow, height) : std::nullopt;
    if (!byteCount)
        return {};
    try {
        platform::Bytes pixels(static_cast<std::size_t>(*byteCount));
        // The length is a multiple of 4, so offset + 3 stays inside the buffer: 3 by 2 pixels give
        // rows of 12 bytes and 24 in all, and the last pixel starts at 20.
        for (std::size_t offset = 0; offset < pixels.size(); offset += 4) {
            pixels[offset] = color.red;
            pixels[offset + 1] = color.green;
            pixels[offset + 2] = color.blue;
            pixels[offset + 3] = color.alpha;
        }
        // The alpha position named here has to match the byte order written above. Colours are
        // stored as given, so a translucent one has to arrive with its channels already multiplied
        // by alpha.
        const auto image = platform::graphics::Image::make(
            width, height, platform::graphics::ImageAlphaInfo::premultipliedLast, *bytesPerRow,
            std::move(pixels));
        return platform::graphics::encodePNG(*image);
    } catch (const std::bad_alloc&) {
        // A size that passes the overflow checks can still be more than memory holds; it too gives
        // an empty image.
        return {};
    } catch (const platform::Error&) {
        return {};
    }
}

// Wires the fixtures into the service's dependencies. `apis` names the engines for the fallback
// runner, and since one class serves as both kinds, the choice does not change the image.
std::shared_ptr<ScreenCaptureService>
ScreenCaptureService::makeTestService(const TestFixtures& fixtures, bool permissionGranted,
                                      std::vector<ScreenCaptureAPI> apis,
                                      std::shared_ptr<LoggingServiceProtocol> loggingService) {
    PLATFORM_PRECONDITION(!apis.empty(), "a test service needs at least one engine");
    Dependencies dependencies{
        std::make_shared<MockVisualizationClient>(),
        std::make_shared<FixturePermissionEvaluator>(permissionGranted),
        ScreenCaptureFallbackRunner(std::move(apis)),
        std::make_shared<FixtureApplicationResolver>(fixtures),
        [](const CategoryLogger&) -> std::shared_ptr<CaptureFrameSource> {
            return std::make_shared<NoOpCaptureFrameSource>();
        },
        [fixtures](const CategoryLogger&, const std::shared_ptr<AutomationFeedbackClient>&)
            -> std::shared_ptr<ModernScreenCaptureOperating> {
            // The factory has its own copy of the fixtures, so it can run after the caller's
            // object is gone.
            return std::make_shared<FixtureCaptureOperator>(fixtures);
        },
        [fixtures](const CategoryLogger&) -> std::shared_ptr<LegacyScreenCaptureOperating> {
            return std::make_shared<FixtureCaptureOperator>(fixtures);
        },
        []() -> std::optional<bool> { return false; },
    };
    return std::make_shared<ScreenCaptureService>(std::move(loggingService), std::move(dependencies));
}

void ScreenCaptureService::runWithIsolatedCaptureCoordination(const std::string& directory,
                                                              const std::function<void()>& body) {
    platform::MainActor::run([&] {
        // Only paths: the gate and the coordinator open their files when they first need them.
        const std::string base = directory.empty() || directory.back() == '/' ? directory : directory + "/";
        // The slash is added only when missing: "/tmp/x" and "/tmp/x/" both give
        // "/tmp/x/operation.lock". An empty directory gives names relative to the working
        // directory.
        ScreenCaptureKitCaptureGate::Coordination coordination{
            base + "operation.lock", ScreenCaptureKitOperationCoordinator::make(base + "capture.lock")};
        // Stands in for the process's owner claim and throws when called, so a body that reaches
        // it without injecting its own claim fails and does not claim ownership for the process.
        ScreenCaptureKitCaptureGate::OwnerClaim refusedClaim =
            []() -> ScreenCaptureKitCaptureGate::OwnerReceipt {
            return platform::MainActor::run([]() -> ScreenCaptureKitCaptureGate::OwnerReceipt {
                throw LeaseError::invalidOwnerIdentity("Synthetic capture must inject its owner claim");
            });
        };
        // The bindings are nested so that the body runs with both in force; they last only as long
        // as the body.
        ScreenCaptureKitCaptureGate::coordinationOverride().withValue(std::move(coordination), [&] {
            ScreenCaptureKitCaptureGate::processOwnerClaimOverride().withValue(std::move(refusedClaim), body);
        });
    });
}

} // namespace tovik::automation
