/*
 * Ends the process with abort once the message, the condition's text and its source location are
 * written and flushed to standard error.
 */
#include "Platform/Core/Precondition.hpp"

#include <cstdio>
#include <cstdlib>

namespace platform::detail {

void preconditionFailed(const char* condition, const char* message, const char* file, int line,
                        const char* function) noexcept {
    std::fprintf(stderr, "Precondition failed: %s (%s) at %s:%d in %s\n", message, condition, file, line, function);
    std::fflush(stderr);
    std::abort();
}

} // namespace platform::detail
