#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetachedApplicationMetadata.hpp"
#include "TovikAutomationKit/AccessibilityReading/DeterministicDesktopLeafSelector.hpp"
#include "TovikAutomationKit/AccessibilityReading/ApplicationReadLane.hpp"
#include "TovikAutomationKit/Dock/DockContextMenuSelection.hpp"
#include "TovikAutomationKit/Dock/DockGenerationBoundElement.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DockItem.hpp"
#include "TovikAutomationKit/Dock/DockLeafSnapshot.hpp"
#include "TovikAutomationKit/Dock/DockProcessCommand.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DockServiceActionResultProviding.hpp"
#include "TovikAutomationKit/Dock/DockVisibilityCommand.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionResult.hpp"

namespace tovik::automation {

// The Dock, read through the Dock process's accessibility tree. Bound to the main domain, whose
// reads and presses of the Dock run on the Dock's read lane, so a Dock that does not answer
// never holds the main actor. An item is chosen by name through the deterministic leaf
// selector, and every action is pinned to the Dock process generation and the chosen leaf, both
// read again just before the event. Every mutation holds the global desktop lane for writing;
// reads take no lane.
class DockService final : public DockServiceActionResultProviding {
public:
    // "/Applications", "/System/Applications", "/Applications/Utilities" and "~/Applications",
    // the tilde expanded.
    static std::vector<std::string> defaultApplicationFolders();

    // How long a system tool of the Dock may run before it is terminated.
    static constexpr double kDockToolTimeoutSeconds = 15;
    // How long one request's reads of the Dock may take on its lane, and an action's reads and
    // inputs there (its pauses for the Dock's menu included).
    static constexpr double kDockReadTimeoutSeconds = 5;
    static constexpr double kDockActionTimeoutSeconds = 10;
    using DispatchGate = ApplicationReadLane::DispatchGate;

    // Runs one visibility command: its captured output, or DockVisibilityCommandFailure for
    // another exit status than 0.
    using DockVisibilityCommandRunner = std::function<std::string(const DockVisibilityCommand&)>;
    // The standard runner: executeDockVisibilityCommand with that time-out.
    static DockVisibilityCommandRunner
    standardDockVisibilityCommandRunner(double timeoutSeconds = kDockToolTimeoutSeconds);

    // Bundles of Dock titles that no running application names are looked up in
    // `applicationFolders`, in order. The tools of an addition run at most `toolTimeoutSeconds`
    // each. Connects nothing; `make` does.
    DockService(std::shared_ptr<AutomationFeedbackClient> feedbackClient,
                DesktopOperationLaneCoordinator& operationLaneCoordinator,
                DockVisibilityCommandRunner dockVisibilityCommandRunner = standardDockVisibilityCommandRunner(),
                std::vector<std::string> applicationFolders = defaultApplicationFolders(),
                double toolTimeoutSeconds = kDockToolTimeoutSeconds);
    // The service with the feedback client connected by a main-domain task started here, which
    // keeps the service alive until it ran.
    static std::shared_ptr<DockService>
    make(std::shared_ptr<AutomationFeedbackClient> feedbackClient,
         DesktopOperationLaneCoordinator& operationLaneCoordinator,
         DockVisibilityCommandRunner dockVisibilityCommandRunner = standardDockVisibilityCommandRunner(),
         std::vector<std::string> applicationFolders = defaultApplicationFolders(),
         double toolTimeoutSeconds = kDockToolTimeoutSeconds);
    // The same with the shared lane coordinator and the standard runner.
    static std::shared_ptr<DockService> make(std::shared_ptr<AutomationFeedbackClient> feedbackClient);

    std::vector<DockItem> listDockItems(bool includeAll) override;
    void launchFromDock(const std::string& appName) override;
    void addToDock(const std::string& path, bool persistent) override;
    void removeFromDock(const std::string& appName) override;
    void rightClickDockItem(const std::string& appName, const std::optional<std::string>& menuItem) override;
    void hideDock() override;
    void showDock() override;
    bool isDockAutoHidden() override;
    DockItem findDockItem(const std::string& name) override;
    UIAutomationActionResult<> launchFromDockActionResult(const std::string& appName) override;
    UIAutomationActionResult<>
    rightClickDockItemActionResult(const std::string& appName,
                                   const std::optional<std::string>& menuItem) override;
    DesktopActionResult<> hideDockActionResult() override;
    DesktopActionResult<> showDockActionResult() override;

