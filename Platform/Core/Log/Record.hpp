#pragma once

#include <string>

#include "Platform/Core/Log/Level.hpp"

namespace platform::log {

// One log record as emitted: its level, where it came from and its message after privacy
// redaction.
struct Record {
    Level level = Level::info;
    std::string subsystem;
    std::string category;
    std::string message;

    friend bool operator==(const Record&, const Record&) = default;
};

} // namespace platform::log
