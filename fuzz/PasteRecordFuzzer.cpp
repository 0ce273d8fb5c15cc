// The paste gate's lock file, which any program of the user can write, and which a kill of the
// host can leave cut short.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/PasteRecordFuzzChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tovik::fuzzing::reportToFuzzer(
        tovik::fuzzing::checkPasteRecordFile(std::string_view(reinterpret_cast<const char*>(data), size)));
}
