#pragma once

#include <memory>

#include "Platform/Core/Time.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionClock.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionPipeControl.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionRunning.hpp"

namespace tovik::bridge {

// One supervised run of the authenticated command-line program's own executable as an agent.
// Before release the child is stopped, identified, resumed only to attest its lockdown, handed
// the coordination receipt to acknowledge and held at the release gate; any failure there kills
// and reaps it, discards its output and throws a pre-release error. Once released, the run
// always answers a trace response: how the child ended and what its output was worth are
// dispositions, not errors.
//
// Every deadline, poll and delay of the run reads `clock` and sleeps through it; every time
// stamp reads `wallClock` (0 when it cannot be read).
class TovikBridgeLiveAgentExecutionRunner final : public TovikBridgeAgentExecutionRunning {
public:
    explicit TovikBridgeLiveAgentExecutionRunner(
        TovikBridgeAgentExecutionClock clock = {},
        std::shared_ptr<const platform::WallClock> wallClock = platform::WallClock::system());

    // Runs the whole run as a detached task and waits for it (a suspension point); the
    // caller's cancellation reaches the run. Its answer or error passes through unchanged.
    TovikBridgeAgentExecutionTraceResponse run(const TovikBridgeAgentExecutionTraceRequest& request,
                                               const TovikBridgePeer& peer,
                                               const std::string& servingSocketPath) override;

private:
    TovikBridgeAgentExecutionTraceResponse runDetached(const TovikBridgeAgentExecutionTraceRequest& request,
                                                       const TovikBridgePeer& peer,
                                                       const std::string& servingSocketPath) const;

    // Gives both output readers up to 0.5 s to reach the end of their pipes after the child
    // ended, then stops them; one still reading then is cut short.
    void finishPipeDrain(TovikBridgeAgentExecutionPipeControl& control) const;

    std::int64_t now() const;

    TovikBridgeAgentExecutionClock clock_;
    std::shared_ptr<const platform::WallClock> wallClock_;
};

} // namespace tovik::bridge
