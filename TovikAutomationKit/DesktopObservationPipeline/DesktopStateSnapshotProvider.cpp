#include "TovikAutomationKit/DesktopObservationPipeline/DesktopStateSnapshotProvider.hpp"

#include <utility>

namespace tovik::automation {

DesktopStateSnapshotProvider::DesktopStateSnapshotProvider(std::shared_ptr<ApplicationServiceProtocol> applications,
                                                           std::shared_ptr<const platform::WallClock> wallClock)
    : applications_(std::move(applications)), wallClock_(std::move(wallClock)) {}

DesktopStateSnapshot DesktopStateSnapshotProvider::snapshot(const DesktopObservationTargetRequest& for_) {
    // A process request that pins a window by id resolves without the application list.
    const auto* pid = for_.as<DesktopObservationTargetRequest::Pid>();
    const bool pinsWindow = pid && pid->window && pid->window->is<WindowSelection::Id>();
    if (for_.is<DesktopObservationTargetRequest::App>() || (pid && !pinsWindow)) {
        const auto output = applications_->listApplications();
        auto snapshot = DesktopStateSnapshot::empty(wallClock_->now());
        snapshot.runningApplications.reserve(output.data.applications.size());
        for (const auto& info : output.data.applications)
            snapshot.runningApplications.push_back(ApplicationIdentity::from(info));
        return snapshot;
    }
    if (for_.is<DesktopObservationTargetRequest::Frontmost>()) {
        const auto info = applications_->getFrontmostApplication();
        auto snapshot = DesktopStateSnapshot::empty(wallClock_->now());
        snapshot.frontmostApplication = ApplicationIdentity::from(info);
        return snapshot;
    }
    return DesktopStateSnapshot::empty(wallClock_->now());
}

} // namespace tovik::automation
