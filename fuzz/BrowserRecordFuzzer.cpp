// The browser records a provider or a peer sends: connection receipts, channel and execute
// requests, statuses and tool responses, each decoded and judged.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/FuzzChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tovik::fuzzing::reportToFuzzer(
        tovik::fuzzing::checkBrowserRecords(std::string_view(reinterpret_cast<const char*>(data), size)));
}
