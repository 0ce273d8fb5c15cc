#pragma once

namespace tovik::automation {

// Which side takes the capture transaction gate around captures of a capture service: the
// service itself, or a caller that needs its captures serialised.
enum class CaptureTransactionGateOwner { caller, service };

} // namespace tovik::automation
