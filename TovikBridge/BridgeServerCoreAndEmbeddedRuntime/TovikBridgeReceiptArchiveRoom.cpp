/*
 * Recognises a full disk or quota by searching the failed archive write's detail for the system's
 * text for ENOSPC or EDQUOT; errors of another kind answer false.
 */
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeReceiptArchiveRoom.hpp"

#include <cerrno>
#include <cstring>
#include <string>

namespace tovik::bridge {

bool receiptArchiveIsOutOfRoom(const TovikBridgeOperationReceiptError& error) {
    const auto* failed = error.as<TovikBridgeOperationReceiptError::ArchiveWriteFailed>();
    if (failed == nullptr)
        return false;
    for (const int number : {ENOSPC, EDQUOT})
        if (failed->detail.find(std::strerror(number)) != std::string::npos)
            return true;
    return false;
}

} // namespace tovik::bridge
