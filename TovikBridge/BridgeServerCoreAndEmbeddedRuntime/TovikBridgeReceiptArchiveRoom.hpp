#pragma once

#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

// Whether `error` is a receipt archive write that failed for want of room (the disk, or the
// user's quota, full), as the archive tells it by the system's own text of the error. A host in
// that state is not busy: no retry soon finds room, so its refusals are not told as `serverBusy`.
bool receiptArchiveIsOutOfRoom(const TovikBridgeOperationReceiptError& error);

} // namespace tovik::bridge
