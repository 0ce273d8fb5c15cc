/*
 * Codes a paste record as JSON and keeps it in a file of two slots, so that a rewrite leaves the
 * newest whole frame standing until the next one is complete. A frame carries a sequence number,
 * the length of its JSON and a digest. read() picks the whole frame with the higher sequence and
 * notes the slot and number to use next; rewrite() turns that into three writes, the last of which
 * makes the new frame count. The contents given to rewrite() must therefore come from a read of
 * the file as it now stands.
 */
#include "TovikAutomationKit/Clipboard/ClipboardPasteRecord.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SHA256.hpp"
#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

// decode() takes the values as they come, and read() applies these limits afterwards, treating a
// record that fails them as unreadable. A record without a stage passes; one with a stage other
// than the two named does not.
bool ClipboardPasteRecord::isValid() const {
    return version == 1 && pid >= 1 && processStartIdentity != 0 && windowID >= 1 &&
           (!stage || *stage == keptStage || *stage == reservedStage);
}

// Tests for overflow before adding, since signed overflow is undefined. An end that does not fit
// becomes the smallest value, thus earlier than any other instead of far ahead. With `from` at the
// maximum less 5, a bound of 5 gives the maximum, while a bound of 10 gives the minimum.
std::int64_t ClipboardPasteRecord::standingEnd(std::int64_t from, std::chrono::nanoseconds bound) {
    if (bound.count() > 0 && from > std::numeric_limits<std::int64_t>::max() - bound.count())
        return std::numeric_limits<std::int64_t>::min();
    if (bound.count() < 0 && from < std::numeric_limits<std::int64_t>::min() - bound.count())
        return std::numeric_limits<std::int64_t>::min();
    return from + bound.count();
}

void ClipboardPasteRecord::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("version", version);
    object.encode("id", id);
    object.encode("pid", pid);
    object.encode("processStartIdentity", processStartIdentity);
    object.encode("windowID", windowID);
    // Fields that are unset leave no key, and decode() reads a missing key back as unset, so "not
    // known" stays distinct from 0 or false. The key names must match in both methods.
    object.encodeIfPresent("pasteboardChangeCount", pasteboardChangeCount);
    object.encodeIfPresent("holderPid", holderPid);
    object.encodeIfPresent("holderProcessStartIdentity", holderProcessStartIdentity);
    object.encodeIfPresent("priorClipboardKept", priorClipboardKept);
    object.encodeIfPresent("stage", stage);
    object.encodeIfPresent("priorChangeCount", priorChangeCount);
    object.encodeIfPresent("payloadFrom", payloadFrom);
    object.encodeIfPresent("putBackFrom", putBackFrom);
    object.encodeIfPresent("keyWentAt", keyWentAt);
}

ClipboardPasteRecord ClipboardPasteRecord::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    ClipboardPasteRecord record;
    record.version = object.decode<std::int64_t>("version");
    record.id = object.decode<platform::UUID>("id");
    record.pid = object.decode<std::int32_t>("pid");
    record.processStartIdentity = object.decode<std::uint64_t>("processStartIdentity");
    record.windowID = object.decode<std::int64_t>("windowID");
    record.pasteboardChangeCount = object.decodeIfPresent<std::int64_t>("pasteboardChangeCount");
    record.holderPid = object.decodeIfPresent<std::int32_t>("holderPid");
    record.holderProcessStartIdentity = object.decodeIfPresent<std::uint64_t>("holderProcessStartIdentity");
    record.priorClipboardKept = object.decodeIfPresent<bool>("priorClipboardKept");
    record.stage = object.decodeIfPresent<std::string>("stage");
    record.priorChangeCount = object.decodeIfPresent<std::int64_t>("priorChangeCount");
    record.payloadFrom = object.decodeIfPresent<std::int64_t>("payloadFrom");
    record.putBackFrom = object.decodeIfPresent<std::int64_t>("putBackFrom");
    record.keyWentAt = object.decodeIfPresent<std::int64_t>("keyWentAt");
    return record;
}

namespace {

// Begins every frame and goes into its digest. Its first byte is neither zero nor '{', so that
// byte alone sets a frame apart from an older record, and zeroing it unmakes the frame.
constexpr std::string_view kRecordFrameMagic = "ZPR1 ";

// The digest a frame carries of its sequence, its length and its JSON.
std::string recordFrameDigest(std::uint64_t sequence, std::string_view json) {
    // With the sequence in the digest, a damaged number cannot make an old frame pass for the
    // newest.
    return platform::crypto::hexEncode(platform::crypto::SHA256::framed(
        {std::string(kRecordFrameMagic), std::to_string(sequence), std::to_string(json.size()), std::string(json)}));
}

// One slot as it reads: nothing written there (zeros, or past the end), an older writer's record,
// a whole frame, or anything else (a frame cut short, bytes not of this system).
struct RecordSlot {
    enum class Kind : std::uint8_t { unwritten, older, frame, broken };
    Kind kind = Kind::broken;
    std::uint64_t sequence = 0;
    std::string json;
};

// Takes a decimal number and the `end` after it off the front of `text`: with a space as `end`,
// "12 34" gives 12 and leaves "34". A number too large for 64 bits or without its `end` is
// refused. On false `text` is as it was, but `value` may have changed.
bool takeRecordFrameNumber(std::string_view& text, std::uint64_t& value, char end) {
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || stop == text.data() || stop == text.data() + text.size() || *stop != end)
        return false;
    // One spelling of each number: no leading zeros.
    if (text.front() == '0' && stop - text.data() > 1)
        return false;
    text.remove_prefix(static_cast<std::size_t>(stop - text.data()) + 1);
    return true;
}

