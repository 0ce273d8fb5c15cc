/*
 * Turns window-list rows into route candidates, chooses among them the window that may receive a
 * point, and separately asks Accessibility who owns the element under a point. The choosing
 * functions work only on the candidates passed in, so their answer is as fresh as that list, and
 * they depend on its front-to-back order. A missing route is an empty answer, except that
 * resolving an exact window throws a stale-snapshot error naming the first check that failed. The
 * Accessibility path runs from element to process to window number and ends at the window catalog,
 * which must confirm the window.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "TovikAutomationKit/AccessibilityReading/ApplicationReadLane.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

namespace cg = platform::cg;

using Candidate = BackgroundInputDriver::MouseWindowRouteCandidate;

// In seconds, the unit of the Accessibility messaging time-out; it applies to the window reference
// in `windowOfElement` and is taken off again there.
constexpr float kPointerRouteWindowTimeout = 0.05F;
// How long the element under the pointer may keep the receiver's window read waiting.
constexpr double kPointerReceiverWindowSeconds = 0.25;

// Builds a candidate from one row. `exactWindowRead` sets what a silent row means: the general
// list was asked for on-screen windows, so its rows start as on screen, while a catalog entry for
// one window proves no such thing and starts as off screen.
std::optional<Candidate> pointerRouteCandidate(const platform::Value& row, bool exactWindowRead) {
    const auto windowID = SystemIdentityResolver::windowNumber(row);
    const auto owner = SystemIdentityResolver::ownerProcessIdentifier(row);
    const auto layer = BackgroundInputDriver::intValue(row.find(cg::kCGWindowLayer));
    const auto bounds = SystemIdentityResolver::rectFromDictionary(row.find(cg::kCGWindowBounds));
    // These test for presence, not for zero, so a normal window with layer 0 passes.
    if (!windowID || !owner || !layer || !bounds)
        return std::nullopt;
    Candidate candidate{*windowID, *owner, *layer, *bounds, 1.0, !exactWindowRead};
    // An alpha of another kind, such as a string, leaves the candidate opaque at 1.0 and does not
    // drop the row.
    if (const auto* alpha = row.find(cg::kCGWindowAlpha);
        alpha && alpha->kind() == platform::Value::Kind::number)
        candidate.alpha = alpha->doubleValue().value_or(1.0);
    // An explicit flag overrides the default in both directions.
    if (const auto* onScreen = row.find(cg::kCGWindowIsOnscreen); onScreen && onScreen->boolValue())
        candidate.isOnScreen = *onScreen->boolValue();
    return candidate;
}

bool pointerRouteIsFinite(platform::Point point) {
    return std::isfinite(point.x) && std::isfinite(point.y);
}

// A failed read, a missing value and the number 0 all become an empty answer, so a caller can
// simply try its next source.
std::optional<std::uint32_t> nonzeroWindowNumber(const platform::ax::ElementRef& element) {
    const auto read = platform::ax::backend()->getWindow(element);
    if (read.error != platform::ax::error::success || !read.value || *read.value == 0)
        return std::nullopt;
    return *read.value;
}

} // namespace

std::vector<BackgroundInputDriver::MouseWindowRouteCandidate>
BackgroundInputDriver::mouseWindowRouteCandidates(
    std::optional<std::uint32_t> exactWindowID,
    const SystemIdentityResolver::WindowListProvider& copyWindowInfo) {
    std::vector<platform::Value> rows;
    if (exactWindowID) {
        const auto observation =
            SystemIdentityResolver::exactWindowCatalogObservation(*exactWindowID, copyWindowInfo);
        const auto* present =
            observation.as<SystemIdentityResolver::ExactWindowCatalogObservation::Present>();
        // An unavailable catalog and an absent window end alike, with no candidates;
        // `resolveTargetWindowID` then reports the window as no longer existing.
        if (!present)
            return {};
        rows.push_back(present->entry);
    } else {
        auto list =
            copyWindowInfo(cg::kCGWindowListOptionOnScreenOnly | cg::kCGWindowListExcludeDesktopElements,
                           cg::kCGNullWindowID);
        if (!list)
            return {};
        rows = std::move(*list);
    }
    std::vector<MouseWindowRouteCandidate> candidates;
    // Keeps the order of the rows, because the search without an exact id takes the first match as
    // the frontmost.
    for (const platform::Value& row : rows) {
        if (auto candidate = pointerRouteCandidate(row, exactWindowID.has_value()))
            candidates.push_back(*candidate);
    }
    return candidates;
}

std::optional<std::int64_t> BackgroundInputDriver::intValue(const platform::Value* from) {
    return SystemIdentityResolver::intValue(from);
}

std::optional<std::uint32_t>
BackgroundInputDriver::resolveTargetWindowID(platform::Point at, std::int32_t targetProcessIdentifier,
                                             std::optional<std::uint32_t> exactWindowID,
                                             const std::vector<MouseWindowRouteCandidate>& candidates) {
    if (!exactWindowID) {
        // Windows of other processes are passed over even when they lie in front: the question is
        // which window of this process holds the point, not which window is visible there.
        for (const MouseWindowRouteCandidate& candidate : candidates) {
            if (candidate.processIdentifier == targetProcessIdentifier && candidate.layer == 0 &&
                candidate.bounds.contains(at))
                return candidate.windowID;
        }
        return std::nullopt;
    }
    const std::string id = std::to_string(*exactWindowID);
    // Takes the first row with the id and judges that row alone. The checks run from existence to
    // owner, layer and bounds, so a window that fails several is reported by the earliest. Alpha
    // and the on-screen flag are not consulted here; `exactOnScreenWindowRoute` does that.
    const auto found =
        std::find_if(candidates.begin(), candidates.end(),
                     [&](const MouseWindowRouteCandidate& c) { return c.windowID == *exactWindowID; });
    if (found == candidates.end())
        throw TovikError::snapshotStale("Target window " + id + " no longer exists");
    if (found->processIdentifier != targetProcessIdentifier)
        throw TovikError::snapshotStale("Target window " + id + " is now owned by another process");
    if (found->layer != 0)
        throw TovikError::snapshotStale("Target window " + id + " is no longer interactive");
    if (!found->bounds.contains(at))
        throw TovikError::snapshotStale("Resolved click point is outside target window " + id);
    return *exactWindowID;
}

std::optional<BackgroundInputDriver::MouseWindowRouteCandidate>
BackgroundInputDriver::exactOnScreenWindowRoute(platform::Point at, std::uint32_t windowID,
                                                const std::vector<MouseWindowRouteCandidate>& candidates) {
    // Window number 0 is the null window, so it is refused even if a row carries it.
    if (!pointerRouteIsFinite(at) || windowID == 0)
        return std::nullopt;
    for (const MouseWindowRouteCandidate& candidate : candidates) {
        const platform::Rect& bounds = candidate.bounds;
        // The edges are tested for finiteness as well as the size, because a rectangle of infinite
        // width could still contain the point. A row that fails lets the scan go on to a later row
        // with the same id.
        if (candidate.windowID == windowID && candidate.isOnScreen && std::isfinite(candidate.alpha) &&
            candidate.alpha > 0 && std::isfinite(bounds.minX()) && std::isfinite(bounds.maxX()) &&
            std::isfinite(bounds.minY()) && std::isfinite(bounds.maxY()) && bounds.width() > 0 &&
            bounds.height() > 0 && bounds.contains(at))
            return candidate;
    }
    return std::nullopt;
}

std::optional<BackgroundInputDriver::PointerReceiverIdentity>
BackgroundInputDriver::accessibilityPointerReceiver(platform::Point at) {
    if (!pointerRouteIsFinite(at))
        return std::nullopt;
    const auto hit = ulmark::Element::elementAtPoint(at, 0);
    if (!hit)
        return std::nullopt;
    const auto owner = platform::ax::backend()->getPid(hit->underlyingElement);
    if (owner.error != platform::ax::error::success || !owner.value || *owner.value < 1)
        return std::nullopt;
    // The element's process answers which window holds it: on its lane, never on the calling
    // thread, which may hold the main actor; one that does not answer in time names no receiver.
    std::optional<std::uint32_t> windowID;
    try {
        // The closure holds its own copy of the element reference, so it does not refer to `hit`
        // in this frame.
        windowID = ApplicationReadLane::run(
            *owner.value, std::nullopt, kPointerReceiverWindowSeconds,
            "The element under the pointer of application PID " + std::to_string(*owner.value),
            [element = hit->underlyingElement] { return windowOfElement(element); });
    } catch (const platform::CancellationError&) {
        // Cancellation must reach the caller and not look like an empty spot on the screen, so
        // this handler has to stand before the catch-all.
        throw;
    } catch (...) {
        return std::nullopt;
    }
    if (!windowID)
        return std::nullopt;
    const auto observation = SystemIdentityResolver::exactWindowCatalogObservation(*windowID);
    const auto* present = observation.as<SystemIdentityResolver::ExactWindowCatalogObservation::Present>();
    if (!present)
        return std::nullopt;
    const auto identity = SystemIdentityResolver::windowIdentity(present->entry);
    // The catalog entry must carry the number that was asked for and a real owner before it is
    // believed.
    if (!identity || identity->windowID != *windowID || identity->ownerProcessIdentifier <= 0)
        return std::nullopt;
    // The first field is the window's owner by the catalog, the last the process of the element.
    // They are not compared here, and both are 32-bit integers, so swapping them would still
    // compile.
    return PointerReceiverIdentity{identity->ownerProcessIdentifier, *windowID, *owner.value};
}

std::optional<std::uint32_t> BackgroundInputDriver::windowOfElement(const platform::ax::ElementRef& element) {
    if (const auto own = nonzeroWindowNumber(element))
        return own;
    const auto read = platform::ax::backend()->copyAttributeValue(element, "AXWindow");
    if (read.error != platform::ax::error::success || !read.value || !read.value->elementValue())
        return std::nullopt;
    const platform::ax::ElementRef window = *read.value->elementValue();
    const auto ax = platform::ax::backend();
    // The short limit starts here: the reads on `element` above run under whatever time-out that
    // reference already has.
    ax->setMessagingTimeout(window, kPointerRouteWindowTimeout);
    // Setting 0 returns the reference to the default time-out on every way out. The return
    // expression is evaluated before this guard runs, so the last read is still under the short
    // limit.
    const platform::ScopeExit reset([&]() noexcept { ax->setMessagingTimeout(window, 0); });
    return nonzeroWindowNumber(window);
}

} // namespace tovik::automation
