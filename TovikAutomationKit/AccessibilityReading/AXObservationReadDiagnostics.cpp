#include "TovikAutomationKit/AccessibilityReading/AXObservationReadDiagnostics.hpp"

#include <algorithm>

#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXAttributeReadCompletenessPolicy.hpp"

namespace tovik::automation::AXObservationReadDiagnostics {

const platform::log::Logger& log() {
    static const auto* logger = new platform::log::Logger("app.tovik.core", "AXObservation");
    return *logger;
}

void recordObservation(std::optional<platform::ContinuousClock::time_point> startedAt, std::int32_t processIdentifier,
                       std::optional<std::int64_t> windowID) {
    recordObservation(startedAt, processIdentifier, windowID, platform::ContinuousClock::now());
}

void recordObservation(std::optional<platform::ContinuousClock::time_point> startedAt, std::int32_t processIdentifier,
                       std::optional<std::int64_t> windowID, platform::ContinuousClock::time_point now) {
    if (!startedAt)
        return;
    const double elapsedMilliseconds = platform::secondsFrom(now - *startedAt) * 1000.0;
    log().debug("ax_observation pid={} window={} elapsed_ms={:.3f}", platform::log::Public{processIdentifier},
                platform::log::Public{windowID.value_or(0)}, platform::log::Public{elapsedMilliseconds});
}

std::vector<std::string> embeddedErrorDescriptions(const std::vector<std::string>& names,
                                                   const std::optional<std::vector<platform::Value>>& values) {
    std::vector<std::string> descriptions;
    if (!values)
        return descriptions;
    const std::size_t count = std::min(names.size(), values->size());
    for (std::size_t index = 0; index < count; ++index) {
        const auto error = AXAttributeReadCompletenessPolicy::embeddedError((*values)[index]);
        if (error && AXAttributeReadCompletenessPolicy::isIncomplete(*error))
            descriptions.push_back(names[index] + ":" + platform::text::describe(*error));
    }
    return descriptions;
}

} // namespace tovik::automation::AXObservationReadDiagnostics
