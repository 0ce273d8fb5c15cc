// The foundation's JSON reader and writer on arbitrary text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/FuzzChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tovik::fuzzing::reportToFuzzer(
        tovik::fuzzing::checkJsonText(std::string_view(reinterpret_cast<const char*>(data), size)));
}
