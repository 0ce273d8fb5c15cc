#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::bridge {

// The coarse code of a bridge error. Coded as its name; an unknown name fails.
#define TOVIK_BRIDGE_ERROR_CODE_CASES(X)                                                                     \
    X(permissionDenied, "permissionDenied")                                                                  \
    X(notFound, "notFound")                                                                                  \
    X(timeout, "timeout")                                                                                    \
    X(invalidRequest, "invalidRequest")                                                                      \
    X(operationNotSupported, "operationNotSupported")                                                        \
    X(serverBusy, "serverBusy")                                                                              \
    X(versionMismatch, "versionMismatch")                                                                    \
    X(unauthorizedClient, "unauthorizedClient")                                                              \
    X(decodingFailed, "decodingFailed")                                                                      \
    X(internalError, "internalError")
PLATFORM_ENUM(TovikBridgeErrorCode, TOVIK_BRIDGE_ERROR_CODE_CASES)
#undef TOVIK_BRIDGE_ERROR_CODE_CASES

} // namespace tovik::bridge
