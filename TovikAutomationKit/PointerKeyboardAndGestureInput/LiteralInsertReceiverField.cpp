#include "TovikAutomationKit/PointerKeyboardAndGestureInput/LiteralInsertReceiverField.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/AXElementRef.hpp"

namespace tovik::automation {

std::optional<LiteralInsertReceiverField>
LiteralInsertReceiverField::make(const UIAutomationTarget::ExactWindow& target, const RetainedFocusElement& retained,
                                 const LiteralInsertState& baseline, const std::string& text) {
    const platform::ax::ElementRef& element = retained.element;
    const WindowMutationIdentity& identity = target.identity();
    if (element.kind() != platform::ax::ElementRef::Kind::node || element.pid() != identity.ownerProcessIdentifier ||
        element.nodeID() == 0 || !target.focusedElement())
        return std::nullopt;
    return LiteralInsertReceiverField{target, element.nodeID(), element.generation(), baseline, text};
}

RetainedFocusElement LiteralInsertReceiverField::retained() const {
    return RetainedFocusElement{
        platform::ax::ElementRef::node(target.identity().ownerProcessIdentifier, elementNode, elementGeneration)};
}

std::string LiteralInsertReceiverField::encoded() const {
    return platform::json::encode(*this, platform::json::CoderOptions::plain());
}

std::optional<LiteralInsertReceiverField> LiteralInsertReceiverField::decoded(std::string_view encoded) {
    try {
        const auto field =
            platform::json::decode<LiteralInsertReceiverField>(std::string(encoded), platform::json::CoderOptions::plain());
        // Through the checks of a target made here: a receipt outside its window names nothing to read.
        const UIAutomationTarget::ExactWindow target(field.target.identity(), field.target.bounds(),
                                                     field.target.focusedElement());
        if (!target.focusedElement() || field.elementNode == 0)
            return std::nullopt;
        return LiteralInsertReceiverField{target, field.elementNode, field.elementGeneration, field.baseline,
                                          field.text};
    } catch (...) {
        return std::nullopt;
    }
}

void LiteralInsertReceiverField::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("version", currentVersion);
    object.encode("target", target);
    object.encode("elementNode", elementNode);
    object.encode("elementGeneration", elementGeneration);
    object.encode("baselineText", baseline.text);
    object.encode("baselineLocation", baseline.location);
    object.encode("baselineLength", baseline.length);
    object.encode("text", text);
}

LiteralInsertReceiverField LiteralInsertReceiverField::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    if (object.decode<std::int64_t>("version") != currentVersion)
        object.corrupted("version", "A receiver field of another version.");
    return LiteralInsertReceiverField{
        object.decode<UIAutomationTarget::ExactWindow>("target"),
        object.decode<std::uint64_t>("elementNode"),
        object.decode<std::uint64_t>("elementGeneration"),
        LiteralInsertState{object.decode<std::string>("baselineText"), object.decode<std::int64_t>("baselineLocation"),
                           object.decode<std::int64_t>("baselineLength")},
        object.decode<std::string>("text")};
}

} // namespace tovik::automation
