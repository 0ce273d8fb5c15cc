#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SpaceManagementService.hpp"

#include <utility>

#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/SpacesBackend.hpp"

namespace tovik::automation {

namespace {

// The service runs inside a host program, whose standard output is not ours: its diagnostics
// go to the log.
const platform::log::Logger& logger() {
    static const auto* handle = new platform::log::Logger("app.tovik.core", "SpaceManagement");
    return *handle;
}

void logInvalidConnection() {
    logger().error("ERROR: Invalid CGS connection");
}

std::optional<std::uint64_t> spaceID(const platform::Value& entry) {
    if (entry.dictionaryValue() != nullptr) {
        for (const char* key : {"ManagedSpaceID", "id64", "id"}) {
            const platform::Value* value = entry.find(key);
            if (value == nullptr)
                continue;
            if (const auto id = value->uint64Value())
                return id;
        }
        return std::nullopt;
    }
    return entry.uint64Value();
}

// Owners count only when every element is an integer.
std::vector<std::int64_t> ownerPIDs(const std::optional<platform::Value>& owners) {
    std::vector<std::int64_t> result;
    const auto* array = owners ? owners->arrayValue() : nullptr;
    if (array == nullptr)
        return result;
    for (const auto& owner : *array) {
        const auto pid = owner.int64Value();
        if (!pid)
            return {};
        result.push_back(*pid);
    }
    return result;
}

} // namespace

SpaceManagementService::SpaceManagementService(std::shared_ptr<AutomationFeedbackClient> feedbackClient)
    : feedbackClient_(std::move(feedbackClient)) {
    if (feedbackClient_) {
        platform::MainQueue::shared().async([client = feedbackClient_] { client->connect(); });
    }
}

std::uint32_t SpaceManagementService::connection() {
    if (!connection_) {
        connection_ = platform::cgs::backend()->defaultConnection();
        if (*connection_ == 0)
            logger().warning("WARNING: Failed to get CGS connection");
    }
    return *connection_;
}

std::vector<SpaceInfo> SpaceManagementService::readSpaces(std::uint32_t connection,
                                                          const platform::Value& entries) {
    std::vector<SpaceInfo> spaces;
    const auto* array = entries.arrayValue();
    if (array == nullptr)
        return spaces;
    const auto backend = platform::cgs::backend();
    const std::uint64_t active = backend->getActiveSpace(connection);
    for (const auto& entry : *array) {
        const auto id = spaceID(entry);
        if (!id)
            continue;
        spaces.push_back(SpaceInfo{*id, SpaceInfo::spaceType(backend->spaceGetType(connection, *id)),
                                   *id == active, std::nullopt, backend->spaceCopyName(connection, *id),
                                   ownerPIDs(backend->spaceCopyOwners(connection, *id))});
    }
    return spaces;
}

std::vector<SpaceInfo> SpaceManagementService::getSpacesForWindow(std::uint32_t windowID) {
    const std::uint32_t connection = this->connection();
    if (connection == 0) {
        logInvalidConnection();
        return {};
    }
    const auto entries = platform::cgs::backend()->copySpacesForWindows(
        connection, platform::cgs::kCGSAllSpacesMask,
        platform::Value::array({platform::Value::unsignedInteger(windowID)}));
    if (!entries)
        return {};
    return readSpaces(connection, *entries);
}

std::optional<std::int32_t> SpaceManagementService::getWindowLevel(std::uint32_t windowID) {
    const std::uint32_t connection = this->connection();
    if (connection == 0) {
        logInvalidConnection();
        return std::nullopt;
    }
    const auto read = platform::cgs::backend()->getWindowLevel(connection, windowID);
    if (read.error != platform::cgs::kCGErrorSuccess)
        return std::nullopt;
    return read.level;
}

} // namespace tovik::automation
