#include "Platform/Linux/ReadableSource.hpp"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Platform/Core/Error.hpp"

namespace platform::linux_ {

ReadableSource::ReadableSource(fs::UniqueFd descriptor, std::function<void()> onReadable,
                               std::function<void()> onCancelled)
    : state_(std::make_shared<State>()) {
    state_->descriptor = std::move(descriptor);
    state_->onReadable = std::move(onReadable);
    state_->onCancelled = std::move(onCancelled);
    state_->wakeDescriptor = fs::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!state_->wakeDescriptor) throw PosixError(errno, "eventfd");
    thread_ = Thread([state = state_] { state->watch(); });
}

ReadableSource::~ReadableSource() {
    cancel();
    // Dropped from one of its own callbacks, the watching thread ends on its own.
    if (thread_.isCurrent())
        thread_.releaseFromItself();
    else
        thread_.join();
}

// Under the lock, which keeps the write off a wake descriptor the ended watch has closed.
void ReadableSource::State::wake() {
    if (!wakeDescriptor)
        return;
    const std::uint64_t one = 1;
    // A full counter already wakes the watcher.
    [[maybe_unused]] const auto written = ::write(wakeDescriptor.get(), &one, sizeof one);
}

void ReadableSource::resume() {
    {
        const std::lock_guard guard(state_->lock);
        if (state_->cancelled || !state_->suspended) return;
        state_->suspended = false;
    }
    state_->changed.notify_all();
}

void ReadableSource::suspend() {
    {
        const std::lock_guard guard(state_->lock);
        if (state_->cancelled || state_->suspended) return;
        state_->suspended = true;
        state_->wake();
    }
}

void ReadableSource::cancel() {
    {
        const std::lock_guard guard(state_->lock);
        if (state_->cancelled) return;
        state_->cancelled = true;
        state_->wake();
    }
    state_->changed.notify_all();
}

void ReadableSource::State::watch() {
    for (;;) {
        {
            std::unique_lock guard(lock);
            changed.wait(guard, [this] { return cancelled || !suspended; });
            if (cancelled) break;
        }
        pollfd watched[2] = {{descriptor.get(), POLLIN, 0}, {wakeDescriptor.get(), POLLIN, 0}};
        const int ready = ::poll(watched, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if ((watched[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(wakeDescriptor.get(), &count, sizeof count);
        }
        bool report = false;
        {
            const std::lock_guard guard(lock);
            if (cancelled) break;
            report = !suspended && watched[0].revents != 0;
        }
        if (report) {
            try {
                onReadable();
            } catch (...) {
                // The owner reports its own failures; the watch goes on.
            }
        }
    }
    // Both descriptors close before the end is reported: whoever waits for it may count this
    // process's descriptors while the source, or a task still holding its owner, lives on.
    {
        const std::lock_guard guard(lock);
        wakeDescriptor.reset();
    }
    descriptor.reset();
    try {
        onCancelled();
    } catch (...) {
    }
}

AcceptResult acceptPendingConnection(std::int32_t listeningDescriptor) {
    const int accepted = ::accept4(listeningDescriptor, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (accepted < 0) {
        const int error = errno == EWOULDBLOCK ? EAGAIN : errno;
        return AcceptResult{fs::UniqueFd(), error};
    }
    return AcceptResult{fs::UniqueFd(accepted), 0};
}

} // namespace platform::linux_
