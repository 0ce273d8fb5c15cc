// The client's reading of reply bytes, which no preflight bounds.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/FuzzChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tovik::fuzzing::reportToFuzzer(
        tovik::fuzzing::checkClientReply(std::string_view(reinterpret_cast<const char*>(data), size)));
}
