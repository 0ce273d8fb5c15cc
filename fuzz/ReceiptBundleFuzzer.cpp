// Exported receipt bundles, decoded and checked for integrity as any verifier does.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/FuzzChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tovik::fuzzing::reportToFuzzer(
        tovik::fuzzing::checkReceiptBundle(std::string_view(reinterpret_cast<const char*>(data), size)));
}