RecordSlot readRecordSlot(std::string_view slot, bool first) {
    // An empty view passes this test too, so a slot past the end of the file reads as unwritten,
    // and front() below has a byte to look at.
    if (std::all_of(slot.begin(), slot.end(), [](char byte) { return byte == '\0'; }))
        return {RecordSlot::Kind::unwritten, 0, {}};
    // Only the first slot can hold an older record: bare JSON up to the first zero or the slot's
    // end. Anything but zeros after it makes the slot broken.
    if (first && slot.front() == '{') {
        const std::size_t end = std::min(slot.find('\0'), slot.size());
        if (static_cast<std::int64_t>(end) > ClipboardPasteRecord::maximumBytes ||
            slot.find_first_not_of('\0', end) != std::string_view::npos)
            return {};
        return {RecordSlot::Kind::older, 0, std::string(slot.substr(0, end))};
    }
    if (!slot.starts_with(kRecordFrameMagic))
        return {};
    std::string_view rest = slot.substr(kRecordFrameMagic.size());
    std::uint64_t sequence = 0;
    std::uint64_t length = 0;
    if (!takeRecordFrameNumber(rest, sequence, ' ') || !takeRecordFrameNumber(rest, length, ' ') || sequence == 0 ||
        length > static_cast<std::uint64_t>(ClipboardPasteRecord::maximumBytes))
        return {};
    const std::size_t digestEnd = rest.find('\n');
    // Tells a frame cut short: with 100 bytes in `rest` and the line end at 64, 35 bytes are left,
    // so a length of 36 is refused.
    if (digestEnd == std::string_view::npos || rest.size() - digestEnd - 1 < length)
        return {};
    // Bytes past the length are ignored, since a shorter frame written over a longer one leaves
    // the old one's tail behind.
    const std::string_view json = rest.substr(digestEnd + 1, static_cast<std::size_t>(length));
    if (rest.substr(0, digestEnd) != recordFrameDigest(sequence, json))
        return {};
    return {RecordSlot::Kind::frame, sequence, std::string(json)};
}

} // namespace

ClipboardPasteRecordFile::Contents ClipboardPasteRecordFile::read(std::string_view bytes) {
    Contents contents;
    if (static_cast<std::int64_t>(bytes.size()) > maximumFileBytes)
        return contents;
    // A start at or past the end gives an empty view, because substr() would throw for a start
    // beyond the end.
    const auto slotAt = [&](std::size_t index) {
        const std::size_t start = index * static_cast<std::size_t>(slotBytes);
        return start >= bytes.size() ? std::string_view() : bytes.substr(start, static_cast<std::size_t>(slotBytes));
    };
    const RecordSlot slots[] = {readRecordSlot(slotAt(0), true), readRecordSlot(slotAt(1), false)};
    // The newest whole frame; else what the first slot held before any frame was written.
    const RecordSlot* newest = nullptr;
    std::size_t newestIndex = 0;
    for (std::size_t index = 0; index < 2; ++index) {
        // The comparison is strict, so of two frames with equal sequences the first slot's is
        // taken.
        if (slots[index].kind == RecordSlot::Kind::frame && (!newest || slots[index].sequence > newest->sequence)) {
            newest = &slots[index];
            newestIndex = index;
        }
    }
    if (newest) {
        // The next frame goes into the other slot. With 7 in the first slot and 8 in the second,
        // the record of 8 is read, and the next write goes to offset 0 with sequence 9.
        contents.nextOffset = newestIndex == 1 ? 0 : slotBytes;
        contents.nextSequence = newest->sequence + 1;
    } else if (slots[0].kind == RecordSlot::Kind::unwritten || slots[0].kind == RecordSlot::Kind::older) {
        // Without a whole frame the first slot decides, whatever the second holds; if the first is
        // broken, the file is unreadable.
        newest = &slots[0];
    } else {
        return contents;
    }
    contents.json = newest->json;
    // An emptied record is a frame with no JSON, and an unwritten slot reads the same way:
    // readable, but with no record.
    if (contents.json.empty()) {
        contents.readable = true;
        return contents;
    }
    try {
        ClipboardPasteRecord record =
            platform::json::decode<ClipboardPasteRecord>(contents.json, platform::json::CoderOptions::plain());
        if (!record.isValid())
            return contents;
        contents.record = std::move(record);
        contents.readable = true;
    } catch (const platform::Error&) {
        // Not a record of this system's: unreadable.
    }
    return contents;
}

std::string ClipboardPasteRecordFile::frame(std::uint64_t sequence, const std::optional<ClipboardPasteRecord>& record) {
    // Emptying the record also makes a frame, of length 0, so that its higher sequence outranks
    // the record before it.
    const std::string json = record ? platform::json::encode(*record, platform::json::CoderOptions::plain()) : std::string();
    return std::string(kRecordFrameMagic) + std::to_string(sequence) + " " + std::to_string(json.size()) + " " +
           recordFrameDigest(sequence, json) + "\n" + json;
}

std::vector<ClipboardPasteRecordFile::Write>
ClipboardPasteRecordFile::rewrite(const Contents& current, const std::optional<ClipboardPasteRecord>& record) {
    // The writes must be made in this order. The zero unmakes the frame the slot held, the middle
    // write fills in the rest, and the first byte completes it. If the writing stops before the
    // last one, the slot begins with a zero and holds no frame, so a whole frame in the other slot
    // is still the one read.
    const std::string whole = frame(current.nextSequence, record);
    return {{current.nextOffset, std::string(1, '\0')},
            {current.nextOffset + 1, whole.substr(1)},
            {current.nextOffset, whole.substr(0, 1)}};
}

} // namespace tovik::automation
