/*
 * Drains one pipe into memory until end of file, a failure, the shared byte limit or an order to
 * stop. The outer loop checks the control and polls briefly; the inner loop reads what is there
 * and asks the control how much may be kept. Each way out closes the descriptor before counting
 * the reader as finished.
 */
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionPipeReader.hpp"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "Platform/Core/Files/PollDescriptor.hpp"

namespace tovik::bridge {

TovikBridgeAgentExecutionPipeCapture
TovikBridgeAgentExecutionPipeReader::read(platform::fs::UniqueFd descriptor,
                                          TovikBridgeAgentExecutionPipeControl& control) {
    TovikBridgeAgentExecutionPipeCapture capture;
    const auto finish = [&] {
        descriptor.reset();
        control.readerFinished();
        return std::move(capture);
    };
    // The error arrives by value, so closing the descriptor in `finish` cannot overwrite it; bytes
    // captured earlier are still returned.
    const auto failWith = [&](int error) {
        capture.readErrorCode = static_cast<std::int32_t>(error);
        return finish();
    };

    // Without non-blocking mode the read after the last waiting byte would hang on an open pipe,
    // and the order to stop would go unseen.
    const int flags = ::fcntl(descriptor.get(), F_GETFL);
    if (flags < 0 || ::fcntl(descriptor.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return failWith(errno);

    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(readBufferBytes));
    for (;;) {
        if (control.isStopped()) {
            capture.truncated = control.stoppedShort();
            return finish();
        }
        const auto outcome = platform::fs::pollDescriptor(descriptor.get(), POLLIN, pollMilliseconds);
        if (outcome.ready < 0) {
            if (outcome.errorNumber == EINTR)
                continue;
            return failWith(outcome.errorNumber);
        }
        if (outcome.ready == 0)
            continue;
        // Reads until the pipe is empty; a stop during this loop is noticed through `admit`.
        for (;;) {
            const ssize_t count = ::read(descriptor.get(), buffer.data(), buffer.size());
            if (count == 0)
                return finish();
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                return failWith(errno);
            }
            const auto allowed = control.admit(static_cast<std::int64_t>(count));
            if (!allowed) {
                // Arrived after the order to stop: dropped.
                capture.truncated = true;
                return finish();
            }
            // With 6 of 10 bytes used, a read of 6 keeps its first 4.
            capture.bytes.insert(capture.bytes.end(), buffer.begin(),
                                 buffer.begin() + static_cast<std::ptrdiff_t>(*allowed));
            if (*allowed < count) {
                capture.truncated = true;
                return finish();
            }
        }
    }
}

} // namespace tovik::bridge
