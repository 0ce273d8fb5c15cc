// Bytes found in a watch capture's metadata file, read back by the artifact proof.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/CaptureMetadataFuzzChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tovik::fuzzing::reportToFuzzer(
        tovik::fuzzing::checkCaptureMetadata(std::string_view(reinterpret_cast<const char*>(data), size)));
}
