#pragma once

// Browser connection handoff is not carried yet: the operation context is a placeholder, so no
// handoff can be authorised from it.
#include "TovikBridge/BridgeWireModel/TovikBridgePlaceholderPayload.hpp"
