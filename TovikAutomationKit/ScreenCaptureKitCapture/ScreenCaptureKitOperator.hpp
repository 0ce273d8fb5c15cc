#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/ScreenCaptureKitBackend.hpp"
#include "Platform/Graphics/Image.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SelectorResolutionProof.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AutomationFeedbackClient.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CategoryLogger.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureDisplayTopology.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitWindowPlanCache.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureWindowPlanReceipt.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureWindowPlanValidation.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureWindowPlanCacheStatus.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ModernScreenCaptureOperating.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureScaleResolver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/RetryHandler.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureFrameRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureFrameSource.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

// The ScreenCaptureKit capture engine: a whole display, an area on one display, a window of an
// application or one exact window by its number, each answered as PNG with capture metadata.
// Displays and areas come through the frame source; windows through desktop-independent window
// filters. An exact-window capture is answered only when the window (owner generation, bounds,
// layer, alpha, on-screen and sharing state), the display topology and the scale are proven
// unchanged before and after its screenshot; its plan is kept for 2 s for the next capture of the
// same window at the same scale.
//
// Main-domain object without locks: every capture enters the main domain and suspends while
// ScreenCaptureKit works, which it reaches only through the capture gate (each call owned, bounded
// and serialised). The only changing state is the plan cache and the plan generation counter.
class ScreenCaptureKitOperator final : public ModernScreenCaptureOperating {
public:
    using Clock = std::shared_ptr<const ElementDetectionClock>;
    using ScalePlan = ScreenCaptureScaleResolver::Plan;

    // The window as a capture saw it.
    struct WindowMetadataIdentity {
        std::uint32_t windowID = 0;
        std::string title;
        platform::Rect bounds; // global points
        bool isOnScreen = false;
        std::int64_t layer = 0;
        double alpha = 1;
        std::optional<WindowSharingState> sharingState;

        // ScreenCaptureKit reports neither alpha nor sharing state: 1 and none.
        static WindowMetadataIdentity of(const platform::sck::SCWindow& window);
    };

    struct DisplayMetadataIdentity {
        std::uint32_t displayID = 0;
        platform::Rect bounds; // global points
    };

    // Everything a window capture hands to its metadata.
    struct WindowMetadataContext {
        CaptureMode mode = CaptureMode::window;
        std::optional<ServiceApplicationInfo> applicationInfo;
        WindowMetadataIdentity window;
        // Among the owner's windows, as the capture path counted them.
        std::int64_t windowIndex = 0;
        DisplayMetadataIdentity display;
        std::int64_t displayIndex = 0;
        ScalePlan scalePlan;
        std::optional<WindowMutationIdentity> mutationIdentity;
        std::optional<std::vector<SelectorResolutionProof>> selectorResolutionProofs;
        // Only on the exact-window plan path.
        std::optional<CaptureWindowPlanCacheStatus> windowPlanCacheStatus;
        std::optional<std::uint64_t> windowPlanCacheGeneration;
    };

    struct ExactWindowCaptureOutput {
        std::shared_ptr<const platform::graphics::Image> image;
        WindowMetadataContext metadataContext;
    };

    // A window screenshot's filter and configuration and the pixel size it must deliver.
    struct WindowCaptureResources {
        platform::sck::SCContentFilter filter;
        platform::sck::SCStreamConfiguration configuration;
        std::int64_t expectedWidth = 0;
        std::int64_t expectedHeight = 0;
    };

    // The display a window is captured on; `isMapped` false for a fallback display.
    struct DisplayForWindow {
        platform::sck::SCDisplay display;
        bool isMapped = false;
    };

    using WindowMutationSnapshot = SystemIdentityResolver::WindowMutationSnapshot;
    struct ExactWindowCapturePlan;
    using PlanCache = ScreenCaptureKitWindowPlanCache<std::shared_ptr<const ExactWindowCapturePlan>>;

