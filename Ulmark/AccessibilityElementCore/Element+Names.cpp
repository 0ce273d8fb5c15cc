#include <fmt/format.h>
#include <fmt/ranges.h>

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"

namespace ulmark {

namespace {

// At most `limit` user-perceived characters; a longer text keeps `limit` - 3 and gains "...".
std::string cut(const std::string& text, std::int64_t limit) {
    if (platform::text::graphemeCount(text) <= limit)
        return text;
    return platform::text::graphemePrefix(text, limit - 3) + "...";
}

void addQuoted(std::vector<std::string>& pieces, const char* label, const std::optional<std::string>& text,
               std::int64_t limit) {
    if (text && !text->empty())
        pieces.push_back(std::string(label) + ": '" + cut(*text, limit) + "'");
}

} // namespace

std::string Element::briefDescription(ValueFormatOption option) const {
    std::vector<std::string> pieces;
    if (auto role = this->role())
        pieces.push_back("Role: " + *role);

    const bool standard = option == ValueFormatOption::smart || option == ValueFormatOption::stringified;
    if (standard) {
        if (auto pid = this->pid())
            pieces.push_back("PID: " + platform::text::describe(*pid));
        addQuoted(pieces, "Title", title(), 50);
        addQuoted(pieces, "ID", identifier(), 50);
        addQuoted(pieces, "DOMId", domIdentifier(), 50);
    }
    if (option == ValueFormatOption::stringified) {
        if (auto value = this->value()) {
            const std::string text = value->description();
            if (!text.empty() && text != "nil")
                pieces.push_back("Value: '" + cut(text, 80) + "'");
        }
        addQuoted(pieces, "Help", help(), 80);
    }

    if (pieces.empty()) {
        std::string fallback = PlainValue::element(underlyingElement).description();
        axDebugLog("briefDescription: No descriptive attributes found, falling back to underlyingElement description.",
                   AXLogEntry::Details{{"element", AnyCodable(fallback)}});
        return fallback;
    }
    return fmt::format("{}", fmt::join(pieces, ", "));
}

std::optional<std::string> Element::computedName() const {
    const std::string description = briefDescription(ValueFormatOption::raw);
    const auto found = [&](const char* attribute, std::string name) {
        axDebugLog("ComputedName: Using " + std::string(attribute) + " '" + name + "' for " + description);
        return std::optional<std::string>(std::move(name));
    };
    // Nothing is trimmed: a title of one space is still a title.
    if (auto title = this->title(); title && !title->empty())
        return found("AXTitle", *title);
    if (auto value = this->value()) {
        if (const auto* text = value->as<PlainValue::Text>(); text != nullptr && !text->value.empty())
            return found("AXValue", platform::text::graphemePrefix(text->value, 50));
    }
    for (const char* attribute : {"AXIdentifier", "AXDescription", "AXHelp", "AXPlaceholderValue"}) {
        if (auto text = this->attribute(Attribute<std::string>(attribute)); text && !text->empty())
            return found(attribute, *text);
    }
    if (auto role = this->role(); role && !role->empty()) {
        std::string name;
        // Every "AX" goes, not only a leading one.
        for (std::size_t i = 0; i < role->size(); ++i) {
            if (role->compare(i, 2, "AX") == 0) {
                ++i;
                continue;
            }
            name += (*role)[i];
        }
        return found("AXRole", name);
    }
    axDebugLog("ComputedName: No suitable attribute found for " + description + ". Returning nil.");
    return std::nullopt;
}

} // namespace ulmark
