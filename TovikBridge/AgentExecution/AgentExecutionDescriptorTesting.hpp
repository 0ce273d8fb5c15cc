#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Testing/SanitizerSymbolizer.hpp"

namespace tovik::bridge::testing {

// The numbers of this process's open descriptors, sorted, so a test can see that a step left
// the table as it found it.
inline std::vector<std::string> agentExecutionOpenDescriptors() {
    platform::testing::readSanitizerSymbolsBeforeCountingDescriptors();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The next line written to `fd`, without its newline; what there was once the writing ends.
inline std::string agentExecutionLine(std::int32_t fd) {
    std::string text;
    std::uint8_t byte = 0;
    while (true) {
        const auto count = platform::fs::readSome(fd, &byte, 1);
        if (!count || *count == 0 || byte == '\n')
            return text;
        text.push_back(static_cast<char>(byte));
    }
}

} // namespace tovik::bridge::testing
