#pragma once

namespace platform::detail {
[[noreturn]] void preconditionFailed(const char* condition, const char* message, const char* file, int line,
                                     const char* function) noexcept;
}

// A broken invariant that the program cannot continue past: aborts in every build type,
// after writing the condition and its location to standard error.
#define PLATFORM_PRECONDITION(condition, message)                                                            \
    do {                                                                                                     \
        if (!(condition)) [[unlikely]]                                                                       \
            ::platform::detail::preconditionFailed(#condition, message, __FILE__, __LINE__, __func__);      \
    } while (false)
