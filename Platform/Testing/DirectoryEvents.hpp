#pragma once

#include <string>
#include <vector>

#include "Platform/Core/Files/UniqueFd.hpp"

namespace platform::testing {

// What happened to the names in one directory (creations and renames), as inotify reports it.
// The kernel queues each event before the call that caused it returns, so draining after a call
// sees all of that call's events without waiting.
class DirectoryEvents {
public:
    explicit DirectoryEvents(const std::string& directory);

    // "create <name>", "moved-from <name>", "moved-to <name>" in the order they happened since
    // the watch began or the last drain.
    std::vector<std::string> drain();

private:
    fs::UniqueFd fd_;
};

} // namespace platform::testing
