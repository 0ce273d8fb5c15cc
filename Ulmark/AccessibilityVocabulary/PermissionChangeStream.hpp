#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace ulmark {

// A running watch of this process's accessibility trust (see AXPermissionHelpers). The watch
// lasts until the handle is cancelled or dropped; either may happen on any thread, and no value
// reaches the consumer after it. Move-only.
class PermissionChangeStream {
public:
    explicit PermissionChangeStream(std::function<void()> terminate) : terminate_(std::move(terminate)) {}
    PermissionChangeStream(PermissionChangeStream&& other) noexcept : terminate_(std::move(other.terminate_)) {
        other.terminate_ = nullptr;
    }
    PermissionChangeStream& operator=(PermissionChangeStream&& other) noexcept {
        if (this != &other) {
            cancel();
            terminate_ = std::move(other.terminate_);
            other.terminate_ = nullptr;
        }
        return *this;
    }
    PermissionChangeStream(const PermissionChangeStream&) = delete;
    PermissionChangeStream& operator=(const PermissionChangeStream&) = delete;
    ~PermissionChangeStream() { cancel(); }

    void cancel() {
        if (auto terminate = std::exchange(terminate_, nullptr))
            terminate();
    }

private:
    std::function<void()> terminate_;
};

} // namespace ulmark
