#pragma once

// What the snapshot store holds of any bytes found in a "snapshot.json": they are a record of
// this version, one another version wrote, or a bad record, and nothing else escapes; a record
// read is of this version and, written again by the store's own writer, reads back equal and
// writes the same bytes, so a record saved after a load is the record that was loaded. Shared by
// the snapshot-records fuzzer and the corpus replay.

#include <string>
#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Json/EncodingError.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotStorageActor.hpp"
#include "TovikAutomationKit/SnapshotStore/UIAutomationSnapshot.hpp"
#include "TovikFoundation/SharedVocabulary/JSONCoding.hpp"
#include "fuzz/FuzzChecks.hpp"

namespace tovik::fuzzing {

inline Finding checkSnapshotRecord(std::string_view bytes) {
    using Storage = automation::SnapshotStorageActor;
    constexpr std::int64_t current = automation::UIAutomationSnapshot::currentVersion;
    const Storage::RecordReading reading = Storage::readRecord(platform::Bytes(bytes.begin(), bytes.end()));
    if (reading.record && reading.otherVersion)
        return "the bytes read both as a record and as another version's";
    if (reading.otherVersion && *reading.otherVersion == current)
        return "a record of this version was told as another version's";
    if (!reading.record)
        return std::nullopt;
    if (reading.record->version() != current)
        return "a record of version " + std::to_string(reading.record->version()) + " was read as usable";
    std::string written;
    try {
        written = JSONCoding::makeEncoder().encode(*reading.record);
    } catch (const platform::json::EncodingError&) {
        // A number beyond the double range reads as infinite, which the writer refuses.
        return std::nullopt;
    }
    const Storage::RecordReading again = Storage::readRecord(platform::bytesOf(written));
    if (!again.record)
        return "a written record does not read back: " + written;
    if (!(*again.record == *reading.record))
        return "a written record reads back unequal: " + written;
    if (JSONCoding::makeEncoder().encode(*again.record) != written)
        return "a written record writes other bytes the second time: " + written;
    return std::nullopt;
}

} // namespace tovik::fuzzing
