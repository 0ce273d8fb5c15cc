#include "Platform/Desktop/ProcessRoutingBackend.hpp"

#include "Platform/Core/Precondition.hpp"

namespace platform::process {

RoutingBackend::RoutingBackend(std::shared_ptr<Backend> simulated, std::shared_ptr<Backend> host)
    : simulated_(std::move(simulated)), host_(std::move(host)) {
    PLATFORM_PRECONDITION(simulated_ && host_, "a routing process backend needs both sides");
}

Backend* RoutingBackend::route(std::int32_t pid) const {
    if (pid <= 0) return nullptr;
    return isSimulated(pid) ? simulated_.get() : host_.get();
}

std::optional<std::uint64_t> RoutingBackend::startIdentity(std::int32_t pid) {
    auto* backend = route(pid);
    return backend != nullptr ? backend->startIdentity(pid) : std::nullopt;
}

std::optional<std::uint64_t> RoutingBackend::uniqueIdentity(std::int32_t pid) {
    auto* backend = route(pid);
    return backend != nullptr ? backend->uniqueIdentity(pid) : std::nullopt;
}

bool RoutingBackend::isAlive(std::int32_t pid) {
    auto* backend = route(pid);
    return backend != nullptr && backend->isAlive(pid);
}

std::optional<std::string> RoutingBackend::executablePath(std::int32_t pid) {
    auto* backend = route(pid);
    return backend != nullptr ? backend->executablePath(pid) : std::nullopt;
}

std::int32_t RoutingBackend::parentOfCurrentProcess() {
    const std::int32_t simulated = simulated_->parentOfCurrentProcess();
    return simulated > 0 ? simulated : host_->parentOfCurrentProcess();
}

} // namespace platform::process
