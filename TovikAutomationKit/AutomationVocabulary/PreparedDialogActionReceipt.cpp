/*
 * Writes the receipt to JSON and reads it back under the same five keys, so that a decoded receipt
 * can compare equal to the one that was encoded.
 */
#include "TovikAutomationKit/AutomationVocabulary/PreparedDialogActionReceipt.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void PreparedDialogActionReceipt::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("token", token);
    object.encode("kind", kind);
    object.encode("target", target);
    // An absent optional leaves its key out, and decoding turns a missing key back into an absent
    // value.
    object.encodeIfPresent("resolvedTarget", resolvedTarget);
    object.encodeIfPresent("discoveryProof", discoveryProof);
}

PreparedDialogActionReceipt PreparedDialogActionReceipt::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    const auto token = object.decode<platform::UUID>("token");
    const auto kind = object.decode<DialogPreparedActionKind>("kind");
    auto target = object.decode<UIAutomationTarget::ExactWindow>("target");
    auto resolvedTarget = object.decodeIfPresent<ResolvedDialogTargetEvidence>("resolvedTarget");
    auto discoveryProof = object.decodeIfPresent<DialogDiscoverySelectionProof>("discoveryProof");
    // Aggregate initialisation goes by position, so these values must follow the declaration order
    // of the fields.
    return PreparedDialogActionReceipt{token, kind, std::move(target), std::move(resolvedTarget),
                                       std::move(discoveryProof)};
}

} // namespace tovik::automation