    // One exact window's screenshot prepared at one scale preference, with the evidence it was
    // built on. Plans are told apart by identity.
    struct ExactWindowCapturePlan {
        PlanCache::Key key;
        platform::sck::SCContentFilter filter;
        platform::sck::SCStreamConfiguration configuration;
        std::int64_t expectedWidth = 0;
        std::int64_t expectedHeight = 0;
        std::uint32_t displayID = 0;
        ScalePlan scalePlan;
        ScreenCaptureWindowPlanReceipt receipt;
        ScreenCaptureDisplayTopology topology;
        std::uint64_t generation = 0;
    };
    using PlanHandle = std::shared_ptr<const ExactWindowCapturePlan>;

    // `clock` is the plan cache's; `sleeper` waits between window screenshot attempts.
    ScreenCaptureKitOperator(CategoryLogger logger, std::shared_ptr<AutomationFeedbackClient> feedbackClient,
                             std::shared_ptr<CaptureFrameSource> frameSource,
                             Clock clock = ElementDetectionClock::continuous(),
                             RetrySleeper sleeper = RetryHandler::taskSleeper());

    const CategoryLogger& logger() const { return logger_; }
    const std::shared_ptr<AutomationFeedbackClient>& feedbackClient() const { return feedbackClient_; }
    const std::shared_ptr<CaptureFrameSource>& frameSource() const { return frameSource_; }
    const std::shared_ptr<PlanCache>& exactWindowPlanCache() const { return exactWindowPlanCache_; }
    std::uint64_t nextExactWindowPlanGeneration() const { return nextExactWindowPlanGeneration_; }

    // The engine's four captures.
    CaptureResult captureScreen(std::optional<std::int64_t> displayIndex, const std::string& correlationId,
                                CaptureVisualizerMode visualizerMode, CaptureScalePreference scale) override;
    CaptureResult captureWindow(const ServiceApplicationInfo& app, std::optional<std::int64_t> windowIndex,
                                const std::string& correlationId, CaptureVisualizerMode visualizerMode,
                                CaptureScalePreference scale) override;
    CaptureResult captureWindow(std::uint32_t windowID, const std::string& correlationId,
                                CaptureVisualizerMode visualizerMode, CaptureScalePreference scale) override;
    CaptureResult captureArea(const platform::Rect& rect, const std::string& correlationId,
                              CaptureScalePreference scale) override;

    // Displays and areas.
    CaptureResult captureScreenImpl(std::optional<std::int64_t> displayIndex,
                                    const std::string& correlationId, CaptureVisualizerMode visualizerMode,
                                    CaptureScalePreference scale);
    CaptureResult captureAreaImpl(const platform::Rect& rect, const std::string& correlationId,
                                  CaptureScalePreference scale);
    CaptureFrameSource::Frame captureDisplayFrame(const CaptureFrameRequest& request);

    // Support of the window captures.
    static std::string windowIndexError(std::int64_t requestedIndex, std::int64_t totalWindows);
    static std::optional<DisplayForWindow>
    resolveDisplayForWindow(const platform::sck::SCWindow& window,
                            const std::vector<platform::sck::SCDisplay>& displays);
    static ScalePlan scalePlan(const platform::sck::SCDisplay& for_, CaptureScalePreference preference);
    static ScalePlan scalePlan(const ScreenCaptureDisplayTopology::Display& for_,
                               CaptureScalePreference preference);

