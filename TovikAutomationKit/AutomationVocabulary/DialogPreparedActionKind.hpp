#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// What a prepared dialog action does once performed.
#define TOVIK_DIALOG_PREPARED_ACTION_KIND_CASES(X) X(clickButton, "click_button") X(dismiss, "dismiss")
PLATFORM_ENUM(DialogPreparedActionKind, TOVIK_DIALOG_PREPARED_ACTION_KIND_CASES)
#undef TOVIK_DIALOG_PREPARED_ACTION_KIND_CASES

} // namespace tovik::automation
