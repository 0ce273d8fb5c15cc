/*
 * Builds the record of a window from its pinned identity and maps that record to JSON and back.
 * The validity rules are applied in make() alone; decode() returns the fields as they were read.
 */
#include "TovikAutomationKit/AutomationVocabulary/ApplicationScopedAccessibilityFallbackOrigin.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

std::optional<ApplicationScopedAccessibilityFallbackOrigin>
ApplicationScopedAccessibilityFallbackOrigin::make(const WindowMutationIdentity& windowIdentity) {
    // The presence test must come before isEmpty(), which dereferences the optional. One failed
    // condition is enough: window 42 with owner process 0 gives nothing, even when its bounds are
    // good.
    if (windowIdentity.windowID <= 0 || windowIdentity.ownerProcessIdentifier <= 0 ||
        windowIdentity.ownerProcessStartIdentity == 0 || !windowIdentity.capturedBounds ||
        windowIdentity.capturedBounds->isEmpty())
        return std::nullopt;
    // The bounds are known to be present here, so the record can hold a plain rectangle instead of
    // an optional.
    return ApplicationScopedAccessibilityFallbackOrigin{
        windowIdentity.windowID, windowIdentity.ownerProcessIdentifier,
        windowIdentity.ownerProcessStartIdentity, *windowIdentity.capturedBounds};
}

void ApplicationScopedAccessibilityFallbackOrigin::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("windowID", windowID);
    object.encode("processIdentifier", processIdentifier);
    object.encode("processStartIdentity", processStartIdentity);
    object.encode("windowBounds", windowBounds);
}

ApplicationScopedAccessibilityFallbackOrigin
ApplicationScopedAccessibilityFallbackOrigin::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return ApplicationScopedAccessibilityFallbackOrigin{
        object.decode<std::int64_t>("windowID"), object.decode<std::int32_t>("processIdentifier"),
        object.decode<std::uint64_t>("processStartIdentity"), object.decode<platform::Rect>("windowBounds")};
}

} // namespace tovik::automation