    // Window capture primitives.
    static WindowCaptureResources windowCaptureResources(const platform::sck::SCWindow& for_,
                                                         CaptureScalePreference scale, double targetScale);
    // One screenshot of exactly the planned size; TovikError::captureFailed otherwise.
    std::shared_ptr<const platform::graphics::Image> createScreenshot(const platform::sck::SCWindow& of,
                                                                      CaptureScalePreference scale,
                                                                      double targetScale) const;
    // `createScreenshot` under the standard retry policy.
    std::shared_ptr<const platform::graphics::Image> captureWindowImage(const platform::sck::SCWindow& window,
                                                                        CaptureScalePreference scale,
                                                                        const ScalePlan& scalePlan) const;
    static CaptureMetadata windowMetadata(const platform::graphics::Image& image,
                                          const WindowMetadataContext& context);
    // The running application of exactly this process generation (when one is given), from one
    // bounded metadata read; an owner that does not answer in time is named `ownerName` (as the
    // window server names it), "Unknown" without one, with nothing it would have said of itself.
    static std::optional<ServiceApplicationInfo>
    applicationInfo(std::optional<std::int32_t> for_, std::optional<std::uint64_t> processStartIdentity,
                    std::int64_t windowCount, const std::optional<std::string>& ownerName = std::nullopt);
    static std::optional<WindowMutationIdentity>
    validatedMutationIdentity(const WindowMutationSnapshot& snapshot);

    // The exact-window plan and its executor.
    ExactWindowCaptureOutput captureExactWindow(std::uint32_t windowID, CaptureScalePreference scale,
                                                const std::string& correlationId);
    PlanHandle buildExactWindowPlan(const PlanCache::Key& key, CaptureScalePreference scale,
                                    const std::string& correlationId);
    ScreenCaptureWindowPlanValidation::Result validation(const ExactWindowCapturePlan& of) const;
    static bool matches(const platform::sck::SCWindow& window, const ScreenCaptureWindowPlanReceipt& receipt);
    ExactWindowCaptureOutput exactWindowCaptureOutput(std::shared_ptr<const platform::graphics::Image> image,
                                                      const ExactWindowCapturePlan& plan,
                                                      CaptureWindowPlanCacheStatus cacheStatus) const;

    // Application-window and fresh exact-window capture.
    CaptureResult captureWindowImpl(const ServiceApplicationInfo& app,
                                    std::optional<std::int64_t> windowIndex, const std::string& correlationId,
                                    CaptureVisualizerMode visualizerMode, CaptureScalePreference scale);
    std::int64_t resolveWindowIndex(std::optional<std::int64_t> requestedIndex,
                                    const std::vector<platform::sck::SCWindow>& windows,
                                    const std::string& appName, const std::string& correlationId) const;
    static std::optional<std::int64_t>
    firstRenderableWindowIndex(const std::vector<platform::sck::SCWindow>& in);
    static std::optional<ServiceWindowInfo> makeFilteringInfo(const platform::sck::SCWindow& from,
                                                              std::int64_t index);
    static std::optional<std::vector<SelectorResolutionProof>>
    selectorResolutionProofs(const ServiceApplicationInfo& app,
                             const std::vector<platform::sck::SCWindow>& windows, std::int64_t selectedIndex,
                             std::optional<std::int64_t> requestedIndex,
                             const std::optional<WindowMutationIdentity>& mutationIdentity);
    CaptureResult captureExactWindowFresh(std::uint32_t windowID, const std::string& correlationId,
                                          CaptureVisualizerMode visualizerMode, CaptureScalePreference scale);

private:
    // "ScreenCaptureKit returned <w>x<h> for a <W>x<H> window capture", the delivered size first.
    static TovikError windowSizeMismatch(const platform::graphics::Image& image, std::int64_t expectedWidth,
                                         std::int64_t expectedHeight);
    // The feedback after a capture over `frame`.
    void showFeedback(CaptureVisualizerMode visualizerMode, const platform::Rect& frame) const;
    // Removes the cache's entry for the plan's key when it holds this very plan.
    void evict(const PlanHandle& plan);

    CategoryLogger logger_;
    std::shared_ptr<AutomationFeedbackClient> feedbackClient_;
    std::shared_ptr<CaptureFrameSource> frameSource_;
    std::shared_ptr<PlanCache> exactWindowPlanCache_;
    std::uint64_t nextExactWindowPlanGeneration_ = 1;
    Clock clock_;
    RetrySleeper sleeper_;
};

} // namespace tovik::automation
