#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace tovik::bridge::testing {

// The numbers of this process's open descriptors, sorted, so a test can see that a step left
// the table as it found it.
inline std::vector<std::string> agentExecutionOpenDescriptors() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace tovik::bridge::testing
