/*
 * Builds, compares and codes the listing of one dialog, including the optional boxed inventory of
 * the scan it came from. Both constructors end in the longer one, which decoding also uses. The
 * JSON form holds the inventory itself, without a trace of the box, so encoding unwraps it and
 * decoding wraps it again. A field added to the listing has to be carried through the constructor,
 * the comparison and both coding directions.
 */
#include "TovikAutomationKit/DialogLocation/DialogElements.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryInventory.hpp"

namespace tovik::automation {

// For listings made without a scan: passes an empty discovery on to the full constructor.
DialogElements::DialogElements(DialogInfo dialogInfo_, std::vector<DialogButton> buttons_,
                               std::vector<DialogTextField> textFields_,
                               std::vector<std::string> staticTexts_,
                               std::vector<DialogElement> otherElements_,
                               std::optional<ResolvedDialogTargetEvidence> resolvedTarget_)
    : DialogElements(std::move(dialogInfo_), std::move(buttons_), std::move(textFields_), std::move(staticTexts_),
                     std::move(otherElements_), std::move(resolvedTarget_), std::nullopt) {}

// Takes discovery last but initialises it first, because members are initialised in the order they
// are declared.
DialogElements::DialogElements(DialogInfo dialogInfo_, std::vector<DialogButton> buttons_,
                               std::vector<DialogTextField> textFields_,
                               std::vector<std::string> staticTexts_,
                               std::vector<DialogElement> otherElements_,
                               std::optional<ResolvedDialogTargetEvidence> resolvedTarget_,
                               std::optional<platform::Box<DialogDiscoveryInventory>> discovery_)
    : discovery(std::move(discovery_)), dialogInfo(std::move(dialogInfo_)), buttons(std::move(buttons_)),
      textFields(std::move(textFields_)), staticTexts(std::move(staticTexts_)),
      otherElements(std::move(otherElements_)), resolvedTarget(std::move(resolvedTarget_)) {}

// These defaults need the complete inventory type, which the include above supplies.
DialogElements::DialogElements(const DialogElements& other) = default;
DialogElements::DialogElements(DialogElements&& other) noexcept = default;
DialogElements& DialogElements::operator=(const DialogElements& other) = default;
DialogElements& DialogElements::operator=(DialogElements&& other) noexcept = default;
DialogElements::~DialogElements() = default;

// Comparing the discoveries compares the inventories too, so two listings of the same dialog
// differ if only one carries a scan.
bool operator==(const DialogElements& a, const DialogElements& b) {
    return a.discovery == b.discovery && a.dialogInfo == b.dialogInfo && a.buttons == b.buttons &&
           a.textFields == b.textFields && a.staticTexts == b.staticTexts &&
           a.otherElements == b.otherElements && a.resolvedTarget == b.resolvedTarget;
}

void DialogElements::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    // Written by hand because the value is boxed; without a scan the key is left out altogether.
    if (discovery)
        object.encode("discovery", discovery->get());
    object.encode("dialogInfo", dialogInfo);
    object.encode("buttons", buttons);
    object.encode("textFields", textFields);
    object.encode("staticTexts", staticTexts);
    object.encode("otherElements", otherElements);
    object.encodeIfPresent("resolvedTarget", resolvedTarget);
}

DialogElements DialogElements::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    auto discovery = object.decodeIfPresent<DialogDiscoveryInventory>("discovery");
    auto dialogInfo = object.decode<DialogInfo>("dialogInfo");
    auto buttons = object.decode<std::vector<DialogButton>>("buttons");
    auto textFields = object.decode<std::vector<DialogTextField>>("textFields");
    auto staticTexts = object.decode<std::vector<std::string>>("staticTexts");
    auto otherElements = object.decode<std::vector<DialogElement>>("otherElements");
    auto resolvedTarget = object.decodeIfPresent<ResolvedDialogTargetEvidence>("resolvedTarget");
    // An absent key leaves this empty, which keeps "no scan" distinct from a scan that found
    // nothing.
    std::optional<platform::Box<DialogDiscoveryInventory>> boxed;
    if (discovery)
        boxed.emplace(std::move(*discovery));
    return DialogElements(std::move(dialogInfo), std::move(buttons), std::move(textFields),
                          std::move(staticTexts), std::move(otherElements), std::move(resolvedTarget),
                          std::move(boxed));
}

} // namespace tovik::automation
