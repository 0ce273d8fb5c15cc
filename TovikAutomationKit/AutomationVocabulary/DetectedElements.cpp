/*
 * Treats the nine element vectors as one ordered collection by walking a table of keys and member
 * pointers. Flattening, lookup, encoding and decoding share that table, so they agree on order and
 * on key names.
 */
#include "TovikAutomationKit/AutomationVocabulary/DetectedElements.hpp"

#include <array>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"

namespace tovik::automation {

namespace {

using Group = std::vector<DetectedElement> DetectedElements::*;

// The groups with their keys, in declaration order.
struct GroupField {
    std::string_view key;
    Group member;
};
// A new vector in the struct needs a row here and a larger array size; otherwise all four methods
// would pass over it. The row order is also the order of `all()`.
constexpr std::array<GroupField, 9> kGroups{{
    {"buttons", &DetectedElements::buttons},
    {"textFields", &DetectedElements::textFields},
    {"links", &DetectedElements::links},
    {"images", &DetectedElements::images},
    {"groups", &DetectedElements::groups},
    {"sliders", &DetectedElements::sliders},
    {"checkboxes", &DetectedElements::checkboxes},
    {"menus", &DetectedElements::menus},
    {"other", &DetectedElements::other},
}};

} // namespace

std::vector<DetectedElement> DetectedElements::all() const {
    std::vector<DetectedElement> result;
    for (const GroupField& group : kGroups) {
        const std::vector<DetectedElement>& elements = this->*group.member;
        result.insert(result.end(), elements.begin(), elements.end());
    }
    return result;
}

// Walks the groups in place instead of building `all()`, and returns a copy. If a button and a
// link share an id, the button wins because its group comes first.
std::optional<DetectedElement> DetectedElements::findById(std::string_view id) const {
    for (const GroupField& group : kGroups) {
        for (const DetectedElement& element : this->*group.member) {
            if (platform::text::canonicallyEquals(element.id, id))
                return element;
        }
    }
    return std::nullopt;
}

void DetectedElements::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    for (const GroupField& group : kGroups)
        object.encode(group.key, this->*group.member);
}

DetectedElements DetectedElements::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    DetectedElements elements;
    // Each key is read as required, which matches `encode`: it writes empty groups too.
    for (const GroupField& group : kGroups)
        elements.*group.member = object.decode<std::vector<DetectedElement>>(group.key);
    return elements;
}

} // namespace tovik::automation
