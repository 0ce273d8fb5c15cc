#include "Ulmark/AccessibilityElementCore/AXTimeoutError.hpp"

#include "Platform/Core/Text/Describe.hpp"

namespace ulmark {

std::string AXTimeoutError::description() const {
    return "Operation timed out after " + platform::text::describe(as<OperationTimedOut>()->duration) + "s";
}

} // namespace ulmark
