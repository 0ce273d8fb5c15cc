#pragma once

#include <string>

#include "Platform/Core/UUID.hpp"

namespace tovik::bridge {

// The last receipt bundle that could not be written to the export directory.
struct TovikBridgeOperationReceiptExportFailure {
    platform::UUID requestID;
    // The standardized export directory, or "<none>".
    std::string directoryPath;
    std::string message;

    friend bool operator==(const TovikBridgeOperationReceiptExportFailure&,
                           const TovikBridgeOperationReceiptExportFailure&) = default;
};

} // namespace tovik::bridge
