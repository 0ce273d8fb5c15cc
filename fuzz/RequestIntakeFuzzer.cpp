// The host's intake of request bytes: preflight, decoding and the questions asked before serving.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/FuzzChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tovik::fuzzing::reportToFuzzer(
        tovik::fuzzing::checkRequestIntake(std::string_view(reinterpret_cast<const char*>(data), size)));
}