    // Runs `operation`; a DesktopActionFailure leaves attributed to the Dock generation, with the
    // given leaves before its own (kept only where something may have been dispatched).
    template <typename F>
    static auto withDockFailureAttribution(
        const ApplicationProcessIdentity& processIdentity,
        const std::optional<std::vector<DesktopSelectedLeafEvidence>>& selectedLeafEvidence, F&& operation) {
        try {
            return operation();
        } catch (const DesktopActionFailure& failure) {
            throw attributedDockFailure(failure, processIdentity, selectedLeafEvidence);
        }
    }
    static DesktopActionFailure attributedDockFailure(
        const DesktopActionFailure& failure, const ApplicationProcessIdentity& processIdentity,
        const std::optional<std::vector<DesktopSelectedLeafEvidence>>& selectedLeafEvidence);

    // ---- Items and their discovery.
    // The first running application whose bundle identifier is "com.apple.dock".
    std::shared_ptr<platform::workspace::RunningApplication> findDockRunningApplication() const;
    // The titled, framed children of the Dock's item list; throws DockError::dockListNotFound.
    std::vector<DockLeafSnapshot> dockLeafSnapshots(const ulmark::Element& in) const;
    // The four bit patterns of the rectangle, each as 16 lower-case hexadecimal digits, joined
    // by ":".
    static std::string canonicalDockFrame(const platform::Rect& rect);
    DeterministicDesktopLeafSelector::Selection<DockLeafSnapshot>
    selectDockLeaf(const std::string& named, const std::vector<DockLeafSnapshot>& snapshots) const;
    // Refuses unless the Dock runs now under the identity's pid and start identity.
    void validateDockProcessIdentity(const ApplicationProcessIdentity& identity) const;
    DockGenerationBoundElement resolveDockElement(const std::string& appName) const;
    // Refuses unless both records name the same generation, element and resolved leaf.
    void validateDockLeafRefresh(const DockGenerationBoundElement& expected,
                                 const DockGenerationBoundElement& refreshed,
                                 const std::string& appName) const;
    ulmark::Element findDockElement(const std::string& appName) const;
    static DockItemType determineItemType(const std::string& role, const std::string& subrole,
                                          const std::string& title);
    // What each running application said of itself through one bounded metadata read, in the
    // workspace's order; one that did not answer in time is left out.
    static std::vector<DetachedApplicationMetadata> answeredApplications();
    // The running applications whose localized name is the title (nothing when they run under
    // two identifiers), else a bundle of that name in the application folders; never one whose
    // name only holds the title.
    std::optional<std::string> findBundleIdentifier(const std::string& for_) const;
    // The same among `running`.
    std::optional<std::string> findBundleIdentifier(const std::string& for_,
                                                    const std::vector<DetachedApplicationMetadata>& running) const;
    // The item of `from`; an application's bundle is looked up among `applications`, read here
    // when not given.
    std::optional<DockItem>
    makeDockItem(const ulmark::Element& from, std::int64_t index, bool includeAll,
                 const std::vector<DetachedApplicationMetadata>* applications = nullptr) const;
    std::vector<DockItem> listDockItemsImpl(bool includeAll) const;
    DockItem findDockItemImpl(const std::string& name) const;

    // ---- Actions. With a gate, each input is sent only while it admits it.
    // Presses the item and lets the press settle; gives the evidence of the leaf pressed.
    DesktopSelectedLeafEvidence launchFromDockImpl(const DockGenerationBoundElement& target,
                                                   const std::string& appName) const;
    // The press alone, without the settle.
    DesktopSelectedLeafEvidence pressDockItem(const DockGenerationBoundElement& target, const std::string& appName,
                                              const std::shared_ptr<DispatchGate>& gate = nullptr) const;
    // Right-clicks the item and, with `menuItem`, presses that entry of the menu it opens; gives
    // the item's evidence, then the entry's.
    std::vector<DesktopSelectedLeafEvidence>
    rightClickDockItemImpl(const DockGenerationBoundElement& target, const std::string& appName,
                           const std::optional<std::string>& menuItem,
                           const std::shared_ptr<DispatchGate>& gate = nullptr) const;
    DockContextMenuSelection findContextMenuItem(const std::string& selector, const ulmark::Element& for_,
                                                 const ApplicationProcessIdentity& processIdentity,
                                                 std::uint64_t delayNanoseconds) const;
    void clickContextMenuItem(const std::string& selector, const ulmark::Element& for_,
                              const std::shared_ptr<DispatchGate>& gate = nullptr) const;

