#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionClock.hpp"

namespace tovik::bridge {

// The two channels through which the host holds a stopped agent child: the child attests its
// process-creation lockdown by writing the run challenge and closing the readiness channel; the
// host releases it by writing the challenge and closing the release channel. Both are Unix stream
// socket pairs, so a release written after the child has gone fails with EPIPE instead of
// raising SIGPIPE. Every end is closed exactly once, whoever gets there first; whatever is still
// open when the gate goes away is closed then.
class TovikBridgeAgentExecutionReleaseGate {
public:
    // The first of the numbers the child may see its two ends under, and how many there are.
    static constexpr std::int32_t firstChildDescriptor = 198;
    static constexpr std::int32_t childDescriptorCandidates = 56;

    struct ChildDescriptors {
        std::int32_t release = -1;
        std::int32_t readiness = -1;
        friend bool operator==(const ChildDescriptors&, const ChildDescriptors&) = default;
    };

    // The two lowest candidates that are neither excluded nor one of the host's own ends.
    [[nodiscard]] static std::optional<ChildDescriptors>
    childDescriptors(const std::vector<std::int32_t>& excludingDescriptors,
                     const std::vector<std::int32_t>& hostEnds);

    // Throws `spawnFailed` with the system's error text or the failed step's text; nothing
    // created so far stays open.
    explicit TovikBridgeAgentExecutionReleaseGate(const std::vector<std::int32_t>& excludingDescriptors,
                                                  TovikBridgeAgentExecutionClock clock = {});
    ~TovikBridgeAgentExecutionReleaseGate();
    TovikBridgeAgentExecutionReleaseGate(const TovikBridgeAgentExecutionReleaseGate&) = delete;
    TovikBridgeAgentExecutionReleaseGate& operator=(const TovikBridgeAgentExecutionReleaseGate&) = delete;

    // The child's end of the release channel, as the host holds it until the spawn.
    std::int32_t readDescriptor() const { return readDescriptor_; }
    std::int32_t writeDescriptor() const { return writeDescriptor_; }
    std::int32_t childDescriptor() const { return childDescriptor_; }
    std::int32_t readinessReadDescriptor() const { return readinessReadDescriptor_; }
    // The child's end of the readiness channel, as the host holds it until the spawn.
    std::int32_t readinessWriteDescriptor() const { return readinessWriteDescriptor_; }
    std::int32_t childReadinessDescriptor() const { return childReadinessDescriptor_; }

    // Closes every end not yet closed; afterwards nothing can be written.
    void closeAll();
    // Closes the host's copies of the two ends the child inherits, once the spawn is over.
    void closeInheritedEnds();

    // Waits, polling every 1 ms, for exactly the challenge's bytes followed by end of file.
    // `acknowledgementTimedOut` once the clock reaches `deadline`; a cancelled sleep ends the wait
    // with its CancellationError.
    void waitForLockdown(const std::string& challenge, const platform::Deadline& deadline);

    // Writes the 64-byte challenge to the child and closes the release channel; `releaseFailed`
    // with EINVAL for another size, EALREADY once released or closed, else the write's error.
    void release(const std::string& challenge);

private:
    TovikBridgeAgentExecutionClock clock_;
    std::int32_t readDescriptor_ = -1;
    std::int32_t writeDescriptor_ = -1;
    std::int32_t childDescriptor_ = -1;
    std::int32_t readinessReadDescriptor_ = -1;
    std::int32_t readinessWriteDescriptor_ = -1;
    std::int32_t childReadinessDescriptor_ = -1;
    std::mutex lock_;
    bool parentReadClosed_ = false;
    bool parentReadinessWriteClosed_ = false;
    bool readinessReadClosed_ = false;
    bool writeClosed_ = false;
};

} // namespace tovik::bridge
