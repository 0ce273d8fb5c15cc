/*
 * Takes the screenshot of one window and describes it in capture metadata. captureWindowImage
 * retries createScreenshot, which gets a filter, a configuration and the expected pixel size from
 * windowCaptureResources and accepts an image of exactly that size. The metadata half works from
 * values gathered beforehand: windowMetadata combines the delivered image with a context holding
 * the window, display, scale plan and application record, and applicationInfo produces such a
 * record for a process. Nothing here changes the operator's own fields.
 */
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataCoordinator.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCaptureGate.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOperator.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCapturePlanner.hpp"
#include "TovikAutomationKit/AutomationVocabulary/RetryPolicy.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

// The braces fill the struct by position, so this list has to keep the order in which the struct
// declares its fields. A window without a title gets an empty string.
ScreenCaptureKitOperator::WindowMetadataIdentity
ScreenCaptureKitOperator::WindowMetadataIdentity::of(const platform::sck::SCWindow& window) {
    return {window.windowID,   window.title.value_or(""), window.frame,
            window.isOnScreen, window.windowLayer,        1.0,
            std::nullopt};
}

// The filter is made before the size because the size is worked out from the filter's content
// rectangle and pixel scale as well as the window's frame. The resulting width and height go both
// into the configuration and into the returned expected size, so what is requested and what
// createScreenshot checks cannot drift apart.
ScreenCaptureKitOperator::WindowCaptureResources
ScreenCaptureKitOperator::windowCaptureResources(const platform::sck::SCWindow& for_,
                                                 CaptureScalePreference scale, double targetScale) {
    platform::sck::SCStreamConfiguration configuration;
    configuration.captureResolution = platform::sck::SCStreamConfiguration::captureResolutionBest;
    configuration.showsCursor = false;
    configuration.ignoreShadowsSingleWindow = true;
    configuration.scalesToFit = true;
    configuration.includeChildWindows = false;
    platform::sck::SCContentFilter filter =
        platform::sck::backend()->makeDesktopIndependentWindowFilter(for_);
    const ScreenCapturePlanner::PixelSize pixels = ScreenCapturePlanner::desktopIndependentWindowPixelSize(
        filter.contentRect(), for_.frame, filter.pointPixelScale(), targetScale,
        scale == CaptureScalePreference::native);
    configuration.width = pixels.width;
    configuration.height = pixels.height;
    return {std::move(filter), configuration, pixels.width, pixels.height};
}

std::shared_ptr<const platform::graphics::Image>
ScreenCaptureKitOperator::createScreenshot(const platform::sck::SCWindow& of, CaptureScalePreference scale,
                                           double targetScale) const {
    const WindowCaptureResources resources = windowCaptureResources(of, scale, targetScale);
    auto image = ScreenCaptureKitCaptureGate::captureImage(resources.filter, resources.configuration);
    // Both sides must match to the pixel: for an expected 800x600, an image of 800x599 is refused.
    if (image->width() == resources.expectedWidth && image->height() == resources.expectedHeight)
        return image;
    // Throwing here, instead of returning the image, lets the retry handler around this call see a
    // wrong size as an error.
    throw windowSizeMismatch(*image, resources.expectedWidth, resources.expectedHeight);
}

TovikError ScreenCaptureKitOperator::windowSizeMismatch(const platform::graphics::Image& image,
                                                        std::int64_t expectedWidth,
                                                        std::int64_t expectedHeight) {
    using platform::text::describe;
    return TovikError::captureFailed("ScreenCaptureKit returned " + describe(image.width()) + "x" +
                                     describe(image.height()) + " for a " + describe(expectedWidth) + "x" +
                                     describe(expectedHeight) + " window capture");
}

// Each attempt goes through createScreenshot and so builds a new filter and configuration, while
// the window description and the scale plan stay those the caller passed in.
std::shared_ptr<const platform::graphics::Image>
ScreenCaptureKitOperator::captureWindowImage(const platform::sck::SCWindow& window,
                                             CaptureScalePreference scale, const ScalePlan& scalePlan) const {
    return RetryHandler::withRetry(
        RetryPolicy::standard(), [&] { return createScreenshot(window, scale, scalePlan.nativeScale); },
        sleeper_);
}

