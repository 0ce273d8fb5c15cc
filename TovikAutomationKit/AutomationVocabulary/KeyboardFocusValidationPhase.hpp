#pragma once

namespace tovik::automation {

// When a focused-element receipt is checked: before any input (strict, the frame must not have
// moved) or while input to an already proven element is under way (the frame may move).
enum class KeyboardFocusValidationPhase { initial, continuation };

} // namespace tovik::automation
