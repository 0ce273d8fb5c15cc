/*
 * Maps a quit request to JSON and back, leaving the pin out when there is none.
 */
#include "TovikAutomationKit/AutomationVocabulary/ApplicationQuitRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void ApplicationQuitRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("identifier", identifier);
    object.encode("force", force);
    // The missing key decodes to an empty optional, so an unpinned request stays unpinned after a
    // round trip instead of gaining a zero identity.
    if (expectedIdentity)
        object.encode("expectedIdentity", *expectedIdentity);
}

ApplicationQuitRequest ApplicationQuitRequest::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return ApplicationQuitRequest{object.decode<std::string>("identifier"), object.decode<bool>("force"),
                                  object.decodeIfPresent<ApplicationProcessIdentity>("expectedIdentity")};
}

} // namespace tovik::automation
