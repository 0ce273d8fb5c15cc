#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "Platform/Core/Concurrency/SerialQueue.hpp"
#include "Platform/Core/UUID.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXApplicationMetadataRequest.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXGlobalApplicationMonitoring.hpp"

namespace ulmark {

// Watches the workspace's list of running applications and reports launches and terminations
// by process id on the main thread. Reading an application's process id and launch state can
// be slow, so it happens on a serial queue of the monitor's own; results come back through the
// main queue, and those of a stopped session or a replaced request are dropped there. Held by
// `std::shared_ptr` (the reports hold it weakly); bound to the main domain, except that it may
// be released anywhere.
class AXWorkspaceApplicationMonitor final : public AXGlobalApplicationMonitoring,
                                            public std::enable_shared_from_this<AXWorkspaceApplicationMonitor> {
public:
    using ApplicationList = platform::workspace::ApplicationList;
    using RunningApplicationsHandler = std::function<void(const ApplicationList&)>;
    // Where a workspace publishes its running applications: a member that reports the list at
    // once and after every change.
    using RunningApplicationsKeyPath = std::shared_ptr<platform::workspace::Observation> (
        platform::workspace::Backend::*)(RunningApplicationsHandler);

    // A stopped monitor over `workspace`.
    explicit AXWorkspaceApplicationMonitor(
        std::shared_ptr<platform::workspace::Backend> workspace,
        RunningApplicationsKeyPath runningApplications = &platform::workspace::Backend::observeRunningApplications);
    // Cancels every outstanding metadata read.
    ~AXWorkspaceApplicationMonitor() override;
    AXWorkspaceApplicationMonitor(const AXWorkspaceApplicationMonitor&) = delete;
    AXWorkspaceApplicationMonitor& operator=(const AXWorkspaceApplicationMonitor&) = delete;

    std::set<std::int32_t> knownProcessIdentifiers() const override;
    // The first report comes on a later turn of the main queue, never from within `start`.
    void start(ProcessHandler onLaunch, ProcessHandler onTermination) override;
    // Reports no termination for the applications it tracked.
    void stop() override;

    // The queue of the metadata reads ("Ulmark.workspace-application-metadata").
    const std::shared_ptr<platform::SerialQueue>& metadataQueue() const { return metadataQueue_; }

private:
    // Running applications are told apart by their platform identity.
    using ApplicationKey = std::uint64_t;

    void reconcile(const ApplicationList& applications, const platform::UUID& sessionID);
    void receive(const AXApplicationMetadataRequest::Event& event, ApplicationKey application);
    std::shared_ptr<AXApplicationMetadataRequest> makeRequest(ApplicationKey application,
                                                              const platform::UUID& sessionID);
    void requireMainActor() const;

    std::function<std::shared_ptr<platform::workspace::Observation>(RunningApplicationsHandler)>
        observeRunningApplications_;
    std::optional<platform::UUID> sessionID_;
    std::shared_ptr<platform::workspace::Observation> runningApplicationsObservation_;
    std::shared_ptr<platform::SerialQueue> metadataQueue_;
    std::map<ApplicationKey, std::shared_ptr<AXApplicationMetadataRequest>> metadataRequests_;
    std::map<ApplicationKey, std::int32_t> applicationsByIdentity_;
    ProcessHandler onLaunch_;
    ProcessHandler onTermination_;
};

} // namespace ulmark
