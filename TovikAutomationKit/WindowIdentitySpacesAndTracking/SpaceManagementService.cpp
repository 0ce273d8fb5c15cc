/*
 * Reads Spaces and window levels from the window server backend, turns its loosely typed answers
 * into SpaceInfo values, and switches Spaces or moves windows between them. The operations share
 * one connection number, fetched on first use; when it is 0 the read calls log an error and return
 * an empty result. Plain forms send their requests directly. Forms that take a
 * WindowMutationIdentity instead pack the same primitives into closures and hand them to
 * SpaceWindowMutationDispatcher, whose result they return.
 */
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SpaceManagementService.hpp"

#include <utility>

#include <algorithm>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/DisplayServices.hpp"
#include "Platform/Desktop/SpacesBackend.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SpaceError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation {

namespace {

// The service runs inside a host program, whose standard output is not ours: its diagnostics
// go to the log.
const platform::log::Logger& logger() {
    // Created on first use and never deleted, so the logger stays usable while other static
    // objects are being destroyed at exit.
    static const auto* handle = new platform::log::Logger("app.tovik.core", "SpaceManagement");
    return *handle;
}

void logInvalidConnection() {
    logger().error("ERROR: Invalid CGS connection");
}

} // namespace

std::optional<std::uint64_t> SpaceManagementService::spaceID(const platform::Value& entry) {
    if (entry.dictionaryValue() != nullptr) {
        // The keys are tried in order, and an unusable value does not end the search: with
        // ManagedSpaceID 2.5 and id 3 the result is 3.
        for (const char* key : {"ManagedSpaceID", "id64", "id"}) {
            const platform::Value* value = entry.find(key);
            if (value == nullptr)
                continue;
            if (const auto id = value->uint64Value())
                return id;
        }
        // A dictionary without a usable key ends here; only entries that are not dictionaries are
        // read as a bare number.
        return std::nullopt;
    }
    return entry.uint64Value();
}

namespace {

// Owners count only when every element is an integer.
std::vector<std::int64_t> ownerPIDs(const std::optional<platform::Value>& owners) {
    std::vector<std::int64_t> result;
    // Absent owners and a value that is not an array, such as the text "501", both end as an empty
    // list.
    const auto* array = owners ? owners->arrayValue() : nullptr;
    if (array == nullptr)
        return result;
    for (const auto& owner : *array) {
        const auto pid = owner.int64Value();
        // Returning a fresh list drops the owners gathered so far: 501 followed by a text gives no
        // owners, not just 501. Callers cannot tell this from a Space without owners.
        if (!pid)
            return {};
        result.push_back(*pid);
    }
    return result;
}

// The text under the first key that holds one.
std::optional<std::string> spaceText(const platform::Value& entry, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const platform::Value* value = entry.find(key);
        // A key that is present but holds something other than text is passed over, and the next
        // key gets its turn.
        if (value != nullptr && value->stringValue())
            return *value->stringValue();
    }
    return std::nullopt;
}

// The owners under the first key that holds a list of integers.
std::vector<std::int64_t> spaceOwners(const platform::Value& entry) {
    for (const char* key : {"ownerPIDs", "Owners"}) {
        const platform::Value* value = entry.find(key);
        // The first key holding an array settles the answer, even when ownerPIDs() reduces that
        // array to an empty list.
        if (value != nullptr && value->arrayValue() != nullptr)
            return ownerPIDs(*value);
    }
    return {};
}

// The number of the display a "Display Identifier" names; 0 when no display has it.
std::uint32_t resolveDisplayID(const std::string& from) {
    // Without display services the answer is also 0, which getAllSpacesByDisplay() treats as a
    // display to skip.
    const auto displays = platform::cg::displayServices();
    return displays ? displays->displayForIdentifier(from) : 0;
}

// Builds a Space from the dictionary alone, without asking the backend about it. Only
// ManagedSpaceID is accepted here, so an entry that carries just id64 is dropped, although
// spaceID() would accept it.
std::optional<SpaceInfo> makeSpaceInfo(const platform::Value& from, std::uint32_t displayID, std::uint64_t activeSpace) {
    const platform::Value* id = from.find("ManagedSpaceID");
    const auto spaceID = id ? id->uint64Value() : std::nullopt;
    if (!spaceID)
        return std::nullopt;
    const platform::Value* type = from.find("type");
    const auto rawType = type ? type->int64Value() : std::nullopt;
    // A missing or non-integer type counts as 0 and so becomes user, while a number that is
    // present but undefined, such as 3, becomes unknown.
    return SpaceInfo{*spaceID,        SpaceInfo::spaceType(rawType.value_or(0)), *spaceID == activeSpace,
                     displayID,       spaceText(from, {"name", "Name"}),          spaceOwners(from)};
}

