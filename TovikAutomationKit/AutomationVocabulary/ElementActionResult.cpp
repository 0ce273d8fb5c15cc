#include "TovikAutomationKit/AutomationVocabulary/ElementActionResult.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

namespace {
constexpr std::string_view kTarget = "target";
constexpr std::string_view kActionName = "actionName";
constexpr std::string_view kAnchorPoint = "anchorPoint";
constexpr std::string_view kOldValue = "oldValue";
constexpr std::string_view kNewValue = "newValue";
constexpr std::string_view kValueVerification = "valueVerification";
constexpr std::string_view kTextSelection = "textSelection";
} // namespace

void ElementActionResult::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode(kTarget, target);
    object.encodeIfPresent(kActionName, actionName);
    object.encodeIfPresent(kAnchorPoint, anchorPoint);
    object.encodeIfPresent(kOldValue, oldValue);
    object.encodeIfPresent(kNewValue, newValue);
    object.encodeIfPresent(kValueVerification, valueVerification);
    object.encodeIfPresent(kTextSelection, textSelection);
}

ElementActionResult ElementActionResult::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    return ElementActionResult{
        object.decode<std::string>(kTarget),
        object.decodeIfPresent<std::string>(kActionName),
        object.decodeIfPresent<platform::Point>(kAnchorPoint),
        object.decodeIfPresent<std::string>(kOldValue),
        object.decodeIfPresent<std::string>(kNewValue),
        object.decodeIfPresent<ElementValueVerification>(kValueVerification),
        object.decodeIfPresent<TextSelectionResult>(kTextSelection),
    };
}

} // namespace tovik::automation
