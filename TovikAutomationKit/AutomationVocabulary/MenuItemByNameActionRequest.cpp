/*
 * Carries a click on a menu item given by name instead of by path, and converts it to and from
 * JSON. Identifier and process identity travel as separate keys that could disagree, so they are
 * compared both on construction and on decoding, through the shared pinning helpers.
 */
#include "TovikAutomationKit/AutomationVocabulary/MenuItemByNameActionRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuRequestPinning.hpp"

namespace tovik::automation {

MenuItemByNameActionRequest::MenuItemByNameActionRequest(std::string appIdentifier, std::string itemName,
                                                         ApplicationProcessIdentity expectedIdentity,
                                                         DeliveryMode deliveryMode)
    : appIdentifier_(std::move(appIdentifier)), itemName_(std::move(itemName)),
      expectedIdentity_(expectedIdentity), deliveryMode_(deliveryMode) {
    // Runs after the members are initialised, so a mismatch throws out of the constructor and no
    // request with a contradictory pin comes into being. The item name is not checked, so an empty
    // one is accepted here.
    requirePinnedIdentifier(appIdentifier_, expectedIdentity_,
                            "Exact named menu item identifier must match its process-generation identity");
}

void MenuItemByNameActionRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("appIdentifier", appIdentifier_);
    object.encode("itemName", itemName_);
    object.encode("expectedIdentity", expectedIdentity_);
    object.encode("deliveryMode", deliveryMode_);
}

MenuItemByNameActionRequest MenuItemByNameActionRequest::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    auto appIdentifier = object.decode<std::string>("appIdentifier");
    auto itemName = object.decode<std::string>("itemName");
    const auto expectedIdentity = object.decode<ApplicationProcessIdentity>("expectedIdentity");
    // The mode is the one optional key on reading, though encoding writes it every time; a
    // foreground request therefore stays foreground after a round trip.
    const auto deliveryMode =
        object.decodeIfPresent<DeliveryMode>("deliveryMode").value_or(DeliveryMode::background);
    // Every key is read before the pin is checked, so a missing key is reported as such.
    if (!isPinnedIdentifier(appIdentifier, expectedIdentity))
        object.corrupted("appIdentifier",
                         "Exact named menu item identifier contradicts its process identity");
    return MenuItemByNameActionRequest(std::move(appIdentifier), std::move(itemName), expectedIdentity,
                                       deliveryMode);
}

} // namespace tovik::automation
