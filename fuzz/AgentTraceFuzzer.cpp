// Agent standard output, acknowledgement files and trace responses, read as a host and a client
// read them.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/AgentTraceFuzzChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tovik::fuzzing::reportToFuzzer(
        tovik::fuzzing::checkAgentTraces(std::string_view(reinterpret_cast<const char*>(data), size)));
}
