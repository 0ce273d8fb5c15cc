#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Ulmark/AccessibilityCommandLayer/CommandType.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/Locator.hpp"
#include "Ulmark/AccessibilityVocabulary/AnyCodable.hpp"
#include "Ulmark/AccessibilityVocabulary/OutputFormat.hpp"

namespace ulmark {

// One accessibility command in its JSON form. It stands on its own: the runner takes the typed
// command envelope, and nothing converts between the two. Every JSON key is the field's name.
struct CommandEnvelope {
    std::string commandId;
    CommandType command = CommandType::ping;
    std::optional<std::string> application{};
    std::optional<std::vector<std::string>> attributes{};
    std::optional<std::map<std::string, std::string>> payload{};
    bool debugLogging = false;
    std::optional<Locator> locator{};
    std::optional<std::vector<std::string>> pathHint{};
    std::optional<std::int64_t> maxElements{};
    std::optional<std::int64_t> maxDepth{};
    std::optional<OutputFormat> outputFormat{};
    std::optional<std::string> actionName{};
    std::optional<AnyCodable> actionValue{};
    std::optional<std::vector<CommandEnvelope>> subCommands{};
    // [x, y]
    std::optional<platform::Point> point{};
    std::optional<std::int32_t> pid{};
    std::optional<std::vector<std::string>> notifications{};
    std::optional<std::vector<std::string>> includeElementDetails{};
    std::optional<bool> watchChildren{};
    std::optional<std::map<std::string, std::string>> filterCriteria{};
    std::optional<bool> includeChildrenBrief{};
    std::optional<bool> includeChildrenInText{};
    std::optional<bool> includeIgnoredElements{};

    // Writes "commandId", "command" and "debugLogging" always and every other field only when
    // present, in declaration order. Reading requires "commandId" and a "command" that names a
    // case exactly; "debugLogging" missing reads as false; a null reads as absent.
    void encode(platform::json::Encoder& encoder) const;
    static CommandEnvelope decode(const platform::json::Decoder& decoder);
    static constexpr std::string_view typeName = "CommandEnvelope";
};

} // namespace ulmark
