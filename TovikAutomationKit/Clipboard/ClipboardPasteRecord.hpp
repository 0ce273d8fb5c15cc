#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/UUID.hpp"

namespace tovik::automation {

// The record in the paste lock file: the receiver of a paste whose key may be pending (a
// reservation without a stage), of a paste reserved whose key has not gone (stage "reserved"), or
// of a payload about to go over the user's clipboard (stage "kept"). The keys after the first five
// come only when known: readers of the five first keys ignore them, and a record without them (an
// older writer's) is read as before, its key taken as possibly pending.
struct ClipboardPasteRecord {
    // The stage of a record whose paste is not reserved: the user's clipboard kept beside it.
    static constexpr std::string_view keptStage = "kept";
    // The stage of a reservation whose key has not gone yet.
    static constexpr std::string_view reservedStage = "reserved";
    // The largest record a lock file holds.
    static constexpr std::int64_t maximumBytes = 2048;

    std::int64_t version = 1;
    platform::UUID id;
    std::int32_t pid = 0;
    std::uint64_t processStartIdentity = 0;
    std::int64_t windowID = 0;
    // The general pasteboard's change count while it holds the payload.
    std::optional<std::int64_t> pasteboardChangeCount;
    // The process that wrote the record.
    std::optional<std::int32_t> holderPid;
    std::optional<std::uint64_t> holderProcessStartIdentity;
    // The user's clipboard is kept beside the lock file under this record's id.
    std::optional<bool> priorClipboardKept;
    // "kept" or "reserved": no paste key has gone; absent: a reservation whose key may be pending.
    std::optional<std::string> stage;
    // The change count at which the pasteboard held the user's clipboard that is kept.
    std::optional<std::int64_t> priorChangeCount;
    // The payload's write over the kept clipboard begins (or began) at this count.
    std::optional<std::int64_t> payloadFrom;
    // A put-back of the kept clipboard clears the pasteboard from this count.
    std::optional<std::int64_t> putBackFrom;
    // When the paste key was marked going, in nanoseconds of the continuous clock, which every
    // process of the user reads alike until the machine restarts (and every receiver ends with
    // it): the standing paste ends at the latest a bound after it (ClipboardPasteSettlement).
    std::optional<std::int64_t> keyWentAt;

    friend bool operator==(const ClipboardPasteRecord&, const ClipboardPasteRecord&) = default;

    // No paste is reserved: the user's clipboard is kept for a payload.
    bool isKept() const { return stage == keptStage; }
    // A paste key may have gone and still be waiting in its receiver.
    bool keyMayBePending() const { return !stage.has_value(); }
    // Only such a record can ever be resolved: by its receiver's termination or its proof.
    bool isValid() const;
    // The instant, in nanoseconds of the clock `keyWentAt` is counted on, at which a paste whose
    // key went at `from` has stood `bound`; the earliest instant there is when that lies past the
    // clock's end (a record no host wrote), so that its bound is over at once.
    static std::int64_t standingEnd(std::int64_t from, std::chrono::nanoseconds bound);

    void encode(platform::json::Encoder& encoder) const;
    static ClipboardPasteRecord decode(const platform::json::Decoder& decoder);
};

// How the lock file holds its record so that no rewrite, cut short by a kill at any byte, leaves it
// empty or half written: in one of two slots of `slotBytes`, each a frame
// "ZPR1 <sequence> <length> <digest>\n<record JSON>" (no JSON: no record), the digest a SHA-256 over
// the sequence, the length and the JSON. A rewrite goes into the slot that does not hold the newest
// whole frame, with the next sequence, and the file is never truncated (the lock lives on it); a
// reader takes the newest whole frame, so a frame cut short is told from an emptied record and the
// record before it stands. A file of an older writer (its JSON alone at the start, or nothing) is
// read as such.
//
// The slot written into may hold anything, a newer frame broken at one byte among it (by another
// program, or the disk): written from its start, the new frame's first bytes could mend that one
// and bring it back over the record read now. So the slot's first byte is broken before anything
// else is written there, and the frame's own first byte goes last: until that single byte lands
// the slot holds no frame at all.
struct ClipboardPasteRecordFile {
    static constexpr std::int64_t slotBytes = 4096;
    static constexpr std::int64_t maximumFileBytes = 2 * slotBytes;

    // What a file's bytes hold, and where the next write goes.
    struct Contents {
        // False when no whole state can be read (or the newest whole one is not a record this
        // host can resolve): the file is then left as it is.
        bool readable = false;
        std::optional<ClipboardPasteRecord> record;
        // The newest whole state's JSON, as written; empty when it holds no record.
        std::string json;
        std::int64_t nextOffset = slotBytes;
        std::uint64_t nextSequence = 1;
    };

    // One write of a rewrite: `bytes` at `offset` of the file.
    struct Write {
        std::int64_t offset = 0;
        std::string bytes;
    };

    static Contents read(std::string_view bytes);
    // The frame of `record` (nothing: the emptied record) at `sequence`.
    static std::string frame(std::uint64_t sequence, const std::optional<ClipboardPasteRecord>& record);
    // The writes that put `record` after the file's `current` contents, in the order they must
    // reach it; a kill may cut any of them short.
    static std::vector<Write> rewrite(const Contents& current, const std::optional<ClipboardPasteRecord>& record);
};

} // namespace tovik::automation
