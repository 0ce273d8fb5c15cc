// Bytes given to the video reader as a video file: any file a watch capture is asked to sample.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/VideoReaderFuzzChecks.hpp"

// Starts the media runtime once, before the first input, so its one-time set-up is not taken for
// a leak of an input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)tovik::fuzzing::checkVideoReader({});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tovik::fuzzing::reportToFuzzer(
        tovik::fuzzing::checkVideoReader(std::string_view(reinterpret_cast<const char*>(data), size)));
}
