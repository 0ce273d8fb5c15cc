/*
 * Builds a menu-item click request and converts it to and from JSON, keeping the rule that the
 * identifier agrees with the identity's process id. The constructor throws on a mismatch, while
 * the decoder makes the same test first so that it can report the mismatch against the JSON key.
 */
#include "TovikAutomationKit/AutomationVocabulary/MenuItemActionRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuRequestPinning.hpp"

namespace tovik::automation {

MenuItemActionRequest::MenuItemActionRequest(std::string appIdentifier, std::string itemPath,
                                             ApplicationProcessIdentity expectedIdentity,
                                             DeliveryMode deliveryMode)
    : appIdentifier_(std::move(appIdentifier)), itemPath_(std::move(itemPath)),
      expectedIdentity_(expectedIdentity), deliveryMode_(deliveryMode) {
    // Checks the member, not the parameter, whose text has already been moved out. For process id
    // 412 only "PID:412" passes; "PID:0412" does not. The process start identity takes no part in
    // this test.
    requirePinnedIdentifier(appIdentifier_, expectedIdentity_,
                            "Exact menu item identifier must match its process-generation identity");
}

void MenuItemActionRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("appIdentifier", appIdentifier_);
    object.encode("itemPath", itemPath_);
    object.encode("expectedIdentity", expectedIdentity_);
    object.encode("deliveryMode", deliveryMode_);
}

MenuItemActionRequest MenuItemActionRequest::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    auto appIdentifier = object.decode<std::string>("appIdentifier");
    auto itemPath = object.decode<std::string>("itemPath");
    const auto expectedIdentity = object.decode<ApplicationProcessIdentity>("expectedIdentity");
    const auto deliveryMode =
        object.decodeIfPresent<DeliveryMode>("deliveryMode").value_or(DeliveryMode::background);
    // Every key is read before the pin is checked, so a missing key is reported as such.
    if (!isPinnedIdentifier(appIdentifier, expectedIdentity))
        object.corrupted("appIdentifier", "Exact menu item identifier contradicts its process identity");
    // The constructor repeats the pin check on the moved text, so a matching identifier passes
    // twice.
    return MenuItemActionRequest(std::move(appIdentifier), std::move(itemPath), expectedIdentity,
                                 deliveryMode);
}

} // namespace tovik::automation
