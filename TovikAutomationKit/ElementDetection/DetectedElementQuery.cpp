#include "TovikAutomationKit/ElementDetection/DetectedElementQuery.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "Platform/Core/Text/Text.hpp"

namespace tovik::automation {

namespace {

constexpr std::array<std::string_view, 4> kDetectedQueryAttributes = {"title", "description", "identifier",
                                                                      "placeholder"};

bool detectedElementMatchesQuery(const DetectedElement& element, const std::string& query) {
    if (element.isOCRSemanticEvidence())
        return false;
    const auto matches = [&](const std::optional<std::string>& text) {
        if (!text)
            return false;
        const auto candidate =
            platform::text::lowercased(platform::text::trimmingWhitespacesAndNewlines(*text));
        return platform::text::canonicallyContains(candidate, query);
    };
    if (matches(element.label) || matches(element.value))
        return true;
    for (const auto name : kDetectedQueryAttributes) {
        const auto found = element.attributes.find(std::string(name));
        if (found != element.attributes.end() && matches(found->second))
            return true;
    }
    return false;
}

} // namespace

std::vector<DetectedElement> findDetectedElements(const std::string& matching,
                                                  const ElementDetectionResult& in, std::int64_t limit) {
    std::vector<DetectedElement> found;
    const auto query = platform::text::lowercased(platform::text::trimmingWhitespacesAndNewlines(matching));
    if (query.empty() || limit < 1)
        return found;
    for (auto& element : in.elements.all()) {
        if (!detectedElementMatchesQuery(element, query))
            continue;
        found.push_back(std::move(element));
        if (static_cast<std::int64_t>(found.size()) == limit)
            break;
    }
    return found;
}

} // namespace tovik::automation
