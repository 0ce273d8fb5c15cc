// Bytes found in a snapshot's "snapshot.json", read back by the snapshot store.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/SnapshotRecordFuzzChecks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tovik::fuzzing::reportToFuzzer(
        tovik::fuzzing::checkSnapshotRecord(std::string_view(reinterpret_cast<const char*>(data), size)));
}
