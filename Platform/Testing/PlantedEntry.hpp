#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace platform::testing {

// What a test plants in a program's way (a link to a victim file, another user's file, a FIFO, a
// directory) is before and after the program met it: its type and permission bits, its owner,
// its links and, for a regular file, its bytes. Read without following a final link.
struct PlantedEntry {
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    std::uint64_t links = 0;
    std::string bytes;

    bool operator==(const PlantedEntry&) const = default;

    // The entry at `path`; a test failure (and an empty entry) when there is none.
    static PlantedEntry at(const std::string& path);
};

void PrintTo(const PlantedEntry& entry, std::ostream* out);

} // namespace platform::testing
