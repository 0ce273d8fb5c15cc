/*
 * Reads windows and process generations from the system, pins a window to the process generation
 * that owns it, and proves that pin again on request. Small readers turn loosely typed catalog
 * entries into checked numbers and rectangles; the exact-window lookup builds on them, and
 * pinning, validation and repinning build on that lookup. A process id can be reused after its
 * process ends, so the owner's start identity travels with it. Nothing is cached, so two readings
 * within one call can differ, and the methods that compare readings give no result when they
 * disagree.
 */
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

#include <cmath>
#include <limits>

#include "Platform/Core/Checked.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationGeometryPostcondition.hpp"

namespace tovik::automation {

namespace {

// Kept as a signed 64-bit value so that a pinned id is compared at full width before it is
// narrowed.
constexpr std::int64_t kLargestWindowID = std::numeric_limits<std::uint32_t>::max();

const platform::Value* field(const platform::Value& entry, std::string_view key) { return entry.find(key); }

// The window id of a pinned identity, when it lies in 1…4294967295.
std::optional<std::uint32_t> pinnedWindowID(const WindowMutationIdentity& identity) {
    if (identity.windowID < 1 || identity.windowID > kLargestWindowID)
        return std::nullopt;
    return platform::narrow<std::uint32_t>(identity.windowID);
}

} // namespace

std::optional<platform::Rect> SystemIdentityResolver::rectFromDictionary(const platform::Value* value) {
    if (!value || !value->dictionaryValue())
        return std::nullopt;
    const auto x = cgFloatValue(value->find("X"));
    const auto y = cgFloatValue(value->find("Y"));
    const auto width = cgFloatValue(value->find("Width"));
    const auto height = cgFloatValue(value->find("Height"));
    // A partial rectangle is refused rather than filled with zeros: X 10, Y 20 and Width 300
    // without a Height gives nothing.
    if (!x || !y || !width || !height)
        return std::nullopt;
    return platform::Rect(*x, *y, *width, *height);
}

// Drops the reason for a failed read. A caller that has to know why there is no identity uses the
// observation method instead.
std::optional<std::uint64_t> SystemIdentityResolver::processStartIdentity(std::int32_t pid) {
    const ProcessStartIdentityObservation observation = processStartIdentityObservation(pid);
    if (const auto* identity = observation.as<ProcessStartIdentityObservation::Identity>())
        return identity->value;
    return std::nullopt;
}

SystemIdentityResolver::ProcessStartIdentityObservation SystemIdentityResolver::processStartIdentityObservation(
    std::int32_t pid) {
    // Process ids below 1 are answered here and never reach the backend.
    if (pid < 1)
        return ProcessStartIdentityObservation::unavailable();
    return platform::process::backend()->startIdentityObservation(pid);
}

std::optional<std::vector<platform::Value>> SystemIdentityResolver::copyWindowList(std::uint32_t options,
                                                                                   std::uint32_t relativeToWindow) {
    const std::optional<platform::Value> list = platform::cg::windowListBackend()->copyWindowInfo(options, relativeToWindow);
    if (!list || !list->arrayValue())
        return std::nullopt;
    for (const platform::Value& entry : *list->arrayValue()) {
        // One malformed entry rejects the whole list. Skipping it could make a window that is
        // listed look absent to the lookup below.
        if (!entry.dictionaryValue())
            return std::nullopt;
    }
    return *list->arrayValue();
}

std::optional<std::int64_t> SystemIdentityResolver::intValue(const platform::Value* value) {
    if (!value || value->kind() != platform::Value::Kind::number)
        return std::nullopt;
    // The exact integer is tried first because a double cannot hold every integer above 2^53. Only
    // a number with no exact integer form falls through to truncation, so 42.7 is read as 42.
    if (const auto exact = value->int64Value())
        return exact;
    if (const auto real = value->doubleValue())
        return platform::truncatingInteger<std::int64_t>(*real);
    return std::nullopt;
}

std::optional<double> SystemIdentityResolver::cgFloatValue(const platform::Value* value) {
    if (!value || value->kind() != platform::Value::Kind::number)
        return std::nullopt;
    const auto real = value->doubleValue();
    if (!real || !std::isfinite(*real))
        return std::nullopt;
    return real;
}

std::optional<platform::Value> SystemIdentityResolver::entryNumbered(std::uint32_t windowID,
                                                                    const std::vector<platform::Value>& entries) {
    for (const platform::Value& entry : entries) {
        // An entry without a usable number yields an empty optional, which equals no id, so it is
        // passed over without a separate check.
        if (windowNumber(entry) == windowID)
            return entry;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> SystemIdentityResolver::windowNumber(const platform::Value& entry) {
    const auto number = intValue(field(entry, platform::cg::kCGWindowNumber));
    // Narrowing is checked, so 4294967296 counts as missing instead of wrapping round to 0.
    return number ? platform::narrow<std::uint32_t>(*number) : std::nullopt;
}

std::optional<std::int32_t> SystemIdentityResolver::ownerProcessIdentifier(const platform::Value& entry) {
    const auto owner = intValue(field(entry, platform::cg::kCGWindowOwnerPID));
    return owner ? platform::narrow<std::int32_t>(*owner) : std::nullopt;
}

// Looks twice before calling a window absent: first with a query aimed at this id, then through
// the wider list. A hit in either one settles it.
SystemIdentityResolver::ExactWindowCatalogObservation SystemIdentityResolver::exactWindowCatalogObservation(
    std::uint32_t windowID, const WindowListProvider& windowListProvider) {
    if (windowID == 0)
        return ExactWindowCatalogObservation::absent();
    const auto including = windowListProvider(platform::cg::kCGWindowListOptionIncludingWindow, windowID);
    if (including) {
        // The reply is searched for the id rather than taken as it is, so an entry for another
        // window is not mistaken for this one.
        if (auto entry = entryNumbered(windowID, *including))
            return ExactWindowCatalogObservation::present(std::move(*entry));
    }
    const auto all = windowListProvider(platform::cg::kCGWindowListExcludeDesktopElements, platform::cg::kCGNullWindowID);
    // Without the second list there is no proof of absence, even if the first query succeeded and
    // did not contain the window.
    if (!all)
        return ExactWindowCatalogObservation::unavailable();
    if (auto entry = entryNumbered(windowID, *all))
        return ExactWindowCatalogObservation::present(std::move(*entry));
    // Absence needs two successful reads that both miss. The wider list leaves out desktop
    // elements, so a miss there cannot make up for a failed first query.
    return including ? ExactWindowCatalogObservation::absent() : ExactWindowCatalogObservation::unavailable();
}

std::optional<SystemWindowIdentity> SystemIdentityResolver::windowIdentity(const platform::Value& from) {
    const auto number = windowNumber(from);
    const auto owner = ownerProcessIdentifier(from);
    const auto bounds = rectFromDictionary(field(from, platform::cg::kCGWindowBounds));
    // Number, owner and bounds are required, and an owner below 1 counts as missing. The fields
    // read after this are optional and fall back to defaults.
    if (!number || !owner || *owner < 1 || !bounds)
        return std::nullopt;
    SystemWindowIdentity identity;
    identity.windowID = *number;
    identity.ownerProcessIdentifier = *owner;
    identity.bounds = *bounds;
    if (const auto* name = field(from, platform::cg::kCGWindowName); name && name->stringValue())
        identity.title = *name->stringValue();
    identity.layer = intValue(field(from, platform::cg::kCGWindowLayer)).value_or(0);
    // An entry that gives no usable alpha is treated as fully opaque, just as one without a layer
    // is placed on layer 0.
    identity.alpha = cgFloatValue(field(from, platform::cg::kCGWindowAlpha)).value_or(1.0);
    // A value that is present but not a boolean reads as off screen; a missing key leaves the
    // struct's own default in place.
    if (const auto* onScreen = field(from, platform::cg::kCGWindowIsOnscreen))
        identity.isOnScreen = onScreen->boolValue().value_or(false);
    if (const auto sharing = intValue(field(from, platform::cg::kCGWindowSharingState)))
        identity.sharingState = platform::fromRawValue<WindowSharingState>(*sharing);
    if (const auto* ownerName = field(from, platform::cg::kCGWindowOwnerName); ownerName && ownerName->stringValue())
        identity.applicationName = *ownerName->stringValue();
    return identity;
}

std::optional<SystemWindowIdentity> SystemIdentityResolver::windowIdentity(std::uint32_t windowID) {
    return liveCatalogIdentity(windowID);
}

std::optional<SystemWindowIdentity> SystemIdentityResolver::liveCatalogIdentity(std::uint32_t windowID) {
    const ExactWindowCatalogObservation observation = exactWindowCatalogObservation(windowID);
    const auto* present = observation.as<ExactWindowCatalogObservation::Present>();
    // Absent and unavailable both end as no identity here. Code that must tell a closed window
    // from a failed read has to use the catalog observation.
    return present ? windowIdentity(present->entry) : std::nullopt;
}

std::optional<std::int32_t> SystemIdentityResolver::windowOwnerProcessIdentifier(std::uint32_t windowID) {
    const auto identity = windowIdentity(windowID);
    return identity ? std::optional<std::int32_t>(identity->ownerProcessIdentifier) : std::nullopt;
}

// Brackets the catalog read between two reads of the owner's start identity, so the windows
// returned can be tied to one process generation.
std::vector<SystemWindowIdentity> SystemIdentityResolver::windowIdentities(std::int32_t ownerProcessIdentifier) {
    if (ownerProcessIdentifier < 1)
        return {};
    const auto before = processStartIdentity(ownerProcessIdentifier);
    if (!before)
        return {};
    const auto catalog = copyWindowList(platform::cg::kCGWindowListExcludeDesktopElements, platform::cg::kCGNullWindowID);
    if (!catalog)
        return {};
    const auto after = processStartIdentity(ownerProcessIdentifier);
    // If the id belonged to generation 500 before the read and 900 after it, the entries could
    // come from either process, so none is returned. An owner that has gone by the second read
    // also differs, because its value is empty.
    if (after != before)
        return {};
    std::vector<SystemWindowIdentity> identities;
    for (const platform::Value& entry : *catalog) {
        auto identity = windowIdentity(entry);
        // The catalog covers windows of all processes, so other owners' entries are dropped, as
        // are those that lack a required value.
        if (!identity || identity->ownerProcessIdentifier != ownerProcessIdentifier)
            continue;
        identity->ownerProcessStartIdentity = before;
        identities.push_back(std::move(*identity));
    }
    return identities;
}

// Reads window, generation, window, generation, and gives a result only if both rounds agree. The
// second window read lies between the two generation reads, which is what lets the owner's start
// identity be attached to it.
std::optional<SystemWindowIdentity> SystemIdentityResolver::stableWindowIdentity(
    std::uint32_t windowID, const WindowIdentityProvider& windowIdentityProvider,
    const ProcessStartIdentityProvider& processStartIdentityProvider) {
    if (windowID == 0)
        return std::nullopt;
    const auto first = windowIdentityProvider(windowID);
    // The provider can be supplied by the caller, so its answer is checked to be about the window
    // that was asked for.
    if (!first || first->windowID != windowID)
        return std::nullopt;
    const auto firstGeneration = processStartIdentityProvider(first->ownerProcessIdentifier);
    if (!firstGeneration)
        return std::nullopt;
    auto second = windowIdentityProvider(windowID);
    if (!second || second->windowID != windowID)
        return std::nullopt;
    const auto secondGeneration = processStartIdentityProvider(second->ownerProcessIdentifier);
    // The first generation is known to have a value, so a failed second read counts as a change
    // too.
    if (secondGeneration != firstGeneration)
        return std::nullopt;
    // The fingerprint: everything but the title and the application name. Alpha compares as a
    // real, so NaN never matches.
    const bool stable = first->windowID == second->windowID &&
                        first->ownerProcessIdentifier == second->ownerProcessIdentifier &&
                        first->bounds == second->bounds && first->layer == second->layer &&
                        first->alpha == second->alpha && first->isOnScreen == second->isOnScreen &&
                        first->sharingState == second->sharingState;
    if (!stable)
        return std::nullopt;
    // The later reading is returned, so a title that changed between the rounds does not block the
    // result and the newer one is kept.
    second->ownerProcessStartIdentity = firstGeneration;
    return second;
}

std::optional<WindowMutationIdentity> SystemIdentityResolver::windowMutationIdentity(std::uint32_t windowID) {
    if (windowID == 0)
        return std::nullopt;
    const auto current = windowIdentity(windowID);
    if (!current || current->ownerProcessIdentifier < 1)
        return std::nullopt;
    const auto generation = processStartIdentity(current->ownerProcessIdentifier);
    if (!generation)
        return std::nullopt;
    // The values just read become the expectation, and the snapshot overload reads generation and
    // window afresh. A window that moves or closes in between is not pinned.
    return windowMutationIdentity(
        WindowMutationSnapshot{windowID, current->ownerProcessIdentifier, *generation, current->bounds, false});
}

std::optional<WindowMutationIdentity> SystemIdentityResolver::windowMutationIdentity(
    std::uint32_t windowID, std::int32_t expectedOwnerProcessIdentifier, std::uint64_t expectedOwnerProcessStartIdentity,
    const platform::Rect& expectedBounds, std::optional<bool> isMinimized) {
    return windowMutationIdentity(WindowMutationSnapshot{windowID, expectedOwnerProcessIdentifier,
                                                         expectedOwnerProcessStartIdentity, expectedBounds, isMinimized});
}

std::optional<WindowMutationIdentity> SystemIdentityResolver::windowMutationIdentity(
    const WindowMutationSnapshot& snapshot, const ProcessStartIdentityProvider& processStartIdentityProvider,
    const WindowIdentityProvider& windowIdentityProvider) {
    if (snapshot.windowID == 0 || snapshot.ownerProcessIdentifier < 1)
        return std::nullopt;
    // An unreadable generation is an empty optional and never equals the expected number, so
    // failure and mismatch take the same exit.
    if (processStartIdentityProvider(snapshot.ownerProcessIdentifier) != snapshot.ownerProcessStartIdentity)
        return std::nullopt;
    const auto live = windowIdentityProvider(snapshot.windowID);
    if (!live || live->windowID != snapshot.windowID || live->ownerProcessIdentifier != snapshot.ownerProcessIdentifier ||
        !(live->bounds == snapshot.bounds))
        return std::nullopt;
    // The pin repeats the snapshot's values, which the live readings have just confirmed. The
    // minimized flag is the exception: it is carried over without being compared with anything
    // live.
    return WindowMutationIdentity{snapshot.windowID, snapshot.ownerProcessIdentifier, snapshot.ownerProcessStartIdentity,
                                  snapshot.bounds, snapshot.isMinimized};
}

bool SystemIdentityResolver::ownerGenerationHolds(const WindowMutationIdentity& identity) {
    // This range check also serves the callers: once this method has returned true, they may
    // dereference pinnedWindowID without testing it again.
    if (!pinnedWindowID(identity) || identity.ownerProcessIdentifier < 1)
        return false;
    return processStartIdentity(identity.ownerProcessIdentifier) == identity.ownerProcessStartIdentity;
}

bool SystemIdentityResolver::validateWindowMutationIdentity(const WindowMutationIdentity& identity) {
    // An identity without captured bounds fails here, since there is nothing to compare the live
    // window with.
    return identity.capturedBounds && validateWindowMutationIdentity(identity, *identity.capturedBounds);
}

bool SystemIdentityResolver::validateWindowMutationIdentity(const WindowMutationIdentity& identity,
                                                            const platform::Rect& expectedBounds) {
    // Bounds match as recorded, field by field: the same area drawn from another corner is no proof.
    if (identity.capturedBounds && !platform::exactlyEqualBounds(*identity.capturedBounds, expectedBounds))
        return false;
    // Must come before the lookup below, which dereferences the pinned window id on the strength
    // of this result.
    if (!ownerGenerationHolds(identity))
        return false;
    const auto live = liveCatalogIdentity(*pinnedWindowID(identity));
    return live && live->ownerProcessIdentifier == identity.ownerProcessIdentifier &&
           platform::exactlyEqualBounds(live->bounds, expectedBounds);
}

// Proves only that the owning process is still the same one. The window is not looked up, so the
// answer can be true after it has closed or moved.
bool SystemIdentityResolver::validateWindowMutationOwnerGeneration(const WindowMutationIdentity& identity) {
    return ownerGenerationHolds(identity);
}

// Makes a new pin for a window whose bounds may differ from the captured ones, provided the
// owner's generation still holds and the live bounds are within tolerance of the expected ones.
std::optional<WindowMutationIdentity> SystemIdentityResolver::repinWindowMutationIdentity(
    const WindowMutationIdentity& identity, const platform::Rect& expectedBounds, double tolerance) {
    if (!ownerGenerationHolds(identity))
        return std::nullopt;
    const std::uint32_t windowID = *pinnedWindowID(identity);
    const auto live = liveCatalogIdentity(windowID);
    if (!live || live->ownerProcessIdentifier != identity.ownerProcessIdentifier ||
        !WindowMutationGeometryPostcondition::boundsMatch(live->bounds, expectedBounds, tolerance))
        return std::nullopt;
    // This call takes new readings, so owner, generation and bounds are all checked again; what
    // held for the earlier reading need not hold for this one.
    auto fresh = windowMutationIdentity(windowID);
    if (!fresh || fresh->ownerProcessIdentifier != identity.ownerProcessIdentifier ||
        fresh->ownerProcessStartIdentity != identity.ownerProcessStartIdentity || !fresh->capturedBounds ||
        !WindowMutationGeometryPostcondition::boundsMatch(*fresh->capturedBounds, expectedBounds, tolerance))
        return std::nullopt;
    // The new pin carries the live bounds, not the expected ones. If 800 was expected and the
    // tolerance accepted a width of 800.5, then 800.5 is what a later exact validation compares
    // with.
    return fresh;
}

} // namespace tovik::automation
