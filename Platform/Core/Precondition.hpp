#pragma once

#include <source_location>

namespace platform::detail {
[[noreturn]] void preconditionFailed(const char* condition, const char* message,
                                     std::source_location location) noexcept;
}

// A broken invariant that the program cannot continue past: aborts in every build type,
// after writing the condition and its location to standard error.
#define PLATFORM_PRECONDITION(condition, message)                                                            \
    do {                                                                                                     \
        if (!(condition)) [[unlikely]]                                                                       \
            ::platform::detail::preconditionFailed(#condition, message, std::source_location::current());   \
    } while (false)
