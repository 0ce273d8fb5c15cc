/*
 * Makes a target from a listed window, carries it through JSON and turns a returned one into the
 * identities a mutation is pinned to. The two ends are guarded differently: make yields no target
 * when the listed window and its identity disagree, while processIdentity and windowIdentity throw
 * when what came back is not something a listing prints. Decoding checks keys and types only, so a
 * decoded target may still hold values out of range until one of those two methods has accepted
 * it.
 */
#include "ZefDesktopClient/RequestAndReplyVocabulary/ManagementTarget.hpp"

#include <cmath>
#include <limits>

#include "Platform/Core/Json/CanonicalDecimal.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ManagementError.hpp"

namespace zef::client {

namespace automation = tovik::automation;

namespace {

// A bounds number as the listing prints it: a whole number without a fraction.
std::string managementBoundsNumber(double value) {
    // Below 2^53 in size a double holds every whole number exactly and the cast to 64 bits cannot
    // overflow, so 640.0 prints as 640. Infinity, not-a-number, larger values and fractions such
    // as -0.5 go to describe.
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9007199254740992.0)
        return std::to_string(static_cast<std::int64_t>(value));
    return platform::text::describe(value);
}

} // namespace

std::optional<ManagementTarget> ManagementTarget::make(const automation::ServiceWindowInfo& window,
                                                       std::int32_t pid) {
    const auto& identity = window.mutationIdentity;
    // The order matters: the identity must be known to exist before its members are read, and the
    // captured bounds before they are compared.
    if (!identity || identity->ownerProcessIdentifier != pid || identity->windowID != window.windowID ||
        !identity->capturedBounds || !platform::exactlyEqualBounds(*identity->capturedBounds, window.bounds))
        return std::nullopt;
    return ManagementTarget{pid, std::to_string(identity->ownerProcessStartIdentity), window.windowID,
                            Bounds(window.bounds), window.isMinimized};
}

automation::ApplicationProcessIdentity ManagementTarget::processIdentity() const {
    // Each names the member at fault, what it must be and where the right one comes from.
    if (pid < 1)
        throw ManagementError("The pid " + std::to_string(pid) +
                              " names no application: a pid is a whole number from 1 to 2147483647, as apps "
                              "prints it. " +
                              tovik::FreshObservationHint::applicationsChanged());
    // Only the form the listing prints is accepted: no sign, no leading zeros, no white space.
    const auto startIdentity = platform::json::parseCanonicalUInt64(processStartIdentityDecimal);
    // Text such as 007 or 18446744073709551616 gives no number at all; 0 is canonical in form and
    // so needs its own test.
    if (!startIdentity || *startIdentity == 0)
        throw ManagementError("The process_start_identity_decimal \"" + processStartIdentityDecimal +
                              "\" is not one apps prints: decimal digits from 1 to 18446744073709551615, without a "
                              "sign, a space or a leading zero. " +
                              tovik::FreshObservationHint::applicationsChanged());
    return automation::ApplicationProcessIdentity{pid, *startIdentity};
}

automation::WindowMutationIdentity ManagementTarget::windowIdentity() const {
    // The process is checked before any window member, so a target wrong in both is refused for
    // its pid or start identity.
    const automation::ApplicationProcessIdentity process = processIdentity();
    // As the pid's: the member at fault, what it must be, and the listing that prints the right one.
    const std::string listAgain = tovik::FreshObservationHint::windowsChanged();
    const auto missing = [&](const char* member) {
        return ManagementError(std::string("The target has no ") + member +
                               ": a window request takes the whole target windows prints for the window (window_id, "
                               "bounds and is_minimized beside the pid and process_start_identity_decimal). " +
                               listAgain);
    };
    if (!windowID)
        throw missing("window_id");
    // The id is held in 64 bits, wider than the range allowed, so 4294967296 arrives as itself and
    // is refused here instead of wrapping to 0.
    if (*windowID < 1 || *windowID > std::numeric_limits<std::uint32_t>::max())
        throw ManagementError("The window_id " + std::to_string(*windowID) +
                              " names no window: a window_id is a whole number from 1 to 4294967295, as windows "
                              "prints it. " + listAgain);
    if (!bounds)
        throw missing("bounds");
    if (!isMinimized)
        throw missing("is_minimized");
    const auto outside = [&](const char* member, double value, const char* rule) {
        return ManagementError(std::string("The bounds ") + member + " " + managementBoundsNumber(value) +
                               " is not one windows prints: " + rule + ". " + listAgain);
    };
    if (!std::isfinite(bounds->x))
        throw outside("x", bounds->x, "x must be a finite number");
    if (!std::isfinite(bounds->y))
        throw outside("y", bounds->y, "y must be a finite number");
    // Finiteness needs its own test because every ordered comparison with not-a-number is false,
    // so width <= 0 alone would let it through.
    if (!std::isfinite(bounds->width) || bounds->width <= 0)
        throw outside("width", bounds->width, "width must be a finite number greater than 0");
    if (!std::isfinite(bounds->height) || bounds->height <= 0)
        throw outside("height", bounds->height, "height must be a finite number greater than 0");
    // The dereferences rely on the checks above having thrown for each empty optional.
    return automation::WindowMutationIdentity{*windowID, process.processIdentifier, process.processStartIdentity,
                                              bounds->rect(), *isMinimized};
}

void ManagementTarget::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("pid", pid);
    object.encode("process_start_identity_decimal", processStartIdentityDecimal);
    // An application target leaves these three empty and is written with two keys only.
    object.encodeIfPresent("window_id", windowID);
    object.encodeIfPresent("bounds", bounds);
    object.encodeIfPresent("is_minimized", isMinimized);
}

ManagementTarget ManagementTarget::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    object.requireKnownKeys({"pid", "process_start_identity_decimal", "window_id", "bounds", "is_minimized"});
    // The members are filled by position, so these calls must keep the order in which the struct
    // declares them. A missing window member becomes an empty optional. A pid or window_id of 0
    // still decodes and is refused later by the identity methods.
    return ManagementTarget{
        object.decodeRequiring<std::int32_t>(
            "pid", "a whole number from 1 to 2147483647 (the pid that apps prints)"),
        object.decodeRequiring<std::string>(
            "process_start_identity_decimal",
            "a string of decimal digits (the process_start_identity_decimal that apps prints)"),
        object.decodeIfPresentRequiring<std::int64_t>(
            "window_id", "a whole number from 1 to 4294967295 (the window_id that windows prints)"),
        object.decodeIfPresent<Bounds>("bounds"), object.decodeIfPresent<bool>("is_minimized")};
}

} // namespace zef::client
