#pragma once

// Browser connections are not carried yet: the receipt is a placeholder that keeps what it
// read, names no endpoint and never counts as a canonical target, so a browser target is
// refused wherever one would be written, read or checked.
#include "TovikBridge/BridgeWireModel/TovikBridgePlaceholderPayload.hpp"
