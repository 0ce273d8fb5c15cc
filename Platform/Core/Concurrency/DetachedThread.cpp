#include "Platform/Core/Concurrency/DetachedThread.hpp"

#include <memory>
#include <pthread.h>

#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/DescriptorShortage.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/ScopeExit.hpp"

namespace platform {

namespace detail {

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

// The token of the `Thread` this thread runs, if any. Trivially destructible, so it still
// answers while the thread's other thread_local objects are destroyed (one of them may release
// the thread's owner, which then asks whether it is on its own thread).
thread_local const ThreadEnd* runningThreadEnd = nullptr;

// The first thread_local object a `Thread` makes on its thread, so the last one destroyed:
// signalling from here keeps a join's promise that the thread's own objects are gone. The ID is
// withdrawn with it: once the thread has exited, the C library may hand it to another thread.
struct EndAtThreadExit {
    std::shared_ptr<ThreadEnd> end;

    ~EndAtThreadExit() {
        {
            std::lock_guard lock(end->mutex);
            end->ended = true;
            end->id = std::thread::id();
        }
        end->signal.notify_all();
    }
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

} // namespace detail

Thread::Thread(std::function<void()> body) {
    detail::ScopedThreadStartFailure::checkStart();
    auto end = std::make_shared<detail::ThreadEnd>();
    detail::startDetachedThread([end, body = std::move(body)] {
        // Made once on each thread, from that thread's own `end`.
        thread_local const detail::EndAtThreadExit signal{end};
        detail::runningThreadEnd = end.get();
        {
            std::lock_guard lock(end->mutex);
            end->id = std::this_thread::get_id();
        }
        body();
    });
    // Nothing throws once the thread runs: a failed start leaves no thread behind.
    end_ = std::move(end);
}

Thread Thread::inCallersTask(std::function<void()> body) {
    // A want of descriptors met here is met by the caller's call as well.
    return Thread([context = detail::currentTaskContext(), caller = fs::descriptorShortageAccountOfThisThread(),
                   body = std::move(body)] {
        const detail::ScopedTaskContext callers(context);
        fs::countDescriptorShortagesAlsoFor(caller);
        // The caller's count is reached only while its share runs.
        const ScopeExit shareEnded([]() noexcept { fs::countDescriptorShortagesAlsoFor(nullptr); });
        body();
    });
}

Thread& Thread::operator=(Thread&& other) noexcept {
    PLATFORM_PRECONDITION(!joinable(), "a thread's handle overwritten while it names a thread");
    end_ = std::move(other.end_);
    return *this;
}

Thread::~Thread() {
    PLATFORM_PRECONDITION(!joinable(), "a thread's handle dropped while it names a thread");
}

void Thread::join() {
    if (!end_)
        return;
    PLATFORM_PRECONDITION(!isCurrent(), "a thread joined from itself");
    {
        std::unique_lock lock(end_->mutex);
        end_->signal.wait(lock, [&] { return end_->ended; });
    }
    end_.reset();
}

void Thread::releaseFromItself() {
    PLATFORM_PRECONDITION(isCurrent(), "a thread's handle released from another thread");
    end_.reset();
}

bool Thread::isCurrent() const noexcept {
    return end_ != nullptr && detail::runningThreadEnd == end_.get();
}

std::thread::id Thread::id() const {
    if (!end_)
        return {};
    std::lock_guard lock(end_->mutex);
    return end_->id;
}

} // namespace platform
