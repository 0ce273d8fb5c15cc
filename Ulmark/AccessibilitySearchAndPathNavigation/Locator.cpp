#include "Ulmark/AccessibilitySearchAndPathNavigation/Locator.hpp"

namespace ulmark {

void Locator::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("matchAll", matchAll);
    object.encode("criteria", criteria);
    object.encodeIfPresent("path_from_root", rootElementPathHint);
    object.encodeIfPresent("descendantCriteria", descendantCriteria);
    object.encodeIfPresent("requireAction", requireAction);
    object.encodeIfPresent("computedNameContains", computedNameContains);
    object.encodeIfPresent("debugPathSearch", debugPathSearch);
}

Locator Locator::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    Locator locator;
    locator.matchAll = object.decodeIfPresent<bool>("matchAll");
    locator.criteria =
        object.decodeIfPresent<std::vector<Criterion>>("criteria").value_or(std::vector<Criterion>{});
    locator.descendantCriteria =
        object.decodeIfPresent<std::map<std::string, std::string>>("descendantCriteria");
    locator.requireAction = object.decodeIfPresent<std::string>("requireAction");
    locator.computedNameContains = object.decodeIfPresent<std::string>("computedNameContains");
    locator.debugPathSearch = object.decodeIfPresent<bool>("debugPathSearch");
    // Only a missing or null snake-case hint falls back to the camel-case key; a hint of the
    // wrong type fails here rather than being silently replaced.
    locator.rootElementPathHint =
        object.decodeIfPresent<std::vector<JSONPathHintComponent>>("path_from_root");
    if (!locator.rootElementPathHint)
        locator.rootElementPathHint =
            object.decodeIfPresent<std::vector<JSONPathHintComponent>>("pathFromRoot");
    return locator;
}

} // namespace ulmark