void setCurrentSpaceOfMainDisplay(std::uint32_t connection, std::uint64_t spaceID) {
    platform::cgs::backend()->managedDisplaySetCurrentSpace(connection, platform::cgs::kCGSPackagesMainDisplayIdentifier,
                                                            spaceID);
}

// The backend takes lists of windows and Spaces, so even a single ID is wrapped in an array.
platform::Value windowIDArray(std::uint32_t windowID) {
    return platform::Value::array({platform::Value::unsignedInteger(windowID)});
}

platform::Value spaceIDArray(const std::vector<std::uint64_t>& ids) {
    platform::Value::Array items;
    for (const std::uint64_t id : ids)
        items.push_back(platform::Value::unsignedInteger(id));
    return platform::Value::array(std::move(items));
}

} // namespace

SpaceManagementService::Sleeper SpaceManagementService::defaultSleeper() {
    return [](std::chrono::nanoseconds duration) { platform::taskSleep(duration); };
}

SpaceManagementService::SpaceManagementService(std::shared_ptr<AutomationFeedbackClient> feedbackClient,
                                               Sleeper sleeper)
    : feedbackClient_(std::move(feedbackClient)), sleeper_(std::move(sleeper)) {
    if (feedbackClient_) {
        // The closure holds its own shared pointer to the client and not the service, so the
        // client is still alive when the queue runs it, even if the service is gone by then. A
        // null client is accepted and simply never connected.
        platform::MainQueue::shared().async([client = feedbackClient_] { client->connect(); });
    }
}

