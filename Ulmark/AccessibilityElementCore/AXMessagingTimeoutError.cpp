#include "Ulmark/AccessibilityElementCore/AXMessagingTimeoutError.hpp"

#include "Platform/Core/Text/Describe.hpp"

namespace ulmark {

std::string AXMessagingTimeoutError::description() const {
    using platform::text::describe;
    return visit(platform::Overloaded{
        [](const SystemFailure& failure) {
            return "macOS refused the AX messaging timeout (AXError " + describe(failure.code) + ").";
        },
        [](const ResetFailure& failure) {
            return "macOS refused to clear the AX messaging timeout (AXError " + describe(failure.code) + ").";
        },
        [](const InvalidTimeout&) { return std::string("AX messaging timeout must be finite and greater than zero."); },
        [](const NestedScope&) {
            return std::string("An AX messaging timeout scope is already active for this element.");
        },
    });
}

} // namespace ulmark
