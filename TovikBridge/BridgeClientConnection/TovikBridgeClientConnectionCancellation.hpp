#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace tovik::bridge {

// Lets a cancelled task abort the blocking exchange of its request: cancelling shuts the
// registered socket down, so a blocked connect, write or read returns at once. Shared between
// the task's cancellation callback and the transport thread; held by std::shared_ptr.
class TovikBridgeClientConnectionCancellation {
public:
    using ShutdownHandler = std::function<void(std::int32_t fd)>;

    TovikBridgeClientConnectionCancellation();
    explicit TovikBridgeClientConnectionCancellation(ShutdownHandler shutdownHandler);

    // Marks the exchange cancelled and shuts the registered socket down; never closes it.
    void cancel();
    bool isCancelled() const;

    // Registers the exchange's socket unless the exchange is already cancelled; false then.
    bool registerSocket(std::int32_t fd);
    // Forgets the socket if it is still the registered one. The transport calls this before it
    // closes the socket, so a late cancel never reaches a reused descriptor.
    void unregisterSocket(std::int32_t fd);

private:
    mutable std::mutex lock_;
    ShutdownHandler shutdownHandler_;
    std::optional<std::int32_t> fileDescriptor_;
    bool isCancelled_ = false;
};

} // namespace tovik::bridge
