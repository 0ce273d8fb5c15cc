#pragma once

#include "TovikBridge/BridgeWireModel/TovikBridgeOperation.hpp"
#include "TovikBridge/BridgeWireModel/TovikDaemonStatus.hpp"

namespace tovik::bridge {

// How the bridge server reaches the daemon that hosts it. The server answers `daemonStatus` and
// `daemonStop` through it and brackets every other operation with the activity calls. Every
// requirement may suspend the calling task and none throws.
class TovikDaemonControlProviding {
public:
    virtual ~TovikDaemonControlProviding() = default;

    virtual TovikDaemonStatus currentDaemonStatus() = 0;
    // Whether the daemon accepted the stop.
    virtual bool requestDaemonStop() = 0;
    // Called before an operation runs; a daemon that counts no activity keeps this default.
    virtual void recordActivityStart(TovikBridgeOperation operation) { static_cast<void>(operation); }
    // Called after an operation has finished, whether it succeeded or failed.
    virtual void recordActivityEnd(TovikBridgeOperation operation) { static_cast<void>(operation); }
};

// A daemon control that can stop conditionally and refuse new work while shutting down.
class TovikConditionalDaemonControlProviding : public TovikDaemonControlProviding {
public:
    using TovikDaemonControlProviding::requestDaemonStop;

    // Whether the daemon, being the process with this id, accepted the stop.
    virtual bool requestDaemonStop(std::int32_t expectedPID) = 0;
    // Called in place of `recordActivityStart`: whether the operation may run.
    virtual bool beginDaemonActivity(TovikBridgeOperation operation) = 0;
};

} // namespace tovik::bridge
