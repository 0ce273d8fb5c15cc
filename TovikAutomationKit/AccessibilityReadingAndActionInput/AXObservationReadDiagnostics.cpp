/*
 * Turns errors boxed among attribute values into short texts, leaving it to
 * AXAttributeReadCompletenessPolicy to unbox them and to decide which ones count.
 */
#include "TovikAutomationKit/AccessibilityReadingAndActionInput/AXObservationReadDiagnostics.hpp"

#include <algorithm>

#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/AccessibilityReadingAndActionInput/AXAttributeReadCompletenessPolicy.hpp"

namespace tovik::automation::AXObservationReadDiagnostics {

std::vector<std::string> embeddedErrorDescriptions(const std::vector<std::string>& names,
                                                   const std::optional<std::vector<platform::Value>>& values) {
    std::vector<std::string> descriptions;
    if (!values)
        return descriptions;
    // With three names and two values only indexes 0 and 1 are visited, so neither subscript runs
    // past its vector.
    const std::size_t count = std::min(names.size(), values->size());
    for (std::size_t index = 0; index < count; ++index) {
        const auto error = AXAttributeReadCompletenessPolicy::embeddedError((*values)[index]);
        // Ordinary values yield no error and are skipped, as are errors the policy does not call
        // incomplete.
        if (error && AXAttributeReadCompletenessPolicy::isIncomplete(*error))
            descriptions.push_back(names[index] + ":" + platform::text::describe(*error));
    }
    return descriptions;
}

} // namespace tovik::automation::AXObservationReadDiagnostics
