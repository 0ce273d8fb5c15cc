// The PNG file the system screenshot tool wrote, read back before any decoder trusts it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/FuzzChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tovik::fuzzing::reportToFuzzer(
        tovik::fuzzing::checkScreencapturePNG(std::string_view(reinterpret_cast<const char*>(data), size)));
}
