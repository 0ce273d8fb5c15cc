#include "Platform/Core/Precondition.hpp"

#include <cstdio>
#include <cstdlib>

namespace platform::detail {

void preconditionFailed(const char* condition, const char* message, std::source_location location) noexcept {
    std::fprintf(stderr, "Precondition failed: %s (%s) at %s:%u in %s\n", message, condition,
                 location.file_name(), static_cast<unsigned>(location.line()), location.function_name());
    std::fflush(stderr);
    std::abort();
}

} // namespace platform::detail
