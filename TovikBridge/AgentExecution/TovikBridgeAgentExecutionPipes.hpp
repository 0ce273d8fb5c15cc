#pragma once

#include <cstdint>
#include <mutex>

#include "Platform/Core/Files/UniqueFd.hpp"

namespace tovik::bridge {

// The agent child's standard output and standard error pipes as the host holds them. All four
// ends are close-on-exec here. Each end has one owner at a time: these pipes until the spawn
// closes the write ends, or until a read end is handed to its reader, which closes it from then
// on. Every end is closed exactly once, whoever gets there first; whatever is still owned when
// the pipes go away is closed then.
class TovikBridgeAgentExecutionPipes {
public:
    // Throws `spawnFailed` with the system's error text, or "cannot set close-on-exec"; nothing
    // created so far stays open.
    TovikBridgeAgentExecutionPipes();
    ~TovikBridgeAgentExecutionPipes();
    TovikBridgeAgentExecutionPipes(const TovikBridgeAgentExecutionPipes&) = delete;
    TovikBridgeAgentExecutionPipes& operator=(const TovikBridgeAgentExecutionPipes&) = delete;

    // The numbers of the four ends as created; they stay the same after a close, so the release
    // gate can keep its child numbers off them.
    std::int32_t stdoutRead() const { return stdoutRead_; }
    std::int32_t stdoutWrite() const { return stdoutWrite_; }
    std::int32_t stderrRead() const { return stderrRead_; }
    std::int32_t stderrWrite() const { return stderrWrite_; }

    // Closes both read ends (unless handed to a reader) and both write ends (unless the spawn
    // closed them already); afterwards nothing is owned.
    void closeAll();
    // Closes the host's copies of both write ends, once the spawn is over.
    void closeParentWrites();

    // Hands a read end to its reader, which owns and closes it from then on; an invalid
    // descriptor once it was handed over or closed.
    platform::fs::UniqueFd takeStdoutRead();
    platform::fs::UniqueFd takeStderrRead();

    bool parentWritesClosed() const;
    bool allClosed() const;

private:
    platform::fs::UniqueFd takeReadEnd(bool& released, std::int32_t descriptor);

    std::int32_t stdoutRead_ = -1;
    std::int32_t stdoutWrite_ = -1;
    std::int32_t stderrRead_ = -1;
    std::int32_t stderrWrite_ = -1;
    mutable std::mutex lock_;
    bool parentWritesClosed_ = false;
    bool allClosed_ = false;
    // A read end that left these pipes' ownership, closed or handed to a reader.
    bool stdoutReadReleased_ = false;
    bool stderrReadReleased_ = false;
};

} // namespace tovik::bridge
