#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// Why the accessibility route was not used or did not succeed. Six cases share their names with the action
// input's refusal reasons and one with its stale-element error.
#define TOVIK_UI_INPUT_FALLBACK_REASON_CASES(X)                                                              \
    X(actionUnsupported, "actionUnsupported")                                                                \
    X(attributeUnsupported, "attributeUnsupported") X(valueNotSettable, "valueNotSettable")                  \
        X(secureValueNotAllowed, "secureValueNotAllowed") X(missingElement, "missingElement")                \
            X(staleElement, "staleElement") X(menuShortcutUnavailable, "menuShortcutUnavailable")            \
                X(actionFailed, "actionFailed")
PLATFORM_ENUM(UIInputFallbackReason, TOVIK_UI_INPUT_FALLBACK_REASON_CASES)
#undef TOVIK_UI_INPUT_FALLBACK_REASON_CASES

} // namespace tovik::automation
