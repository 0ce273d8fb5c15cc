#include "Ulmark/AccessibilityObserversAndNotifications/AXWorkspaceApplicationMonitor.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Core/Precondition.hpp"

namespace ulmark {

AXWorkspaceApplicationMonitor::AXWorkspaceApplicationMonitor(std::shared_ptr<platform::workspace::Backend> workspace,
                                                             RunningApplicationsKeyPath runningApplications)
    : observeRunningApplications_([workspace = std::move(workspace), runningApplications](
                                      RunningApplicationsHandler handler) {
          return ((*workspace).*runningApplications)(std::move(handler));
      }),
      metadataQueue_(std::make_shared<platform::SerialQueue>("Ulmark.workspace-application-metadata")) {}

AXWorkspaceApplicationMonitor::~AXWorkspaceApplicationMonitor() {
    if (runningApplicationsObservation_) runningApplicationsObservation_->invalidate();
    for (auto& [application, request] : metadataRequests_) request->cancel();
}

void AXWorkspaceApplicationMonitor::requireMainActor() const {
    PLATFORM_PRECONDITION(platform::MainActor::isCurrent(), "the workspace monitor is used on the main actor");
}

std::set<std::int32_t> AXWorkspaceApplicationMonitor::knownProcessIdentifiers() const {
    requireMainActor();
    std::set<std::int32_t> pids;
    for (const auto& [application, pid] : applicationsByIdentity_) pids.insert(pid);
    return pids;
}

void AXWorkspaceApplicationMonitor::start(ProcessHandler onLaunch, ProcessHandler onTermination) {
    requireMainActor();
    if (sessionID_) return;
    std::weak_ptr<AXWorkspaceApplicationMonitor> weakSelf = weak_from_this();
    PLATFORM_PRECONDITION(!weakSelf.expired(), "the workspace monitor is held by a shared pointer");
    const platform::UUID session = platform::UUID::random();
    sessionID_ = session;
    onLaunch_ = std::move(onLaunch);
    onTermination_ = std::move(onTermination);
    // The list may be reported on any thread; it is handled on the main queue, and only while
    // this session is still the current one.
    runningApplicationsObservation_ = observeRunningApplications_([weakSelf, session](const ApplicationList& list) {
        platform::MainQueue::shared().async([weakSelf, session, list] {
            auto self = weakSelf.lock();
            if (!self || self->sessionID_ != session) return;
            self->reconcile(list, session);
        });
    });
}

void AXWorkspaceApplicationMonitor::stop() {
    requireMainActor();
    sessionID_.reset();
    if (auto observation = std::exchange(runningApplicationsObservation_, nullptr)) observation->invalidate();
    for (auto& [application, request] : metadataRequests_) request->cancel();
    metadataRequests_.clear();
    applicationsByIdentity_.clear();
    onLaunch_ = nullptr;
    onTermination_ = nullptr;
}

void AXWorkspaceApplicationMonitor::reconcile(const ApplicationList& applications, const platform::UUID& sessionID) {
    std::set<ApplicationKey> listed;
    for (const auto& application : applications) listed.insert(application->identity());

    std::vector<std::int32_t> terminated;
    for (auto it = metadataRequests_.begin(); it != metadataRequests_.end();) {
        if (listed.contains(it->first)) {
            ++it;
            continue;
        }
        const ApplicationKey application = it->first;
        auto request = std::move(it->second);
        it = metadataRequests_.erase(it);
        request->cancel();
        if (auto known = applicationsByIdentity_.find(application); known != applicationsByIdentity_.end()) {
            terminated.push_back(known->second);
            applicationsByIdentity_.erase(known);
        }
    }
    std::sort(terminated.begin(), terminated.end());
    for (const std::int32_t pid : terminated) {
        // A callback may stop the monitor (or stop and start it again).
        if (sessionID_ != sessionID) return;
        // Called through a copy: `stop` from within the callback drops the stored one.
        if (auto callback = onTermination_) callback(pid);
    }

    for (const auto& application : applications) {
        if (sessionID_ != sessionID) return;
        auto& request = metadataRequests_[application->identity()];
        if (!request) request = makeRequest(application->identity(), sessionID);
        request->refresh(application);
    }
}

std::shared_ptr<AXApplicationMetadataRequest> AXWorkspaceApplicationMonitor::makeRequest(
    ApplicationKey application, const platform::UUID& sessionID) {
    const platform::UUID requestID = platform::UUID::random();
    std::weak_ptr<AXWorkspaceApplicationMonitor> weakSelf = weak_from_this();
    auto deliver = [weakSelf, sessionID, application, requestID](const AXApplicationMetadataRequest::Event& event) {
        auto self = weakSelf.lock();
        if (!self || self->sessionID_ != sessionID) return;
        // Events of a request that has been replaced or cancelled are stale.
        const auto stored = self->metadataRequests_.find(application);
        if (stored == self->metadataRequests_.end() || stored->second->id() != requestID) return;
        self->receive(event, application);
    };
    return std::make_shared<AXApplicationMetadataRequest>(requestID, metadataQueue_, std::move(deliver));
}

void AXWorkspaceApplicationMonitor::receive(const AXApplicationMetadataRequest::Event& event,
                                            ApplicationKey application) {
    if (event.is<AXApplicationMetadataRequest::Event::Ready>()) {
        const auto known = applicationsByIdentity_.find(application);
        if (known == applicationsByIdentity_.end()) return;
        if (auto callback = onLaunch_) callback(known->second);
        return;
    }
    const std::int32_t pid = event.as<AXApplicationMetadataRequest::Event::Pid>()->value;
    if (pid <= 0) {
        const auto known = applicationsByIdentity_.find(application);
        if (known == applicationsByIdentity_.end()) return;
        const std::int32_t removed = known->second;
        applicationsByIdentity_.erase(known);
        if (auto callback = onTermination_) callback(removed);
        return;
    }
    const auto [entry, inserted] = applicationsByIdentity_.insert_or_assign(application, pid);
    if (inserted) {
        if (auto callback = onLaunch_) callback(pid);
    }
}

} // namespace ulmark