std::uint32_t SpaceManagementService::connection() {
    // An empty optional means not asked yet, which keeps it apart from a stored 0. The warning
    // below is therefore logged at most once per service, while callers log their own error each
    // time they meet the 0.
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
    // Read once before the loop, so all entries are compared with the same ID and a switch during
    // the loop cannot mark two different Spaces as active.
    const std::uint64_t active = backend->getActiveSpace(connection);
    for (const auto& entry : *array) {
        const auto id = spaceID(entry);
        if (!id)
            continue;
        // An entry supplies only its ID; type, name and owners are asked for per Space. That is
        // why a bare number and a dictionary for the same Space give equal results.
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
    // The mask asks for all Spaces, so a window on an inactive Space is found too.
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
    // The level is used only when the read reports success; on failure the caller gets no value
    // instead of a number that could pass for a real level.
    if (read.error != platform::cgs::kCGErrorSuccess)
        return std::nullopt;
    return read.level;
}

std::vector<SpaceInfo> SpaceManagementService::getAllSpaces() {
    const std::uint32_t connection = this->connection();
    if (connection == 0) {
        logInvalidConnection();
        return {};
    }
    const auto entries = platform::cgs::backend()->copySpaces(connection, platform::cgs::kCGSAllSpacesMask);
    // A missing answer is logged here, whereas getSpacesForWindow() returns quietly. The caller
    // sees an empty list either way, and spaceExists() then reports that the Space is absent.
    if (!entries) {
        logger().error("ERROR: CGSCopySpaces returned nil");
        return {};
    }
    return readSpaces(connection, *entries);
}

std::map<std::uint32_t, std::vector<SpaceInfo>> SpaceManagementService::getAllSpacesByDisplay() {
    const std::uint32_t connection = this->connection();
    if (connection == 0) {
        logInvalidConnection();
        return {};
    }
    const auto backend = platform::cgs::backend();
    const auto displays = backend->copyManagedDisplaySpaces(connection);
    const std::uint64_t active = backend->getActiveSpace(connection);
    std::map<std::uint32_t, std::vector<SpaceInfo>> byDisplay;
    // This points into the value held by displays, which must therefore outlive the loop.
    const auto* entries = displays ? displays->arrayValue() : nullptr;
    if (entries == nullptr)
        return byDisplay;
    for (const auto& entry : *entries) {
        if (entry.dictionaryValue() == nullptr)
            continue;
        const auto identifier = spaceText(entry, {"Display Identifier"});
        // A missing identifier and one that no display has both become 0, and the entry is skipped
        // with all its Spaces.
        const std::uint32_t displayID = identifier ? resolveDisplayID(*identifier) : 0;
        if (displayID == 0)
            continue;
        std::vector<SpaceInfo> spaces;
        const platform::Value* listed = entry.find(platform::cgs::kCGSSpaces);
        if (listed != nullptr && listed->arrayValue() != nullptr) {
            for (const auto& space : *listed->arrayValue()) {
                if (space.dictionaryValue() == nullptr)
                    continue;
                if (auto info = makeSpaceInfo(space, displayID, active))
                    spaces.push_back(std::move(*info));
            }
        }
        // Assignment replaces an earlier entry for the same display instead of merging with it. An
        // entry that yields no usable Space leaves the earlier one in place.
        if (!spaces.empty())
            byDisplay[displayID] = std::move(spaces);
    }
    return byDisplay;
}

std::optional<SpaceInfo> SpaceManagementService::getCurrentSpace() {
    const std::uint32_t connection = this->connection();
    if (connection == 0) {
        logInvalidConnection();
        return std::nullopt;
    }
    const auto backend = platform::cgs::backend();
    const std::uint64_t active = backend->getActiveSpace(connection);
    // An active ID of 0 means there is no current Space; past this point the result can be marked
    // active without a comparison, since its ID came from getActiveSpace().
    if (active == 0)
        return std::nullopt;
    return SpaceInfo{active, SpaceInfo::spaceType(backend->spaceGetType(connection, active)), true, std::nullopt,
                     backend->spaceCopyName(connection, active),
                     ownerPIDs(backend->spaceCopyOwners(connection, active))};
}

DesktopActionResult<> SpaceManagementService::switchToSpaceResult(std::uint64_t spaceID) {
    using Outcome = DesktopActionOutcome;
    const std::uint32_t connection = this->connection();
    // Asking for the Space that is already active ends here, with no request sent and no settling
    // wait.
    if (platform::cgs::backend()->getActiveSpace(connection) == spaceID)
        return DesktopActionResult<>(Outcome::confirmedNoChange(Outcome::Route::local));
    // Cancellation is checked before the switch goes out, while stopping still leaves the desktop
    // untouched.
    platform::checkCancellation();
    setCurrentSpaceOfMainDisplay(connection, spaceID);
    const Outcome::Delivery delivery{Outcome::Delivery::Mechanism::nativeFramework, Outcome::Delivery::Mode::foreground};
    try {
        sleeper_(switchSettle);
    } catch (...) {
        // The request has already gone out, so whatever the wait throws, cancellation included, is
        // reported as indeterminate. Passing the plain exception on would hide that the Space may
        // have changed. The original error's text is kept as the last argument.
        throw DesktopActionFailure::indeterminate(
            Outcome::Route::local, delivery, Outcome::IndeterminateEvidence::completionUnknown,
            Outcome::DispatchUnitCount::one(), "Space switch was dispatched, but post-dispatch settling failed.",
            "Observe the active Space before retrying; replaying may switch away from the intended desktop.",
            platform::localizedDescriptionOf(std::current_exception()));
    }
    // This claims only that the request was accepted and the wait finished; a caller that needs
    // proof has to read the current Space itself.
    return DesktopActionResult<>(Outcome::dispatchedUnverified(Outcome::Route::local, delivery,
                                                               Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                                               Outcome::DispatchUnitCount::one()));
}

void SpaceManagementService::switchToSpace(std::uint64_t spaceID) {
    (void)switchToSpaceResult(spaceID);
}

void SpaceManagementService::switchToWindowSpace(std::uint32_t windowID) {
    const auto spaces = getSpacesForWindow(windowID);
    // The list is also empty when there is no connection, so that situation surfaces as the same
    // error.
    if (spaces.empty())
        throw SpaceError::windowNotInAnySpace(windowID);
    // Only the first Space counts: for a window in 501 and 502 with 502 active, this still
    // switches to 501.
    if (spaces.front().isActive)
        return;
    (void)switchToSpaceResult(spaces.front().id);
}

void SpaceManagementService::moveWindowToSpace(std::uint32_t windowID, std::uint64_t spaceID) {
    // The Spaces have to be read before the removal, because they are the list of what to remove.
    const std::vector<std::uint64_t> current = currentSpaceIDs(windowID);
    const std::uint32_t connection = this->connection();
    const auto backend = platform::cgs::backend();
    // The removal goes first because the current Spaces may include the target. For a window in
    // 501 moved to 501, adding first and then removing 501 would leave it in no Space. A window
    // without Spaces needs only the add.
    if (!current.empty())
        backend->removeWindowsFromSpaces(connection, windowIDArray(windowID), spaceIDArray(current));
    backend->addWindowsToSpaces(connection, windowIDArray(windowID), spaceIDArray({spaceID}));
}

void SpaceManagementService::moveWindowToCurrentSpace(std::uint32_t windowID) {
    const auto current = getCurrentSpace();
    // Thrown before anything is sent, so the window stays where it was.
    if (!current)
        throw SpaceError::failedToGetCurrentSpace();
    moveWindowToSpace(windowID, current->id);
}

bool SpaceManagementService::spaceExists(std::uint64_t spaceID) {
    const auto spaces = getAllSpaces();
    return std::any_of(spaces.begin(), spaces.end(), [&](const SpaceInfo& space) { return space.id == spaceID; });
}

// An identity without captured bounds is rejected at once. The order of the two operands matters,
// as the second one dereferences those bounds.
bool SpaceManagementService::validatePinnedIdentity(const WindowMutationIdentity& identity) {
    return identity.capturedBounds &&
           SystemIdentityResolver::validateWindowMutationIdentity(identity, *identity.capturedBounds);
}

std::vector<std::uint64_t> SpaceManagementService::currentSpaceIDs(std::uint32_t windowID) {
    std::vector<std::uint64_t> ids;
    for (const SpaceInfo& space : getSpacesForWindow(windowID))
        ids.push_back(space.id);
    return ids;
}

UIAutomationActionResult<> SpaceManagementService::moveWindowToSpaceResult(
    std::uint32_t windowID, const WindowMutationIdentity& expectedIdentity, std::uint64_t spaceID) {
    const std::uint32_t connection = this->connection();
    const auto backend = platform::cgs::backend();
    // The closures are matched by position: Space lookup, identity check, current Spaces, removal,
    // addition. The lookups query the window server again on each call, so they can show the
    // effect of an earlier add or remove. Some of them capture this and must not be kept beyond
    // the service's lifetime.
    const SpaceWindowMutationDispatcher::Backend operations{
        [this](std::uint64_t id) { return spaceExists(id); },
        validatePinnedIdentity,
        [this, windowID] { return currentSpaceIDs(windowID); },
        [=](const std::vector<std::uint64_t>& ids) {
            backend->removeWindowsFromSpaces(connection, windowIDArray(windowID), spaceIDArray(ids));
        },
        [=](std::uint64_t id) { backend->addWindowsToSpaces(connection, windowIDArray(windowID), spaceIDArray({id})); },
    };
    return SpaceWindowMutationDispatcher::moveWindow(windowID, expectedIdentity, spaceID, operations);
}

UIAutomationActionResult<> SpaceManagementService::moveWindowToCurrentSpaceResult(
    std::uint32_t windowID, const WindowMutationIdentity& expectedIdentity) {
    const auto current = getCurrentSpace();
    if (!current) {
        // Refused before any dispatch, so the failure tells the caller that the window has not
        // been touched.
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
            "Could not resolve the current Space before moving the window.",
            "Refresh the Space inventory before retrying.", std::nullopt, std::nullopt);
    }
    return moveWindowToSpaceResult(windowID, expectedIdentity, current->id);
}

UIAutomationActionResult<> SpaceManagementService::switchToWindowSpaceResult(
    std::uint32_t windowID, const WindowMutationIdentity& expectedIdentity) {
    const std::uint32_t connection = this->connection();
    const auto backend = platform::cgs::backend();
    // The first three closures match those of the move. The others read the active Space, set it,
    // and wait for the same settling time as switchToSpaceResult(), through the injected sleeper
    // so that tests need no real delay.
    const SpaceWindowMutationDispatcher::SwitchBackend operations{
        [this](std::uint64_t id) { return spaceExists(id); },
        validatePinnedIdentity,
        [this, windowID] { return currentSpaceIDs(windowID); },
        [=] { return backend->getActiveSpace(connection); },
        [=](std::uint64_t id) { setCurrentSpaceOfMainDisplay(connection, id); },
        [this] { sleeper_(switchSettle); },
    };
    return SpaceWindowMutationDispatcher::switchToWindowSpace(windowID, expectedIdentity, operations);
}

} // namespace tovik::automation
