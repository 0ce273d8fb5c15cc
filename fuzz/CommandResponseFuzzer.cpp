// The accessibility command layer's answers, read back from JSON text a caller holds.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/FuzzChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tovik::fuzzing::reportToFuzzer(
        tovik::fuzzing::checkCommandResponses(std::string_view(reinterpret_cast<const char*>(data), size)));
}
