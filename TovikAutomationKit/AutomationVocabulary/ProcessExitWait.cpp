/*
 * Waits for a child's exit and escalates from terminate to kill; once the first wait has run out,
 * the call throws even if the child then exits.
 */
#include "TovikAutomationKit/AutomationVocabulary/ProcessExitWait.hpp"

#include <chrono>
#include <cmath>

#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

void waitForProcessExit(platform::process::Child& child, double timeoutSeconds) {
    const auto exit = child.exit();
    if (exit->wait(platform::Deadline::afterSeconds(timeoutSeconds)))
        return;
    child.terminate();
    if (!exit->wait(platform::Deadline::after(std::chrono::seconds(1)))) {
        if (child.processIdentifier() > 0)
            child.kill();
        (void)exit->wait(platform::Deadline::after(std::chrono::seconds(1)));
    }
    // Truncation makes 2.9 read as "2s"; infinity and NaN become 0, since casting them to an
    // integer is undefined.
    const double whole = std::isfinite(timeoutSeconds) ? std::trunc(timeoutSeconds) : 0;
    throw TovikError::operationError("Command timed out after " +
                                     std::to_string(static_cast<std::int64_t>(whole)) + "s");
}

} // namespace tovik::automation
