#include "ZefDesktopClient/RequestAndReplyVocabulary/ManagementTarget.hpp"

#include <cmath>
#include <limits>

#include "Platform/Core/Json/CanonicalDecimal.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ManagementError.hpp"

namespace zef::client {

namespace automation = tovik::automation;

std::optional<ManagementTarget> ManagementTarget::make(const automation::ServiceWindowInfo& window,
                                                       std::int32_t pid) {
    const auto& identity = window.mutationIdentity;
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
    if (!startIdentity || *startIdentity == 0)
        throw ManagementError("The process_start_identity_decimal \"" + processStartIdentityDecimal +
                              "\" is not one apps prints: decimal digits from 1 to 18446744073709551615, without a "
                              "sign, a space or a leading zero. " +
                              tovik::FreshObservationHint::applicationsChanged());
    return automation::ApplicationProcessIdentity{pid, *startIdentity};
}

automation::WindowMutationIdentity ManagementTarget::windowIdentity() const {
    const automation::ApplicationProcessIdentity process = processIdentity();
    const auto finite = [](double value) { return std::isfinite(value); };
    const bool exact = windowID && *windowID >= 1 && *windowID <= std::numeric_limits<std::uint32_t>::max() &&
                       bounds && isMinimized && finite(bounds->x) && finite(bounds->y) &&
                       finite(bounds->width) && finite(bounds->height) && bounds->width > 0 && bounds->height > 0;
    if (!exact) throw ManagementError("Use the exact window target and original bounds from desktop_windows.");
    return automation::WindowMutationIdentity{*windowID, process.processIdentifier, process.processStartIdentity,
                                              bounds->rect(), *isMinimized};
}

void ManagementTarget::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("pid", pid);
    object.encode("process_start_identity_decimal", processStartIdentityDecimal);
    object.encodeIfPresent("window_id", windowID);
    object.encodeIfPresent("bounds", bounds);
    object.encodeIfPresent("is_minimized", isMinimized);
}

ManagementTarget ManagementTarget::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    object.requireKnownKeys({"pid", "process_start_identity_decimal", "window_id", "bounds", "is_minimized"});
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
