#include "Platform/Desktop/ProcessRoutingBackend.hpp"

#include <algorithm>

#include "Platform/Core/Precondition.hpp"

namespace platform::process {

RoutingBackend::RoutingBackend(std::shared_ptr<Backend> simulated, std::shared_ptr<Backend> host)
    : simulated_(std::move(simulated)), host_(std::move(host)) {
    PLATFORM_PRECONDITION(simulated_ && host_, "a routing process backend needs both sides");
}

Backend* RoutingBackend::route(std::int32_t pid) const {
    if (pid <= 0)
        return nullptr;
    return isSimulated(pid) ? simulated_.get() : host_.get();
}

std::optional<std::uint64_t> RoutingBackend::startIdentity(std::int32_t pid) {
    auto* backend = route(pid);
    return backend != nullptr ? backend->startIdentity(pid) : std::nullopt;
}

StartIdentityObservation RoutingBackend::startIdentityObservation(std::int32_t pid) {
    auto* backend = route(pid);
    return backend != nullptr ? backend->startIdentityObservation(pid)
                              : StartIdentityObservation::unavailable();
}

std::optional<std::uint64_t> RoutingBackend::uniqueIdentity(std::int32_t pid) {
    auto* backend = route(pid);
    return backend != nullptr ? backend->uniqueIdentity(pid) : std::nullopt;
}

bool RoutingBackend::isAlive(std::int32_t pid) {
    auto* backend = route(pid);
    return backend != nullptr && backend->isAlive(pid);
}

bool RoutingBackend::acceptsSignals(std::int32_t pid) {
    auto* backend = route(pid);
    return backend != nullptr && backend->acceptsSignals(pid);
}

std::optional<bool> RoutingBackend::presence(std::int32_t pid) {
    auto* backend = route(pid);
    return backend != nullptr ? backend->presence(pid) : std::nullopt;
}

std::optional<std::string> RoutingBackend::executablePath(std::int32_t pid) {
    auto* backend = route(pid);
    return backend != nullptr ? backend->executablePath(pid) : std::nullopt;
}

std::optional<std::uint32_t> RoutingBackend::effectiveUserID(std::int32_t pid) {
    auto* backend = route(pid);
    return backend != nullptr ? backend->effectiveUserID(pid) : std::nullopt;
}

std::vector<std::int32_t> RoutingBackend::allProcessIdentifiers() {
    std::vector<std::int32_t> pids = host_->allProcessIdentifiers();
    const std::vector<std::int32_t> simulated = simulated_->allProcessIdentifiers();
    pids.insert(pids.end(), simulated.begin(), simulated.end());
    std::sort(pids.begin(), pids.end());
    pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
    return pids;
}

std::int32_t RoutingBackend::parentOfCurrentProcess() {
    const std::int32_t simulated = simulated_->parentOfCurrentProcess();
    return simulated > 0 ? simulated : host_->parentOfCurrentProcess();
}

std::int32_t RoutingBackend::currentProcessIdentifier() {
    const std::int32_t simulated = simulated_->currentProcessIdentifier();
    return simulated > 0 ? simulated : host_->currentProcessIdentifier();
}

std::vector<std::string> RoutingBackend::currentProcessArguments() {
    return host_->currentProcessArguments();
}

std::optional<Bundle> RoutingBackend::mainBundle() {
    auto simulated = simulated_->mainBundle();
    return simulated ? simulated : host_->mainBundle();
}

} // namespace platform::process
