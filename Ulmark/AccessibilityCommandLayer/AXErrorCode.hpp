#pragma once

#include <array>

#include "Platform/Core/Enum.hpp"

namespace ulmark {

// Why a command failed, as callers and JSON see it (the raw value).
#define ULMARK_AX_ERROR_CODE_CASES(X)                                                                        \
    X(elementNotFound, "element_not_found") X(actionFailed, "action_failed")                                 \
        X(attributeNotFound, "attribute_not_found") X(invalidCommand, "invalid_command")                     \
            X(unknownCommand, "unknown_command") X(internalError, "internal_error")                          \
                X(permissionDenied, "permission_denied") X(invalidParameter, "invalid_parameter")            \
                    X(timeout, "timeout") X(observationFailed, "observation_failed")                         \
                        X(applicationNotFound, "application_not_found")                                      \
                            X(batchOperationFailed, "batch_operation_failed")                                \
                                X(actionNotSupported, "action_not_supported")
PLATFORM_ENUM(AXErrorCode, ULMARK_AX_ERROR_CODE_CASES)
#undef ULMARK_AX_ERROR_CODE_CASES

} // namespace ulmark
