// A cooperating game's published manifest, read from a file another program wrote.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/FuzzChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tovik::fuzzing::reportToFuzzer(
        tovik::fuzzing::checkGameManifest(std::string_view(reinterpret_cast<const char*>(data), size)));
}
