#include "Ulmark/AccessibilitySearchAndPathNavigation/PathUtils.hpp"

#include "Platform/Core/Text/Text.hpp"

namespace ulmark::PathUtils {

namespace {

namespace text = platform::text;

// The value without one pair of the same quote around it, when it has more than one character.
std::string unquotedPathValue(std::string value) {
    const auto characters = text::graphemeClusters(value);
    if (characters.size() < 2 || characters.front() != characters.back())
        return value;
    if (characters.front() != "\"" && characters.front() != "'")
        return value;
    return value.substr(characters.front().size(), value.size() - 2 * characters.front().size());
}

} // namespace

namespace detail {

std::vector<std::string> splitOmittingEmpty(std::string_view input, char separator,
                                            std::optional<std::size_t> maxSplits) {
    const std::string separatorCharacter(1, separator);
    std::vector<std::string> pieces;
    std::string piece;
    bool limitReached = maxSplits == std::size_t{0};
    for (auto& character : text::graphemeClusters(input)) {
        if (limitReached || character != separatorCharacter) {
            piece += character;
            continue;
        }
        if (piece.empty())
            continue;
        pieces.push_back(std::move(piece));
        piece.clear();
        // Only pieces that were kept count against the limit, so leading separators do not.
        limitReached = maxSplits && pieces.size() == *maxSplits;
    }
    if (!piece.empty())
        pieces.push_back(std::move(piece));
    return pieces;
}

} // namespace detail

const std::map<std::string, std::string>& attributeKeyMappings() {
    static const auto* mappings = new std::map<std::string, std::string>{
        {"role", "AXRole"},
        {"subrole", "AXSubrole"},
        {"title", "AXTitle"},
        {"value", "AXValue"},
        {"identifier", "AXIdentifier"},
        {"id", "AXIdentifier"},
        {"domid", "AXDOMIdentifier"},
        {"domclass", "AXDOMClassList"},
        {"help", "AXHelp"},
        {"description", "AXDescription"},
        {"placeholder", "AXPlaceholderValue"},
        {"enabled", "AXEnabled"},
        {"focused", "AXFocused"},
    };
    return *mappings;
}

PathComponent parsePathComponent(std::string_view pathComponent) {
    const auto parts =
        detail::splitOmittingEmpty(text::trimmingWhitespacesAndNewlines(pathComponent), ':', std::size_t{1});
    if (parts.size() != 2)
        return {};
    return {parts[0], parts[1]};
}

std::map<std::string, std::string> parseRichPathComponent(std::string_view pathComponent) {
    std::map<std::string, std::string> criteria;
    for (const auto& piece : detail::splitOmittingEmpty(text::trimmingWhitespacesAndNewlines(pathComponent), ',')) {
        const auto parts = detail::splitOmittingEmpty(text::trimmingWhitespacesAndNewlines(piece), ':', std::size_t{1});
        if (parts.size() != 2)
            continue;
        std::string key = text::trimmingWhitespacesAndNewlines(parts[0]);
        criteria[std::move(key)] = unquotedPathValue(text::trimmingWhitespacesAndNewlines(parts[1]));
    }
    return criteria;
}

} // namespace ulmark::PathUtils
