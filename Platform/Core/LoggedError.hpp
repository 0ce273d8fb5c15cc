#pragma once

#include <exception>
#include <string>

#include "Platform/Core/Error.hpp"

namespace platform {

// The form a log keeps of an error: its localized description, and, for an error without words
// of its own, its domain and code beside the generic sentence, so the log still tells which error
// it was ("The operation couldn’t be completed. (ulmark.AccessibilityError, code 6)"). A user
// reads the localized description alone.
std::string loggedDescription(const Error& error);
std::string loggedDescriptionOf(const std::exception_ptr& error);

} // namespace platform
