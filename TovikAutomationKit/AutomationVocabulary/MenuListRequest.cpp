/*
 * Builds a menu listing request and converts it to and from JSON, refusing an identifier that
 * disagrees with the process identity beside it.
 */
#include "TovikAutomationKit/AutomationVocabulary/MenuListRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuRequestPinning.hpp"

namespace tovik::automation {

MenuListRequest::MenuListRequest(std::string appIdentifier, ApplicationProcessIdentity expectedIdentity)
    : appIdentifier_(std::move(appIdentifier)), expectedIdentity_(expectedIdentity) {
    // Compares the stored text, since the parameter was moved from above.
    requirePinnedIdentifier(appIdentifier_, expectedIdentity_,
                            "Exact menu list identifier must match its process-generation identity");
}

void MenuListRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("appIdentifier", appIdentifier_);
    object.encode("expectedIdentity", expectedIdentity_);
}

MenuListRequest MenuListRequest::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    auto appIdentifier = object.decode<std::string>("appIdentifier");
    const auto expectedIdentity = object.decode<ApplicationProcessIdentity>("expectedIdentity");
    // Tested ahead of the constructor so that bad JSON is reported as corrupted data under its
    // key, not as the constructor's invalid-input error. Both keys have been read by then.
    if (!isPinnedIdentifier(appIdentifier, expectedIdentity))
        object.corrupted("appIdentifier", "Exact menu list identifier contradicts its process identity");
    return MenuListRequest(std::move(appIdentifier), expectedIdentity);
}

} // namespace tovik::automation
