// The certification records read from outside: a producer's monitor seal and a client's
// attestation request, decoded, written back and judged.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/CertificationRecordsFuzzChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tovik::fuzzing::reportToFuzzer(tovik::fuzzing::checkCertificationRecords(
        std::string_view(reinterpret_cast<const char*>(data), size)));
}
