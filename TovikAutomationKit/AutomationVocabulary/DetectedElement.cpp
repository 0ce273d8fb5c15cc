/*
 * Answers questions about a detected element from its fields and its text attributes, and converts
 * the element to and from JSON. The small helpers turn an attribute into a pointer, a comparison
 * or a three-state boolean, so a missing entry stays distinct from a false one. The accessors
 * build on them: `isActionable` uses the enabled and settable states, `selectedTextRange` requires
 * focus, and `isOCRSemanticEvidence` passes the actionable answer on to a policy. Nothing is
 * cached, so a changed attribute shows in the next call.
 */
#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/OCRSemanticEvidencePolicy.hpp"
#include "Ulmark/AccessibilityVocabulary/NumberText.hpp"

namespace tovik::automation {

namespace {

constexpr std::string_view kLocationKey = "selectedTextRangeLocation";
constexpr std::string_view kLengthKey = "selectedTextRangeLength";

// Returns a pointer into the map, or null for a missing key. It holds only while that entry
// exists, so it must not outlive the map or an erase of the key.
const std::string* entry(const std::map<std::string, std::string>& attributes, std::string_view key) {
    const auto found = attributes.find(std::string(key));
    return found == attributes.end() ? nullptr : &found->second;
}

bool entryEquals(const std::map<std::string, std::string>& attributes, std::string_view key,
                 std::string_view word) {
    const std::string* value = entry(attributes, key);
    return value != nullptr && platform::text::canonicallyEquals(*value, word);
}

// Yields three states: "true" and "false" map to their values, while a missing entry or a word
// such as "1" gives no answer.
std::optional<bool> booleanEntry(const std::map<std::string, std::string>& attributes, std::string_view key) {
    const std::string* value = entry(attributes, key);
    if (value == nullptr)
        return std::nullopt;
    if (platform::text::canonicallyEquals(*value, "true"))
        return true;
    if (platform::text::canonicallyEquals(*value, "false"))
        return false;
    return std::nullopt;
}

// Present only when the producer wrote an enabled state it did not actually read.
bool enabledStateIsUnknown(const std::map<std::string, std::string>& attributes) {
    // A missing marker means the state is known. Once present, anything but "true", even an empty
    // text, makes it unknown.
    const std::string* known = entry(attributes, "axEnabledKnown");
    return known != nullptr && !platform::text::canonicallyEquals(*known, "true");
}

bool typeIsActionable(ElementType type) {
    // Without a default label, a compiler that checks enum coverage can point at a type added
    // later but not classified here.
    switch (type) {
    case ElementType::button:
    case ElementType::textField:
    case ElementType::link:
    case ElementType::slider:
    case ElementType::checkbox:
    case ElementType::menu:
    case ElementType::radioButton:
    case ElementType::menuItem:
        return true;
    case ElementType::image:
    case ElementType::group:
    case ElementType::other:
    case ElementType::staticText:
    case ElementType::window:
    case ElementType::dialog:
        return false;
    }
    return false;
}

} // namespace

bool DetectedElement::isActionable() const {
    // With `isEnabled` false and no marker the element is refused. With "axEnabledKnown" set to
    // "false" that same false is only a default, and the later rules decide.
    if (!enabledStateIsUnknown(attributes) && !isEnabled)
        return false;
    // An unknown settable state does not equal true, so it falls through just as false does.
    if (isValueSettable() == true)
        return true;
    // An explicit entry is final in both directions: a button marked "false" is refused, and so is
    // one with an unrecognised word, without consulting its type.
    if (const std::string* actionable = entry(attributes, "isActionable"))
        return platform::text::canonicallyEquals(*actionable, "true");
    return typeIsActionable(type);
}

std::optional<bool> DetectedElement::knownIsEnabled() const {
    if (enabledStateIsUnknown(attributes))
        return std::nullopt;
    return isEnabled;
}

std::optional<bool> DetectedElement::isValueSettable() const {
    return booleanEntry(attributes, "isValueSettable");
}

std::optional<bool> DetectedElement::isFocused() const {
    return booleanEntry(attributes, "isFocused");
}

std::optional<TextSelectionRange> DetectedElement::selectedTextRange() const {
    // Unknown focus is treated like no focus, because an empty optional differs from true.
    if (type != ElementType::textField || isFocused() != true)
        return std::nullopt;
    // A secure field never reports a selection.
    if (entryEquals(attributes, "role", "AXSecureTextField") ||
        entryEquals(attributes, "subrole", "AXSecureTextField"))
        return std::nullopt;
    const std::string* locationText = entry(attributes, kLocationKey);
    const std::string* lengthText = entry(attributes, kLengthKey);
    // Half a range is no range: a location without a length gives nothing.
    if (locationText == nullptr || lengthText == nullptr)
        return std::nullopt;
    const std::optional<std::int64_t> location = ulmark::parseWholeInteger(*locationText);
    const std::optional<std::int64_t> length = ulmark::parseWholeInteger(*lengthText);
    if (!location || !length)
        return std::nullopt;
    return TextSelectionRange::make(*location, *length);
}

DetectedElement
DetectedElement::replacingSelectedTextRange(const std::optional<TextSelectionRange>& range) const {
    DetectedElement copy = *this;
    // Both entries are written or erased together, since `selectedTextRange` needs the pair. Type
    // and focus stay untouched, so a copy of an unfocused field still reports no selection.
    if (range) {
        copy.attributes.insert_or_assign(std::string(kLocationKey),
                                         platform::text::describe(range->location()));
        copy.attributes.insert_or_assign(std::string(kLengthKey), platform::text::describe(range->length()));
    } else {
        copy.attributes.erase(std::string(kLocationKey));
        copy.attributes.erase(std::string(kLengthKey));
    }
    return copy;
}

bool DetectedElement::isOCRSemanticEvidence() const {
    const std::string* description = entry(attributes, "description");
    const std::string* source = entry(attributes, "source");
    // The policy receives the computed `isActionable()` result rather than the raw entry, so a
    // change to those rules also reaches this answer.
    return OCRSemanticEvidencePolicy::isSemanticEvidence(
        id, type == ElementType::staticText, isActionable(),
        description ? std::optional<std::string>(*description) : std::nullopt,
        source ? std::optional<std::string>(*source) : std::nullopt);
}

void DetectedElement::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("id", id);
    object.encode("type", type);
    object.encodeIfPresent("label", label);
    object.encodeIfPresent("value", value);
    object.encode("bounds", bounds);
    // Written as stored, even when it is a default. The marker travels in `attributes`, so
    // `knownIsEnabled` can give the same answer after decoding.
    object.encode("isEnabled", isEnabled);
    object.encodeIfPresent("isSelected", isSelected);
    object.encode("attributes", attributes);
}

// Mirrors `encode`: label, value and selection may be absent, while the other keys, including an
// empty `attributes`, are read as required.
DetectedElement DetectedElement::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    DetectedElement element;
    element.id = object.decode<std::string>("id");
    element.type = object.decode<ElementType>("type");
    element.label = object.decodeIfPresent<std::string>("label");
    element.value = object.decodeIfPresent<std::string>("value");
    element.bounds = object.decode<platform::Rect>("bounds");
    element.isEnabled = object.decode<bool>("isEnabled");
    element.isSelected = object.decodeIfPresent<bool>("isSelected");
    element.attributes = object.decode<std::map<std::string, std::string>>("attributes");
    return element;
}

} // namespace tovik::automation
