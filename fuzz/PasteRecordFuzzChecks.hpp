#pragma once

// What the paste gate's reading of its lock file holds of any bytes found there: it answers a
// record it can resolve or none, or calls the file unreadable, and never throws; and a rewrite into
// the slot it names, with the sequence it names, reads back as the new record when whole and as
// the record before it when any of its writes is cut short at any byte, so that no kill empties a
// record or brings back one it had replaced; and the bound of a standing paste, from whatever
// instant its record says its key went, ends at an instant of its own. The same bytes read as the
// first look kept beside the lock (ClipboardPasteFirstLook) name a record's first look or nothing,
// never throw, read back as written, never read cut short as a look at all, and bound a paste at
// an instant of their own too. Shared by the paste-records fuzzer and the corpus replay.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteFirstLook.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteRecord.hpp"
#include "fuzz/FuzzChecks.hpp"

namespace tovik::fuzzing {

inline Finding checkPasteFirstLookFile(std::string_view bytes) {
    using automation::ClipboardPasteFirstLook;
    const std::optional<ClipboardPasteFirstLook> look = ClipboardPasteFirstLook::parse(bytes);
    if (!look)
        return std::nullopt;
    const std::string written = look->bytes();
    if (ClipboardPasteFirstLook::parse(written) != look)
        return std::string("a first look does not read back as written");
    for (std::size_t cut = 0; cut < written.size(); ++cut) {
        if (ClipboardPasteFirstLook::parse(std::string_view(written).substr(0, cut)))
            return "a first look cut short after " + std::to_string(cut) + " bytes reads as a look";
    }
    const std::int64_t end = automation::ClipboardPasteRecord::standingEnd(look->firstLookAt, std::chrono::seconds(60));
    if (end != std::numeric_limits<std::int64_t>::min() && end < look->firstLookAt)
        return std::string("a standing paste's bound ends before its first look");
    return std::nullopt;
}

inline Finding checkPasteRecordFile(std::string_view bytes) {
    if (Finding finding = checkPasteFirstLookFile(bytes))
        return finding;
    using automation::ClipboardPasteRecord;
    using automation::ClipboardPasteRecordFile;
    const ClipboardPasteRecordFile::Contents contents = ClipboardPasteRecordFile::read(bytes);
    if (contents.record && (!contents.readable || !contents.record->isValid()))
        return std::string("a record was read that cannot be resolved");
    // Whatever instant a record says its key went at, its bound ends at an instant, never past it.
    if (contents.record && contents.record->keyWentAt) {
        const std::int64_t end = ClipboardPasteRecord::standingEnd(*contents.record->keyWentAt, std::chrono::seconds(60));
        if (end != std::numeric_limits<std::int64_t>::min() && end < *contents.record->keyWentAt)
            return std::string("a standing paste's bound ends before its key went");
    }
    // The gate never grows a file past its two slots, nor wraps a sequence.
    if (static_cast<std::int64_t>(bytes.size()) > ClipboardPasteRecordFile::maximumFileBytes ||
        contents.nextSequence == 0)
        return std::nullopt;
    ClipboardPasteRecord next;
    next.id = *platform::UUID::make("0F5E2C1A-9B7D-4E3F-8A21-6C4D3B2A1908");
    next.pid = 4242;
    next.processStartIdentity = 1'700'000'000'250'000;
    next.windowID = 7;
    next.pasteboardChangeCount = 12;
    next.keyWentAt = 86'400'000'000'000;
    const std::vector<ClipboardPasteRecordFile::Write> writes = ClipboardPasteRecordFile::rewrite(contents, next);
    // The file once the writes before `index` reached it whole and that one its first `count` bytes.
    const auto written = [&](std::size_t index, std::size_t count) {
        std::string file(bytes);
        for (std::size_t step = 0; step <= index && step < writes.size(); ++step) {
            const ClipboardPasteRecordFile::Write& piece = writes[step];
            const std::size_t reached = step < index ? piece.bytes.size() : std::min(count, piece.bytes.size());
            if (reached == 0)
                continue;
            const std::size_t offset = static_cast<std::size_t>(piece.offset);
            if (file.size() < offset + reached)
                file.resize(offset + reached, '\0');
            file.replace(offset, reached, piece.bytes, 0, reached);
        }
        return file;
    };
    const std::string rewritten = written(writes.size(), 0);
    const ClipboardPasteRecordFile::Contents whole = ClipboardPasteRecordFile::read(rewritten);
    if (!whole.readable || whole.record != next)
        return std::string("a whole rewrite does not read as the record it wrote");
    if (!contents.readable)
        return std::nullopt;
    for (std::size_t index = 0; index < writes.size(); ++index) {
        const std::size_t size = writes[index].bytes.size();
        for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, size / 2, size - 1}) {
            if (cut >= size)
                continue;
            // A write cut where the bytes after it already held what it would have written is whole.
            const std::string cutShort = written(index, cut);
            if (cutShort == rewritten)
                continue;
            const ClipboardPasteRecordFile::Contents torn = ClipboardPasteRecordFile::read(cutShort);
            if (!torn.readable || torn.record != contents.record)
                return "a rewrite cut short after " + std::to_string(cut) + " bytes of its write " +
                       std::to_string(index + 1) + " does not read as the record before it";
        }
    }
    return std::nullopt;
}

} // namespace tovik::fuzzing
