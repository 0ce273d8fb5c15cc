#include "TovikAutomationKit/SnapshotStore/UIElement.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"

namespace tovik::automation {

bool UIElement::isOCRSemanticEvidence() const {
    if (!platform::text::lowercased(id).starts_with("ocr_"))
        return false;
    if (!platform::text::caseInsensitiveEquals(role, "AXStaticText") &&
        !platform::text::caseInsensitiveEquals(role, "staticText"))
        return false;
    return !isActionable && description && platform::text::caseInsensitiveEquals(*description, "ocr");
}

void UIElement::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("id", id);
    object.encode("elementId", elementId);
    object.encode("role", role);
    object.encodeIfPresent("title", title);
    object.encodeIfPresent("label", label);
    object.encodeIfPresent("value", value);
    object.encodeIfPresent("description", description);
    object.encodeIfPresent("help", help);
    object.encodeIfPresent("roleDescription", roleDescription);
    object.encodeIfPresent("identifier", identifier);
    object.encodeIfPresent("confidence", confidence);
    object.encode("frame", frame);
    object.encode("isActionable", isActionable);
    object.encodeIfPresent("isEnabled", isEnabled);
    object.encodeIfPresent("isSelected", isSelected);
    object.encodeIfPresent("isValueSettable", isValueSettable);
    object.encodeIfPresent("parentId", parentId);
    object.encode("children", children);
    object.encodeIfPresent("keyboardShortcut", keyboardShortcut);
}

UIElement UIElement::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    UIElement element;
    element.id = object.decode<std::string>("id");
    element.elementId = object.decode<std::string>("elementId");
    element.role = object.decode<std::string>("role");
    element.title = object.decodeIfPresent<std::string>("title");
    element.label = object.decodeIfPresent<std::string>("label");
    element.value = object.decodeIfPresent<std::string>("value");
    element.description = object.decodeIfPresent<std::string>("description");
    element.help = object.decodeIfPresent<std::string>("help");
    element.roleDescription = object.decodeIfPresent<std::string>("roleDescription");
    element.identifier = object.decodeIfPresent<std::string>("identifier");
    element.confidence = object.decodeIfPresent<double>("confidence");
    element.frame = object.decode<platform::Rect>("frame");
    element.isActionable = object.decode<bool>("isActionable");
    element.isEnabled = object.decodeIfPresent<bool>("isEnabled");
    element.isSelected = object.decodeIfPresent<bool>("isSelected");
    element.isValueSettable = object.decodeIfPresent<bool>("isValueSettable");
    element.parentId = object.decodeIfPresent<std::string>("parentId");
    element.children = object.decode<std::vector<std::string>>("children");
    element.keyboardShortcut = object.decodeIfPresent<std::string>("keyboardShortcut");
    return element;
}

} // namespace tovik::automation
