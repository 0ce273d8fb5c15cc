#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/BlockingPause.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/DeadlineClock.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/DialogLocation/DialogElements.hpp"
#include "TovikAutomationKit/DialogLocation/DialogHierarchyNode.hpp"
#include "TovikAutomationKit/DialogLocation/DialogLocator.hpp"
#include "TovikAutomationKit/DialogLocation/DialogOperationDeadline.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

// Every way the dialog service reads or presses the desktop, each replaceable. All are entered
// on the main domain; the three budgeted ones (`hierarchyNode`, `metadata`, `press`) suspend
// there while their blocking work runs on a worker lane or a detached thread, and the default
// synchronous readers run theirs on the read lane of the application they ask, under the dialog
// operation's budget. The synchronous readers never fail but with that budget's time-out: what
// they cannot read shows in their flags, absent values or empty lists.
struct DialogDiscoveryReaders {
    using ElementReading = DialogLocator::ChildReading;

    std::function<std::vector<ServiceApplicationInfo>()> applications = defaultApplications;
    std::function<std::set<std::int32_t>()> focusedOwners = defaultFocusedOwners;
    std::function<std::optional<ServiceApplicationInfo>(std::int32_t)> currentApplication =
        defaultCurrentApplication;
    std::function<ElementReading(std::int32_t)> windows = defaultWindows;
    std::function<ElementReading(const ulmark::Element&)> children = DialogLocator::traversalChildren;
    std::function<DialogHierarchyNode(const ulmark::Element&, const ApplicationProcessIdentity&,
                                      const DialogOperationDeadline&)>
        hierarchyNode = defaultHierarchyNode;
    std::function<DialogElements(const ulmark::Element&, const ApplicationProcessIdentity&,
                                 const DialogOperationDeadline&)>
        metadata = defaultMetadata;
    std::function<bool(const ulmark::Element&)> classificationReadable = defaultClassificationReadable;
    std::function<std::optional<std::int32_t>(const ulmark::Element&)> ownerPID = defaultOwnerPID;
    std::function<std::optional<bool>(const ulmark::Element&)> supportsPress = defaultSupportsPress;
    std::function<std::optional<ServiceWindowInfo>(const ulmark::Element&, const ServiceApplicationInfo&,
                                                   std::int64_t)>
        windowReceipt = defaultWindowReceipt;
    std::function<DesktopActionOutcome(const ulmark::Element&)> press = defaultPress;
    std::function<DialogLocator::DialogPresence(const WindowMutationIdentity&)> windowPresence =
        defaultWindowPresence;
    // Feeds the scan's own short walks and the saved-file poll; continuous, so a wall-clock step
    // cannot stretch them.
    std::function<platform::ContinuousClock::time_point()> now = platform::ContinuousClock::now;
    // Exact dialog actions and input: the polls after a press and the read-back pauses read
    // `now` and wait with this cancellable pause; file-dialog handling waits with it too.
    std::function<void(std::chrono::nanoseconds)> sleep = platform::taskSleep;
    // File-dialog handling: the pauses of file-name entry (which keep the main domain and are not
    // cancelled) and the wall clock its saved-file search starts from, which file modification
    // times are compared with.
    std::function<void(std::chrono::nanoseconds)> fileDialogPause = platform::blockingPause;
    std::function<platform::Date()> wallClock = [] { return platform::WallClock::system()->now(); };
    // The clock a dialog operation's own deadline is counted on when its caller binds none:
    // absent, the state-wait clock (real time, as a request's deadline). A test names one it
    // moves itself, so that no operation of its ends on the real clock.
    std::shared_ptr<const platform::DeadlineClock> operationClock = nullptr;
    // The folders a save given a file name but no folder may have landed in, looked in, in this
    // order, only once nothing else found it.
    std::function<std::vector<std::string>()> savedFileFallbackDirectories =
        defaultSavedFileFallbackDirectories;

    static ServiceApplicationInfo applicationInfo(const platform::workspace::RunningApplication& application);

    static std::vector<ServiceApplicationInfo> defaultApplications();
    // The owners of focus and the frontmost application, read under a short process-wide
    // time-out that is put back afterwards.
    static std::set<std::int32_t> defaultFocusedOwners();
    static std::optional<ServiceApplicationInfo> defaultCurrentApplication(std::int32_t pid);
    // On the application's read lane when called on the main actor.
    static ElementReading defaultWindows(std::int32_t pid);
    // The same read where it is called.
    static ElementReading windowsHere(std::int32_t pid);
    static DialogHierarchyNode defaultHierarchyNode(const ulmark::Element& element,
                                                    const ApplicationProcessIdentity& owner,
                                                    const DialogOperationDeadline& budget);
    static DialogElements defaultMetadata(const ulmark::Element& element,
                                          const ApplicationProcessIdentity& owner,
                                          const DialogOperationDeadline& budget);
    static bool defaultClassificationReadable(const ulmark::Element& element);
    static std::optional<std::int32_t> defaultOwnerPID(const ulmark::Element& element);
    static std::optional<bool> defaultSupportsPress(const ulmark::Element& element);
    static std::optional<ServiceWindowInfo> defaultWindowReceipt(const ulmark::Element& window,
                                                                 const ServiceApplicationInfo& owner,
                                                                 std::int64_t index);
    static DesktopActionOutcome defaultPress(const ulmark::Element& element);
    static DialogLocator::DialogPresence defaultWindowPresence(const WindowMutationIdentity& identity);
    // "/private/tmp", "/tmp", the home's Desktop, Downloads and Documents, the working directory.
    static std::vector<std::string> defaultSavedFileFallbackDirectories();
};

} // namespace tovik::automation
