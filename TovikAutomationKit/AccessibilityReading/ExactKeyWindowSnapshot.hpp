#pragma once

#include <cstdint>
#include <optional>

namespace tovik::automation {

// An application's key window: its number, whether it is a sheet (and the number of the window
// it is attached to), and whether a sheet is attached to it.
struct ExactKeyWindowSnapshot {
    std::int32_t processIdentifier = 0;
    std::optional<std::int64_t> windowID;
    bool isSheet = false;
    bool hasAttachedSheet = false;
    std::optional<std::int64_t> sheetParentWindowID;
    friend bool operator==(const ExactKeyWindowSnapshot&, const ExactKeyWindowSnapshot&) = default;
};

} // namespace tovik::automation
