#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Platform/Core/Files/UniqueFd.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionPipes.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionReleaseGate.hpp"

namespace tovik::bridge {

// Starts the agent child stopped at the first instruction of its program, with exactly its
// five descriptors: /dev/null as standard input, the capture pipes as standard output and
// error, and the release gate's two child ends under the gate's numbers. The child is in a new
// session, with an empty signal mask and every signal at its default action, and the kernel
// holds it, root or not, to starting no process (threads only) and running no other program;
// it is resumed with SIGCONT.
class TovikBridgeAgentExecutionSpawn {
public:
    static constexpr std::int64_t maximumLaunchPayloadBytes = 524'288;

    // The stopped child, still unreaped. Signals reach it only through `processDescriptor`,
    // taken right after the start, so none can reach a later process that reuses its id.
    struct SpawnedChild {
        std::int32_t processIdentifier = 0;
        platform::fs::UniqueFd processDescriptor;
        // Its start in microseconds since 1970, read while it is stopped.
        std::uint64_t processStartIdentity = 0;
    };

    TovikBridgeAgentExecutionSpawn() = delete;

    // `arguments` follow the program path; no search path is used. Payload faults are
    // `invalidRequest` before anything is created; every other failure is `spawnFailed` with a
    // label, ": " and the system's error text, and leaves no child. Whatever the outcome, the
    // host's copies of the child's ends (both pipe write ends, the gate's release read end and
    // readiness write end) are closed when this returns.
    static SpawnedChild spawnSuspended(const std::string& executablePath,
                                       const std::vector<std::string>& arguments,
                                       const std::map<std::string, std::string>& environment,
                                       TovikBridgeAgentExecutionPipes& pipes,
                                       TovikBridgeAgentExecutionReleaseGate& releaseGate);

private:
    static void validateLaunchPayload(const std::vector<std::string>& arguments,
                                      const std::vector<std::string>& environment);
    // `spawnFailed` with `label` + ": " + the system's text for `result`, unless it is 0.
    static void check(std::int32_t result, const std::string& label);
};

} // namespace tovik::bridge