    // ---- Adding and removing items.
    // The path unchanged; refuses an empty, relative or control-character path.
    static std::string validatedDockItemPath(const std::string& path);
    // "persistent-others" for a directory that is no application bundle, else "persistent-apps".
    static std::string dockPlistKey(const std::string& forPath);
    // The tile of a persistent-array entry for `path`, as the Dock's preferences hold it.
    static std::string dockTileFragment(const std::string& path);
    static DockProcessCommand dockDefaultsWriteCommand(const std::string& forPath, const std::string& domain);
    static DockProcessCommand dockRestartCommand();
    // Runs the tool to its end (`timeoutSeconds` at most); another exit status than 0 is
    // TovikError.operationError with the failure message and the tool's standard error.
    static void runProcess(const DockProcessCommand& command, double timeoutSeconds = kDockToolTimeoutSeconds);
    // Opens the item's context menu and presses "Remove from Dock".
    void removeFromDockImpl(const std::string& appName, const std::shared_ptr<DispatchGate>& gate = nullptr) const;

    // ---- Auto-hide.
    // Runs the tool to its end (`timeoutSeconds` at most); standard error goes with standard
    // output.
    static std::string executeDockVisibilityCommand(const DockVisibilityCommand& command,
                                                    double timeoutSeconds = kDockToolTimeoutSeconds);
    std::string runCommand(const DockVisibilityCommand& command) const;
    // False when the preference was never written.
    bool readDockAutoHidden() const;
    // Writes the preference and restarts the Dock.
    void setDockAutohide(bool hidden) const;
    // Changes the preference when it differs and proves the change by reading it back.
    DesktopActionResult<> setDockVisibilityActionResult(bool hidden) const;

    const std::vector<std::string>& applicationFolders() const { return applicationFolders_; }
    const std::shared_ptr<AutomationFeedbackClient>& feedbackClient() const { return feedbackClient_; }
    DesktopOperationLaneCoordinator& operationLaneCoordinator() const { return *operationLaneCoordinator_; }

private:
    // Runs `operation` in the main domain holding the global lane for writing.
    template <typename F> auto inDockLane(F&& operation);
    // `body`'s answer, run on the read lane of the Dock process `pid` with a copy of this
    // service (the lane may outlive the caller): at most `seconds`, else
    // CaptureError.detectionTimedOut; the caller's cancellation ends the wait, not the body.
    template <typename F>
    auto onDockLane(std::int32_t pid, std::optional<std::uint64_t> startIdentity, double seconds, F body) const;
    // The same for a read: a Dock that does not answer in time is TovikError.timeout naming it;
    // `noDock` (which throws) is called when no Dock runs.
    template <typename NoDock, typename F> auto readOnDockLane(NoDock noDock, F body) const;
    // `resolveDockElement` on the Dock's lane; a wait that ends without its answer is refused
    // before dispatch.
    DockGenerationBoundElement resolveOnDockLane(const std::string& appName) const;
    // `body`, an action on `target`, on the lane of its Dock generation behind `gate`; a wait
    // that ends without its answer is refused, indeterminate or unverified as the gate says.
    template <typename F>
    auto actOnDockLane(const DockGenerationBoundElement& target, const std::shared_ptr<DispatchGate>& gate,
                       const std::string& appName, const std::optional<std::string>& menuItem, bool rightClick,
                       F body) const;
    // The pre-dispatch refusal, indeterminate or unverified outcome of an action whose wait on
    // the Dock's lane ended without its answer (`cause`): what the gate admitted decides.
    [[noreturn]] static void rethrowUnansweredDockAction(std::int64_t admitted, const std::string& appName,
                                                         const std::optional<std::string>& menuItem,
                                                         bool rightClick, std::exception_ptr cause);

    std::shared_ptr<AutomationFeedbackClient> feedbackClient_;
    platform::log::Logger logger_;
    DesktopOperationLaneCoordinator* operationLaneCoordinator_;
    std::vector<std::string> applicationFolders_;
    DockVisibilityCommandRunner dockVisibilityCommandRunner_;
    double toolTimeoutSeconds_;
};

} // namespace tovik::automation