CaptureMetadata ScreenCaptureKitOperator::windowMetadata(const platform::graphics::Image& image,
                                                         const WindowMetadataContext& context) {
    // The size reported is that of the delivered image, not the planned one.
    const platform::Size pixels{static_cast<double>(image.width()), static_cast<double>(image.height())};
    ServiceWindowInfo window;
    window.windowID = context.window.windowID;
    window.title = context.window.title;
    window.bounds = context.window.bounds;
    window.alpha = context.window.alpha;
    window.layer = context.window.layer;
    window.isOnScreen = context.window.isOnScreen;
    window.sharingState = context.window.sharingState;
    // The context carries no main-window state, so being on screen decides this flag, and
    // isOffScreen is its opposite.
    window.isMainWindow = context.window.isOnScreen;
    window.isOffScreen = !context.window.isOnScreen;
    window.index = context.windowIndex;
    window.isMinimized = false;
    window.windowLevel = 0;
    window.isExcludedFromWindowsMenu = false;
    window.mutationIdentity = context.mutationIdentity;

    const DisplayInfo display{context.displayIndex, platform::text::describe(context.display.displayID),
                              context.display.bounds, context.scalePlan.outputScale};
    CaptureDiagnostics diagnostics = ScreenCaptureScaleResolver::diagnostics(context.scalePlan, pixels);
    diagnostics.windowPlanCacheStatus = context.windowPlanCacheStatus;
    diagnostics.windowPlanCacheGeneration = context.windowPlanCacheGeneration;

    // Proofs in the context win, and an empty list there still counts as present, because the
    // optional is tested and not its contents. Otherwise the application's proofs are passed
    // through selecting with this capture's mutation identity: three of them give three, in the
    // same order. If neither side has proofs, the field stays empty.
    std::optional<std::vector<SelectorResolutionProof>> proofs = context.selectorResolutionProofs;
    if (!proofs && context.applicationInfo && context.applicationInfo->selectorResolutionProofs) {
        proofs.emplace();
        for (const SelectorResolutionProof& proof : *context.applicationInfo->selectorResolutionProofs) {
            proofs->push_back(proof.selecting(context.mutationIdentity));
        }
    }
    // The clock is read here, so the timestamp marks when the metadata was put together, after the
    // image was delivered.
    return CaptureMetadata(pixels, context.mode, std::nullopt, context.applicationInfo, std::move(window),
                           display, platform::WallClock::system()->now(), std::move(diagnostics),
                           std::nullopt, std::move(proofs));
}

// Guards the record with two reads of the process start identity, one before anything is gathered
// and one after, so that a process number reused in between yields nothing instead of a mixed
// record. Without a given identity both checks are skipped and the process number alone decides.
std::optional<ServiceApplicationInfo>
ScreenCaptureKitOperator::applicationInfo(std::optional<std::int32_t> for_,
                                          std::optional<std::uint64_t> processStartIdentity,
                                          std::int64_t windowCount, const std::optional<std::string>& ownerName) {
    if (!for_)
        return std::nullopt;
    const std::int32_t pid = *for_;
    if (processStartIdentity &&
        (pid <= 0 || SystemIdentityResolver::processStartIdentity(pid) != processStartIdentity)) {
        return std::nullopt;
    }
    const auto running = platform::workspace::backend()->runningApplication(pid);
    if (!running || running->processIdentifier() != pid)
        return std::nullopt;
    ServiceApplicationInfo record;
    record.processIdentifier = pid;
    record.processStartIdentity = processStartIdentity;
    // What the owner says of itself comes from one bounded metadata read, never from the owner on
    // this thread; one that does not answer in time is named as the window server names it.
    if (const auto metadata = DetachedApplicationMetadataCoordinator::answered(pid)) {
        record.bundleIdentifier = metadata->bundleIdentifier;
        // The name falls back in steps: metadata with no name but the identifier
        // com.example.editor gives com.example.editor, and metadata with neither gives Unknown.
        // ownerName is not consulted once the metadata has answered.
        record.name = metadata->name.value_or(metadata->bundleIdentifier.value_or("Unknown"));
        record.bundlePath = metadata->bundlePath;
        record.isHidden = metadata->isHidden;
    } else {
        // An empty ownerName is treated like a missing one.
        record.name = ownerName && !ownerName->empty() ? *ownerName : "Unknown";
    }
    // The workspace says which application is frontmost; the owner is not asked.
    const auto frontmost = platform::workspace::backend()->frontmostApplication();
    // With no frontmost application the record is marked inactive.
    record.isActive = frontmost && frontmost->processIdentifier() == pid;
    record.windowCount = windowCount;
    // The generation is read again: a process replaced meanwhile is not this application.
    if (processStartIdentity && SystemIdentityResolver::processStartIdentity(pid) != processStartIdentity) {
        return std::nullopt;
    }
    return record;
}

std::optional<WindowMutationIdentity>
ScreenCaptureKitOperator::validatedMutationIdentity(const WindowMutationSnapshot& snapshot) {
    return SystemIdentityResolver::windowMutationIdentity(snapshot);
}

} // namespace tovik::automation
