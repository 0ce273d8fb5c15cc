#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// Who spoke a conversation message. Coded as its raw value; any other text does not decode.
#define TOVIK_MESSAGE_ROLE_CASES(X) X(system, "system") X(user, "user") X(assistant, "assistant")
PLATFORM_ENUM(MessageRole, TOVIK_MESSAGE_ROLE_CASES)
#undef TOVIK_MESSAGE_ROLE_CASES

} // namespace tovik::automation
