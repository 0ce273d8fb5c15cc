#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/Value.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowObservationCapability.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetachedAXWindowEnumerationResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowListData.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UnifiedToolOutput.hpp"

namespace tovik::automation {

class ApplicationService;
class AXObservationWorkerPool;
class ScreenService;
class SpaceManagementService;

// One window listing's inventory work: the window server's list as the verified inventory,
// enriched from accessibility read on a detached lane, or accessibility alone without the
// screen-recording grant. Every window it reports is pinned to the process generation. Runs in
// the main domain, once; only the accessibility read leaves it.
class WindowEnumerationContext {
public:
    // The application's window-list windows, in list order, and the rows of the process that
    // were dropped because their identity could not be confirmed.
    struct CGSnapshot {
        std::vector<ServiceWindowInfo> windows;
        std::int64_t omittedOwnerRowCount = 0;
        friend bool operator==(const CGSnapshot&, const CGSnapshot&) = default;
    };
    using CGSnapshotProvider = std::function<std::optional<CGSnapshot>()>;
    using ApplicationRunningProvider = std::function<bool()>;
    using AXEnumerator = std::function<DetachedAXWindowEnumerationResult(const ApplicationProcessIdentity&, double)>;

    // The detached enumeration of at most 100 windows on `pool`'s lane of the generation, under a
    // hard deadline read on `clock`.
    static AXEnumerator detachedAXEnumerator(AXObservationWorkerPool& pool,
                                             std::shared_ptr<const ElementDetectionClock> clock);

    // `service` is not owned and must outlive the context. An empty enumerator runs the detached
    // enumeration on the process-wide lanes and the continuous clock.
    WindowEnumerationContext(const ApplicationService& service, ServiceApplicationInfo app, platform::Date startTime,
                             float axTimeout, bool hasScreenRecording, platform::log::Logger logger,
                             ApplicationProcessIdentity processIdentity, CGSnapshotProvider cgSnapshotProvider = {},
                             ApplicationRunningProvider applicationRunningProvider = {}, AXEnumerator axEnumerator = {});

    // Fails with TovikError::snapshotStale when the generation changed, with CancellationError,
    // or with an error of the enumerator other than its time-out.
    UnifiedToolOutput<ServiceWindowListData> run() const;

    // One accessibility window as the listing read it.
    struct AXWindowDescriptor {
        std::optional<std::int64_t> windowID;
        std::string title;
        std::optional<platform::Rect> bounds;
        // The record built from accessibility alone, for a titled window outside the window-list
        // inventory that could be pinned.
        std::optional<ServiceWindowInfo> standaloneInfo;
        bool isMainWindow = false;
        std::optional<bool> isKeyWindow;
        std::optional<bool> isFrontmost;
        std::optional<std::string> subrole;
        std::optional<bool> isMinimized;
        std::optional<WindowMutationIdentity> mutationIdentity;

        friend bool operator==(const AXWindowDescriptor&, const AXWindowDescriptor&) = default;
    };

    struct WindowMergeResult {
        // Window-list windows in their order, then standalone accessibility windows; ids unique.
        std::vector<ServiceWindowInfo> windows;
        // Accessibility windows that no step accounted for.
        std::int64_t unmatchedAccessibilityRowCount = 0;

        friend bool operator==(const WindowMergeResult&, const WindowMergeResult&) = default;
    };

    // Enriches the window-list inventory with the accessibility windows. Only a shared window id
    // makes a window `combinedEligible`; title and bounds matches fill missing titles and account
    // for accessibility windows without an id. Pure.
    static WindowMergeResult mergeWindowInventory(const std::vector<ServiceWindowInfo>& cgWindows,
                                                  const std::vector<AXWindowDescriptor>& axDescriptors,
                                                  const WindowObservationCapability& unmatchedCapability);

private:
    void validateProcessIdentity() const;
    std::optional<CGSnapshot> collectCGSnapshot() const;
    std::optional<ServiceWindowInfo> snapshotWindowInfo(const platform::Value& from, std::int64_t index,
                                                        const ScreenService& screenService,
                                                        SpaceManagementService& spaceService) const;
    UnifiedToolOutput<ServiceWindowListData> terminatedOutput() const;
    DetachedAXWindowEnumerationResult fetchAXWindows() const;
    std::vector<AXWindowDescriptor> materializeStandaloneWindows(const DetachedAXWindowEnumerationResult& axResult,
                                                                 const std::set<std::int64_t>& cgWindowIDs) const;
    UnifiedToolOutput<ServiceWindowListData> mergeWithSnapshot(const CGSnapshot& snapshot,
                                                               const DetachedAXWindowEnumerationResult& axResult) const;
    UnifiedToolOutput<ServiceWindowListData> buildAXOnlyResult(const DetachedAXWindowEnumerationResult& axResult) const;
    // The identity pinning a window to the context's generation: the catalog agrees on id, owner
    // and exact bounds, or has no usable entry for a minimized window.
    std::optional<WindowMutationIdentity> pinnedIdentity(std::optional<std::int64_t> windowID,
                                                         const std::optional<platform::Rect>& bounds,
                                                         std::optional<bool> isMinimized) const;

    const ApplicationService* service_;
    ServiceApplicationInfo app_;
    platform::Date startTime_;
    float axTimeout_;
    bool hasScreenRecording_;
    platform::log::Logger logger_;
    ApplicationProcessIdentity processIdentity_;
    CGSnapshotProvider cgSnapshotProvider_;
    ApplicationRunningProvider applicationRunningProvider_;
    AXEnumerator axEnumerator_;
};

} // namespace tovik::automation
