// Image bytes as another program may put them on the pasteboard, read by the codecs' image source
// and by the clipboard's image input and preview.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/ImageSourceFuzzChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tovik::fuzzing::reportToFuzzer(
        tovik::fuzzing::checkImageSource(std::string_view(reinterpret_cast<const char*>(data), size)));
}
