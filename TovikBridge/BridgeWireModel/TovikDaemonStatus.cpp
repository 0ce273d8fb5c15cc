/*
 * Turns the daemon status, its bridge, snapshot, window tracker and activity sections, and the
 * daemon stop request into JSON objects and back. The status hands each section to the object
 * coder, so a section's keys are settled in that section's own pair of methods. Each key is
 * spelled out once for writing and once for reading, and nothing at compile time ties the two, so
 * a renamed key must change on both sides. Empty optionals leave no key behind.
 */
#include "TovikBridge/BridgeWireModel/TovikDaemonStatus.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDaemonStopRequest.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeDaemonStopRequest::encode(json::Encoder& encoder) const {
    encoder.object().encode("expectedPID", expectedPID);
}

TovikBridgeDaemonStopRequest TovikBridgeDaemonStopRequest::decode(const json::Decoder& decoder) {
    // The process id is required and read as a signed 32-bit number with no check of its sign, so
    // even -2147483648 decodes; comparing it with a running daemon is no part of decoding.
    return TovikBridgeDaemonStopRequest{decoder.object().decode<std::int32_t>("expectedPID")};
}

void TovikDaemonBridgeStatus::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("socketPath", socketPath);
    object.encode("hostKind", hostKind);
    // Written also when the list is empty, because decode requires the key.
    object.encode("allowedOperations", allowedOperations);
    object.encodeIfPresent("availableOperationNames", availableOperationNames);
}

TovikDaemonBridgeStatus TovikDaemonBridgeStatus::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    auto socketPath = object.decode<std::string>("socketPath");
    const auto hostKind = object.decode<TovikBridgeHostKind>("hostKind");
    // One unknown name fails the whole record instead of being dropped, as with `click` followed
    // by `notAnOperation`. The available names below are plain strings and get no such check.
    auto allowedOperations = object.decode<std::vector<TovikBridgeOperation>>("allowedOperations");
    return TovikDaemonBridgeStatus{
        std::move(socketPath), hostKind, std::move(allowedOperations),
        object.decodeIfPresent<std::vector<std::string>>("availableOperationNames")};
}

void TovikDaemonSnapshotStatus::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("backend", backend);
    object.encode("snapshotCount", snapshotCount);
    object.encodeIfPresent("lastAccessedAt", lastAccessedAt);
    object.encode("storagePath", storagePath);
}

TovikDaemonSnapshotStatus TovikDaemonSnapshotStatus::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    auto backend = object.decode<std::string>("backend");
    const auto snapshotCount = object.decode<std::int64_t>("snapshotCount");
    const auto lastAccessedAt = object.decodeIfPresent<platform::Date>("lastAccessedAt");
    // The braces fill the fields by position, so they must follow the declaration order of the
    // struct; `backend` and `storagePath` are both strings and would swap without a compile error.
    return TovikDaemonSnapshotStatus{std::move(backend), snapshotCount, lastAccessedAt,
                                     object.decode<std::string>("storagePath")};
}

void TovikDaemonWindowTrackerStatus::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("trackedWindows", trackedWindows);
    object.encodeIfPresent("lastEventAt", lastEventAt);
    object.encodeIfPresent("lastPollAt", lastPollAt);
    object.encode("axObserverCount", axObserverCount);
    object.encode("cgPollIntervalMs", cgPollIntervalMs);
}

TovikDaemonWindowTrackerStatus TovikDaemonWindowTrackerStatus::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    const auto trackedWindows = object.decode<std::int64_t>("trackedWindows");
    const auto lastEventAt = object.decodeIfPresent<platform::Date>("lastEventAt");
    const auto lastPollAt = object.decodeIfPresent<platform::Date>("lastPollAt");
    const auto axObserverCount = object.decode<std::int64_t>("axObserverCount");
    // Position alone tells these values apart: three are 64-bit integers and two are optional
    // dates, so a swapped pair would still compile and report the wrong figures.
    return TovikDaemonWindowTrackerStatus{trackedWindows, lastEventAt, lastPollAt, axObserverCount,
                                          object.decode<std::int64_t>("cgPollIntervalMs")};
}

void TovikDaemonActivityStatus::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("activeRequests", activeRequests);
    object.encodeIfPresent("lastActivityAt", lastActivityAt);
    object.encodeIfPresent("idleTimeoutSeconds", idleTimeoutSeconds);
    object.encodeIfPresent("idleExitAt", idleExitAt);
}

TovikDaemonActivityStatus TovikDaemonActivityStatus::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    const auto activeRequests = object.decode<std::int64_t>("activeRequests");
    const auto lastActivityAt = object.decodeIfPresent<platform::Date>("lastActivityAt");
    // Fractions of a second are kept, as in 90.5, and the value is not compared with the two dates
    // around it.
    const auto idleTimeoutSeconds = object.decodeIfPresent<double>("idleTimeoutSeconds");
    return TovikDaemonActivityStatus{activeRequests, lastActivityAt, idleTimeoutSeconds,
                                     object.decodeIfPresent<platform::Date>("idleExitAt")};
}

void TovikDaemonStatus::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    // Written also when false, so a stopped daemon still yields an object with this one key, which
    // decode insists on.
    object.encode("running", running);
    object.encodeIfPresent("pid", pid);
    object.encodeIfPresent("startedAt", startedAt);
    object.encodeIfPresent("mode", mode);
    object.encodeIfPresent("bridge", bridge);
    object.encodeIfPresent("permissions", permissions);
    object.encodeIfPresent("snapshots", snapshots);
    object.encodeIfPresent("windowTracker", windowTracker);
    object.encodeIfPresent("browser", browser);
    object.encodeIfPresent("activity", activity);
    object.encodeIfPresent("supportsConditionalStop", supportsConditionalStop);
}

TovikDaemonStatus TovikDaemonStatus::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    // Starts from a default status and fills it by name, so unlike the braced returns above this
    // does not depend on the order of the fields.
    TovikDaemonStatus status;
    status.running = object.decode<bool>("running");
    status.pid = object.decodeIfPresent<std::int32_t>("pid");
    status.startedAt = object.decodeIfPresent<platform::Date>("startedAt");
    // Absent and unknown differ: a missing or null mode leaves the field empty, while an unknown
    // text fails the whole status.
    status.mode = object.decodeIfPresent<TovikDaemonMode>("mode");
    status.bridge = object.decodeIfPresent<TovikDaemonBridgeStatus>("bridge");
    status.permissions = object.decodeIfPresent<automation::PermissionsStatus>("permissions");
    status.snapshots = object.decodeIfPresent<TovikDaemonSnapshotStatus>("snapshots");
    status.windowTracker = object.decodeIfPresent<TovikDaemonWindowTrackerStatus>("windowTracker");
    status.browser = object.decodeIfPresent<TovikBridgeBrowserStatus>("browser");
    status.activity = object.decodeIfPresent<TovikDaemonActivityStatus>("activity");
    // Has three readings, absent, false and true, so testing the optional itself is not enough: a
    // present false also counts as having a value.
    status.supportsConditionalStop = object.decodeIfPresent<bool>("supportsConditionalStop");
    return status;
}

} // namespace tovik::bridge
