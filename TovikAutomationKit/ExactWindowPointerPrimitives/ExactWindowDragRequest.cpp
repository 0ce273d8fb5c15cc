/*
 * Judges whether a background drag may be dispatched, and carries such a request through JSON.
 * Encoding and decoding move the fields as they are, so a decoded request can hold out-of-range
 * values until `validate()` has run on it. That method first compares the two copies of the
 * window's bounds, then tests the remaining conditions together, and reports each of the two
 * outcomes with its own exception type.
 */
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowDragRequest.hpp"

#include <cmath>
#include <utility>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/SnapshotReference.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

bool isFinite(const platform::Point& point) {
    return std::isfinite(point.x) && std::isfinite(point.y);
}

bool hasUsableGeometry(const platform::Rect& bounds) {
    // Sizes count by magnitude, so a negative width passes here, while zero, NaN and infinity do
    // not.
    const double width = std::fabs(bounds.size.width);
    const double height = std::fabs(bounds.size.height);
    return isFinite(bounds.origin) && std::isfinite(width) && std::isfinite(height) && width > 0 &&
           height > 0;
}

} // namespace

std::int64_t ExactWindowDragRequest::dispatchedUnitCount() const {
    // Testing the range first also keeps the addition from overflowing: 20 steps give 23, 97 give
    // 0.
    return sampleCountRange.contains(steps) ? steps + 3 : 0;
}

void ExactWindowDragRequest::validate() const {
    const WindowMutationIdentity& identity = target.identity();
    const platform::Rect& bounds = target.bounds();
    // Absent captured bounds skip this check and are refused below, so only a real mismatch is
    // reported as stale.
    if (identity.capturedBounds && !(*identity.capturedBounds == bounds))
        throw TovikError::snapshotStale(
            "Exact-window receipt bounds do not match the captured window identity");

    // One differing coordinate makes the endpoints distinct. NaN differs from every number and
    // would pass that test, hence the separate finiteness checks.
    const bool acceptable =
        SnapshotReference::make(snapshotID).has_value() &&
        durationMillisecondsRange.contains(durationMilliseconds) && sampleCountRange.contains(steps) &&
        identity.ownerProcessIdentifier >= 1 && identity.ownerProcessStartIdentity != 0 &&
        identity.windowID >= 1 && identity.windowID <= 4294967295 && identity.capturedBounds.has_value() &&
        hasUsableGeometry(bounds) && isFinite(from) && isFinite(to) && (from.x != to.x || from.y != to.y) &&
        bounds.contains(from) && bounds.contains(to);
    // The limits in this message are written out by hand, so a change to a range in the header
    // must be repeated here and in the copy the tests compare against.
    if (!acceptable)
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::invalidRequest,
            "Background drag requires distinct finite endpoints inside one exact snapshot window, a duration "
            "of "
            "1...10000 milliseconds, and 1...96 samples.",
            "Capture the exact window again; use explicit foreground mode for cross-window gestures.",
            std::nullopt, std::nullopt);
}

void ExactWindowDragRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("snapshotID", snapshotID);
    object.encode("target", target);
    object.encode("from", from);
    object.encode("to", to);
    object.encode("durationMilliseconds", durationMilliseconds);
    object.encode("steps", steps);
    object.encode("button", button);
}

ExactWindowDragRequest ExactWindowDragRequest::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    auto decodedSnapshotID = object.decode<std::string>("snapshotID");
    auto decodedTarget = object.decode<UIAutomationTarget::ExactWindow>("target");
    const auto decodedFrom = object.decode<platform::Point>("from");
    const auto decodedTo = object.decode<platform::Point>("to");
    const auto decodedDurationMilliseconds = object.decode<std::int64_t>("durationMilliseconds");
    const auto decodedSteps = object.decode<std::int64_t>("steps");
    const auto decodedButton = object.decode<ExactWindowHeldPointerButton>("button");
    // Initialisation is by position: `from` and `to`, like duration and steps, share a type, so
    // swapping them would still compile.
    return ExactWindowDragRequest{std::move(decodedSnapshotID),
                                  std::move(decodedTarget),
                                  decodedFrom,
                                  decodedTo,
                                  decodedDurationMilliseconds,
                                  decodedSteps,
                                  decodedButton};
}

} // namespace tovik::automation
