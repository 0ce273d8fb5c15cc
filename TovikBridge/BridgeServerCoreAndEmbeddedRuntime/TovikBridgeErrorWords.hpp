#pragma once

#include <exception>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"

namespace tovik::bridge {

// The words an error envelope gives of any error, as a user reads them: its own description (never
// the platform's generic sentence, which names the error's type) and, as details, what else it
// says in words (its reason, or where a request could not be read), never its type or case number.
std::string errorEnvelopeMessage(const platform::Error& error);
std::optional<std::string> errorEnvelopeDetails(const platform::Error& error);
// The same of any thrown error, a foreign one included.
std::string errorEnvelopeMessage(const std::exception_ptr& error);
std::optional<std::string> errorEnvelopeDetails(const std::exception_ptr& error);

} // namespace tovik::bridge
