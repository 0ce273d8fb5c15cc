#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

WindowMutationIdentity WindowMutationIdentity::withMinimizedState(bool minimized) const {
    WindowMutationIdentity copy = *this;
    copy.isMinimized = minimized;
    return copy;
}

bool WindowMutationIdentity::hasSameStableReceipt(const WindowMutationIdentity& other) const {
    return windowID == other.windowID && ownerProcessIdentifier == other.ownerProcessIdentifier &&
           ownerProcessStartIdentity == other.ownerProcessStartIdentity &&
           platform::exactlyEqualBounds(capturedBounds, other.capturedBounds);
}

void WindowMutationIdentity::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("windowID", windowID);
    object.encode("ownerProcessIdentifier", ownerProcessIdentifier);
    object.encode("ownerProcessStartIdentity", ownerProcessStartIdentity);
    object.encodeIfPresent("capturedBounds", capturedBounds);
    object.encodeIfPresent("isMinimized", isMinimized);
}

WindowMutationIdentity WindowMutationIdentity::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    WindowMutationIdentity identity;
    identity.windowID = object.decode<std::int64_t>("windowID");
    identity.ownerProcessIdentifier = object.decode<std::int32_t>("ownerProcessIdentifier");
    identity.ownerProcessStartIdentity = object.decode<std::uint64_t>("ownerProcessStartIdentity");
    identity.capturedBounds = object.decodeIfPresent<platform::Rect>("capturedBounds");
    identity.isMinimized = object.decodeIfPresent<bool>("isMinimized");
    return identity;
}

} // namespace tovik::automation
