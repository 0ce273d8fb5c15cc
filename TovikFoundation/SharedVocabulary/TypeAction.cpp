#include "TovikFoundation/SharedVocabulary/TypeAction.hpp"

namespace tovik {

bool TypeAction::mayUseAccessibilityValueDelivery() const {
    return visit(platform::Overloaded{
        [](const Text& step) { return !step.text.empty(); },
        [](const Key& step) { return tovik::mayUseAccessibilityValueDelivery(step.key); },
        [](const Clear&) { return true; },
    });
}

void TypeAction::encode(platform::json::Encoder& encoder) const {
    platform::json::ObjectWriter object = encoder.object();
    visit(platform::Overloaded{
        [&](const Text& step) {
            object.encode("kind", std::string("text"));
            object.encode("text", step.text);
        },
        [&](const Key& step) {
            object.encode("kind", std::string("key"));
            object.encode("key", step.key);
        },
        [&](const Clear&) { object.encode("kind", std::string("clear")); },
    });
}

TypeAction TypeAction::decode(const platform::json::Decoder& decoder) {
    const platform::json::ObjectReader object = decoder.object();
    const std::string kind = object.decode<std::string>("kind");
    if (kind == "text")
        return text(object.decode<std::string>("text"));
    if (kind == "key")
        return key(object.decode<SpecialKey>("key"));
    if (kind == "clear")
        return clear();
    object.corrupted("kind", "Unknown TypeAction kind: " + kind);
}

} // namespace tovik
