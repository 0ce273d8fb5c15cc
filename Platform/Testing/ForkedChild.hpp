#pragma once

#include <cstdint>
#include <functional>

#include "Platform/Core/Files/UniqueFd.hpp"

namespace platform::testing {

// The child's end of the two pipes that connect it with the test.
class ChildChannel {
public:
    ChildChannel(std::int32_t fromParent, std::int32_t toParent) : fromParent_(fromParent), toParent_(toParent) {}
    // Blocks until the test sends a byte; '\0' once the test has closed its end.
    char receive();
    void send(char byte);
    // A number as eight bytes, most significant first (`ForkedChild::receiveNumber` reads it).
    void sendNumber(std::uint64_t value);

private:
    std::int32_t fromParent_;
    std::int32_t toParent_;
};

// Another process for tests of cross-process behaviour (locks, liveness). The child runs `body`
// and exits with status 0, or 1 when `body` throws, without running the parent's exit handlers.
// The two sides take turns through single bytes on pipes, so nothing is timed: a test waits for
// the byte that says the child has reached a state, and the child waits for the byte that lets
// it go on.
class ForkedChild {
public:
    explicit ForkedChild(const std::function<void(ChildChannel&)>& body);
    // Closes the test's ends (a child waiting in `receive` gets '\0') and reaps the child.
    ~ForkedChild();
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    // Stays the child's id after it was reaped (a dead process's id, for liveness tests).
    std::int32_t pid() const { return pid_; }
    // Blocks until the child sends a byte; '\0' once the child has ended.
    char receive();
    void send(char byte);
    // A number the child sent with `ChildChannel::sendNumber`.
    std::uint64_t receiveNumber();
    // Closes the test's ends and waits for the child to end; its exit status (-1 when it was
    // killed by a signal). Later calls return the same status.
    std::int32_t wait();

private:
    std::int32_t pid_ = -1;
    std::int32_t status_ = -1;
    bool reaped_ = false;
    platform::fs::UniqueFd toChild_;
    platform::fs::UniqueFd fromChild_;
};

} // namespace platform::testing
