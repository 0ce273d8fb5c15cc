#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/UUID.hpp"

namespace tovik::automation {

// The record in the paste lock file: the receiver of a paste whose key may be pending (a
// reservation), or of a payload about to go over the user's clipboard whose key has not been sent
// (stage "kept"). The keys after the first five come only when known: readers of the five first
// keys ignore them, and a record without them (an older writer's) is read as before.
struct ClipboardPasteRecord {
    // The stage of a record whose paste key has not been sent: the user's clipboard kept beside it.
    static constexpr std::string_view keptStage = "kept";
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
    // "kept": no paste key has been sent; absent: a reservation, whose key may be pending.
    std::optional<std::string> stage;
    // The change count at which the pasteboard held the user's clipboard that is kept.
    std::optional<std::int64_t> priorChangeCount;
    // A put-back of the kept clipboard clears the pasteboard from this count.
    std::optional<std::int64_t> putBackFrom;

    friend bool operator==(const ClipboardPasteRecord&, const ClipboardPasteRecord&) = default;

    bool isKept() const { return stage.has_value(); }
    // Only such a record can ever be resolved: by its receiver's termination or its proof.
    bool isValid() const;

    void encode(platform::json::Encoder& encoder) const;
    static ClipboardPasteRecord decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
