#include "ZefDesktopClient/RequestAndReplyVocabulary/StandardInput.hpp"

#include <array>

#include "Platform/Core/Files/SafeRead.hpp"

namespace zef::client {

std::optional<platform::Bytes> readStandardInput(std::int64_t maximumBytes, std::int32_t fd) {
    platform::Bytes bytes;
    std::array<std::uint8_t, 4096> chunk{};
    for (;;) {
        const auto count = platform::fs::readSome(fd, chunk.data(), static_cast<std::int64_t>(chunk.size()),
                                                  "standard input");
        if (!count) continue;  // interrupted by a signal: read again
        if (*count == 0) return bytes;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + *count);
        if (static_cast<std::int64_t>(bytes.size()) > maximumBytes) return std::nullopt;
    }
}

} // namespace zef::client
