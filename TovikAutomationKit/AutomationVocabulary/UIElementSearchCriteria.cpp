/*
 * Turns a search criterion into a JSON object with two string members, "kind" and "value", and
 * back. Encoding visits the held case to choose the kind, and decoding hands the value to the
 * factory for that kind, so each kind string must be spelled the same in both directions.
 */
#include "TovikAutomationKit/AutomationVocabulary/UIElementSearchCriteria.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

namespace json = platform::json;

void UIElementSearchCriteria::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    const auto write = [&](const char* kind, const std::string& value) {
        object.encode("kind", std::string(kind));
        object.encode("value", value);
    };
    visit(platform::Overloaded{
        [&](const Label& label) { write("label", label.value); },
        [&](const Identifier& identifier) { write("identifier", identifier.value); },
        [&](const Type& type) { write("type", type.value); },
    });
}

UIElementSearchCriteria UIElementSearchCriteria::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    const auto kind = object.decode<std::string>("kind");
    auto value = object.decode<std::string>("value");
    if (kind == "label")
        return label(std::move(value));
    if (kind == "identifier")
        return identifier(std::move(value));
    if (kind == "type")
        return type(std::move(value));
    // The match is exact, so "Label" with a capital also ends here.
    object.corrupted("kind", "Unknown UIElementSearchCriteria kind: " + kind);
}

} // namespace tovik::automation
