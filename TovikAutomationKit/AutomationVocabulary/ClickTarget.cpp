/*
 * Converts a click target to and from an object whose "kind" text selects which other keys are
 * present. Encoding and decoding spell the kinds and keys separately, so a change to one must be
 * made in the other.
 */
#include "TovikAutomationKit/AutomationVocabulary/ClickTarget.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

namespace json = platform::json;

void ClickTarget::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    // One handler per alternative: the point (3, 4) becomes kind "coordinates" with x 3 and y 4,
    // while the other two store their text under "value".
    visit(platform::Overloaded{
        [&](const ElementId& element) {
            object.encode("kind", std::string("elementId"));
            object.encode("value", element.value);
        },
        [&](const Coordinates& coordinates) {
            object.encode("kind", std::string("coordinates"));
            object.encode("x", coordinates.point.x);
            object.encode("y", coordinates.point.y);
        },
        [&](const Query& query) {
            object.encode("kind", std::string("query"));
            object.encode("value", query.value);
        },
    });
}

ClickTarget ClickTarget::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    const auto kind = object.decode<std::string>("kind");
    if (kind == "elementId")
        return elementId(object.decode<std::string>("value"));
    if (kind == "coordinates") {
        const auto x = object.decode<double>("x");
        return coordinates(platform::Point{x, object.decode<double>("y")});
    }
    if (kind == "query")
        return query(object.decode<std::string>("value"));
    // This call must not return, because no return statement follows it.
    object.corrupted("kind", "Unknown ClickTarget kind: " + kind);
}

} // namespace tovik::automation
