#include "TovikAutomationKit/InputDrivers/TypingCadence+LogDescription.hpp"

namespace tovik::automation {

std::string logDescription(const TypingCadence& cadence) {
    return cadence.visit(platform::Overloaded{
        [](const TypingCadence::Fixed& fixed) {
            return "fixed(" + std::to_string(fixed.milliseconds) + "ms)";
        },
        [](const TypingCadence::Human& human) {
            return "human(" + std::to_string(human.wordsPerMinute) + " WPM)";
        },
    });
}

} // namespace tovik::automation
