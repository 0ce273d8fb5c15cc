#pragma once

namespace tovik::bridge {

// The host-side receipt authority of a listener. Its definition comes with the listener's receipt
// signing; until then it is only named, held and passed on by shared pointer.
class TovikBridgeOperationReceiptAuthority;

} // namespace tovik::bridge
