#pragma once

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace zef::desktop {

// A NUL-terminated copy from the C allocator, which the host application owns and releases
// through the library; null only when no memory is left.
inline char* callerCopy(std::string_view text) {
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

} // namespace zef::desktop
