#include "Ulmark/AccessibilitySearchAndPathNavigation/PathHintComponent.hpp"

#include "Platform/Core/Text/Text.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/PathUtils.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"

namespace ulmark {

namespace {

// "key=value, key=value": the segment's second form, with no unquoting.
std::map<std::string, std::string> parseEqualsPairs(std::string_view segment) {
    namespace text = platform::text;
    std::map<std::string, std::string> pairs;
    for (const auto& piece : PathUtils::detail::splitOmittingEmpty(segment, ',')) {
        const auto parts =
            PathUtils::detail::splitOmittingEmpty(text::trimmingWhitespacesAndNewlines(piece), '=', std::size_t{1});
        if (parts.size() != 2)
            continue;
        pairs[text::trimmingWhitespacesAndNewlines(parts[0])] = text::trimmingWhitespacesAndNewlines(parts[1]);
    }
    return pairs;
}

} // namespace

const std::map<std::string, std::string>& PathHintComponent::attributeAliases() {
    return PathUtils::attributeKeyMappings();
}

std::optional<PathHintComponent> PathHintComponent::make(std::string_view pathSegment) {
    auto raw = PathUtils::parseRichPathComponent(pathSegment);
    if (raw.empty())
        raw = parseEqualsPairs(pathSegment);
    std::map<std::string, std::string> criteria;
    for (auto& [key, value] : raw) {
        const auto alias = attributeAliases().find(key);
        criteria[alias == attributeAliases().end() ? key : alias->second] = std::move(value);
    }
    const std::string segment(pathSegment);
    if (criteria.empty()) {
        logWarning("PathHintComponent: Path segment '" + segment + "' produced no usable criteria after parsing.");
        return std::nullopt;
    }
    logDebug("PathHintComponent initialized. Segment: '" + segment + "' => criteria: " + describeTextMap(criteria));
    return PathHintComponent(std::move(criteria), segment);
}

} // namespace ulmark
