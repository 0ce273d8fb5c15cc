/*
 * Turns the stored error case into text: a failed operation gives its own message, a plain case
 * its fixed sentence.
 */
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerLifecycleError.hpp"

namespace tovik::automation {

std::optional<std::string> ExactWindowHeldPointerLifecycleError::errorDescription() const {
    // The list expands to one lambda per plain case, so the visit covers new entries without an
    // edit here.
    return visit(platform::Overloaded{
        [](const OperationFailed& failure) { return failure.message; },
#define TOVIK_DETAIL_HELD_POINTER_CASE_DESCRIPTION(Case, name, description)                                  \
    [](const Case&) { return std::string(description); },
        TOVIK_HELD_POINTER_LIFECYCLE_ERROR_PLAIN_CASES(TOVIK_DETAIL_HELD_POINTER_CASE_DESCRIPTION)
#undef TOVIK_DETAIL_HELD_POINTER_CASE_DESCRIPTION
    });
}

} // namespace tovik::automation
