#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Box.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ResolvedDialogTargetEvidence.hpp"
#include "TovikAutomationKit/DialogLocation/DialogButton.hpp"
#include "TovikAutomationKit/DialogLocation/DialogElement.hpp"
#include "TovikAutomationKit/DialogLocation/DialogInfo.hpp"
#include "TovikAutomationKit/DialogLocation/DialogTextField.hpp"

namespace tovik::automation {

// A discovery inventory lists dialogs whose listings may carry an inventory again, so the
// listing holds it boxed, and names it only: the inventory's header includes this one. What the
// box needs of the inventory (copying, moving and destroying it) is defined beside the listing's
// coding, so a user of the listing includes the inventory only to read it.
struct DialogDiscoveryInventory;

// The listing of one dialog. The constructor takes the discovery scan last.
struct DialogElements {
    // The discovery scan from which the dialog was chosen.
    std::optional<platform::Box<DialogDiscoveryInventory>> discovery;
    DialogInfo dialogInfo;
    std::vector<DialogButton> buttons;
    std::vector<DialogTextField> textFields;
    std::vector<std::string> staticTexts;
    std::vector<DialogElement> otherElements;
    // The exact target the listing was made for.
    std::optional<ResolvedDialogTargetEvidence> resolvedTarget;

    DialogElements(DialogInfo dialogInfo_, std::vector<DialogButton> buttons_,
                   std::vector<DialogTextField> textFields_, std::vector<std::string> staticTexts_,
                   std::vector<DialogElement> otherElements_,
                   std::optional<ResolvedDialogTargetEvidence> resolvedTarget_ = std::nullopt);
    DialogElements(DialogInfo dialogInfo_, std::vector<DialogButton> buttons_,
                   std::vector<DialogTextField> textFields_, std::vector<std::string> staticTexts_,
                   std::vector<DialogElement> otherElements_,
                   std::optional<ResolvedDialogTargetEvidence> resolvedTarget_,
                   std::optional<platform::Box<DialogDiscoveryInventory>> discovery_);
    DialogElements(const DialogElements& other);
    DialogElements(DialogElements&& other) noexcept;
    DialogElements& operator=(const DialogElements& other);
    DialogElements& operator=(DialogElements&& other) noexcept;
    ~DialogElements();

    friend bool operator==(const DialogElements&, const DialogElements&);

    static constexpr std::string_view typeName = "DialogElements";
    void encode(platform::json::Encoder& encoder) const;
    static DialogElements decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
