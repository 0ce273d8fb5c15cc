#include "Ulmark/AccessibilityCommandLayer/CommandLogText.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"

namespace ulmark {

std::string commandAppText(const std::optional<std::string>& appIdentifier) {
    return appIdentifier.value_or("focused");
}

std::string optionalCommandText(const std::optional<std::string>& text) {
    return text ? "Optional(\"" + *text + "\")" : "nil";
}

std::string optionalCommandText(const std::optional<AnyCodable>& value) {
    return value ? "Optional(" + value->description() + ")" : "nil";
}

std::string optionalCommandText(const std::optional<bool>& value) {
    return value ? "Optional(" + platform::text::describe(*value) + ")" : "nil";
}

std::string optionalCommandText(const std::optional<std::int64_t>& value) {
    return value ? "Optional(" + platform::text::describe(*value) + ")" : "nil";
}

std::string commandLocatorText(const Locator& locator) {
    try {
        return platform::json::encode(locator, platform::json::CoderOptions::plain());
    } catch (...) {
        return "Locator";
    }
}

std::string commandPointText(platform::Point point) {
    return "[" + platform::text::describe(point.x) + ", " + platform::text::describe(point.y) + "]";
}

std::string commandNamesText(const std::vector<std::string>& names) { return joinedTexts(names, ", "); }

} // namespace ulmark
