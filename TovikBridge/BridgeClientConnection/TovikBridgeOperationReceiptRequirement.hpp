#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::bridge {

// Whether a request may be answered without an operation receipt, or must travel attested.
#define TOVIK_BRIDGE_OPERATION_RECEIPT_REQUIREMENT_CASES(X) X(optional, "optional") X(required, "required")
PLATFORM_ENUM(TovikBridgeOperationReceiptRequirement, TOVIK_BRIDGE_OPERATION_RECEIPT_REQUIREMENT_CASES)
#undef TOVIK_BRIDGE_OPERATION_RECEIPT_REQUIREMENT_CASES

} // namespace tovik::bridge
