#include "TovikAutomationKit/UIAutomationService/DetectedElementMatching.hpp"

#include <array>
#include <optional>
#include <utility>

#include "Platform/Core/Text/Text.hpp"

namespace tovik::automation {

namespace {

std::string detectedElementMatchText(const std::string& text) {
    return platform::text::lowercased(platform::text::trimmingWhitespacesAndNewlines(text));
}

bool detectedElementMatches(const DetectedElement& element, const std::string& query) {
    if (element.isOCRSemanticEvidence())
        return false;
    const auto contains = [&](const std::optional<std::string>& text) {
        return text && detectedElementMatchText(*text).find(query) != std::string::npos;
    };
    if (contains(element.label) || contains(element.value))
        return true;
    static constexpr std::array<const char*, 4> attributes = {"title", "description", "identifier",
                                                              "placeholder"};
    for (const char* name : attributes) {
        const auto found = element.attributes.find(name);
        if (found != element.attributes.end() && contains(found->second))
            return true;
    }
    return false;
}

} // namespace

std::vector<DetectedElement> DetectedElementMatching::findDetectedElements(const std::string& matching,
                                                                           const ElementDetectionResult& in,
                                                                           std::int64_t limit) {
    std::vector<DetectedElement> found;
    const std::string query = detectedElementMatchText(matching);
    if (query.empty() || limit < 1)
        return found;
    for (DetectedElement& element : in.elements.all()) {
        if (!detectedElementMatches(element, query))
            continue;
        found.push_back(std::move(element));
        if (std::cmp_greater_equal(found.size(), limit))
            break;
    }
    return found;
}

} // namespace tovik::automation
