#include "Platform/Core/Concurrency/DetachedThread.hpp"

#include <memory>
#include <pthread.h>

#include "Platform/Core/Error.hpp"

namespace platform::detail {

namespace {

void* runDetached(void* handed) noexcept {
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(handed));
    (*body)();
    return nullptr;
}

struct ThreadAttributes {
    ThreadAttributes() {
        if (const int error = ::pthread_attr_init(&attributes); error != 0)
            throw PosixError(error, "pthread_attr_init");
    }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;
    ~ThreadAttributes() { ::pthread_attr_destroy(&attributes); }
    pthread_attr_t attributes;
};

} // namespace

void startDetachedThread(std::function<void()> body) {
    ThreadAttributes made;
    if (const int error = ::pthread_attr_setdetachstate(&made.attributes, PTHREAD_CREATE_DETACHED); error != 0)
        throw PosixError(error, "pthread_attr_setdetachstate");
    auto handed = std::make_unique<std::function<void()>>(std::move(body));
    pthread_t thread;
    if (const int error = ::pthread_create(&thread, &made.attributes, runDetached, handed.get()); error != 0)
        throw PosixError(error, "pthread_create");
    // The thread owns the body from here on.
    (void)handed.release();
}

} // namespace platform::detail
