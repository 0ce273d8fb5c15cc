/*
 * Watches one directory through a non-blocking inotify descriptor and turns the queued records
 * into text lines, leaving the queue empty after each drain.
 */
#include "Platform/Testing/DirectoryEvents.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstddef>

#include "Platform/Core/Error.hpp"

namespace platform::testing {

DirectoryEvents::DirectoryEvents(const std::string& directory)
    : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (!fd_.valid())
        throw PosixError::fromErrno("inotify_init1");
    if (::inotify_add_watch(fd_.get(), directory.c_str(), IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO) < 0)
        throw PosixError::fromErrno("inotify_add_watch", directory);
}

std::vector<std::string> DirectoryEvents::drain() {
    std::vector<std::string> events;
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd_.get(), buffer, sizeof buffer);
        // With IN_NONBLOCK, an empty queue makes read fail rather than wait, which is the normal
        // way out of the loop.
        if (count <= 0)
            return events;
        for (std::size_t offset = 0; offset < static_cast<std::size_t>(count);) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
            const char* kind = (event->mask & IN_CREATE)       ? "create "
                               : (event->mask & IN_MOVED_FROM) ? "moved-from "
                                                               : "moved-to ";
            events.push_back(kind + std::string(event->len ? event->name : ""));
            // Records vary in length: len counts the name with its padding of null bytes, so the
            // next record starts after the header plus len.
            offset += sizeof(struct inotify_event) + event->len;
        }
    }
}

} // namespace platform::testing
