#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/UUID.hpp"

namespace tovik::automation {

// The name of a file kept beside the paste lock `lockPath`: the lock's name, without its ".lock",
// and `suffix`.
std::string clipboardPasteNameBesideTheLock(const std::string& lockPath, std::string_view suffix);

// When a host first looked at a standing paste whose record does not say when its key went (an
// older host's record, or a damaged one), kept beside the lock in
// "clipboard-paste-transaction.first-look", readable by the user alone: one line of JSON,
// {"id": the record's id, "firstLookAt": nanoseconds of the clock a record's key instant is counted
// on}. Every later host counts that paste's bound from the same instant, without rewriting a record
// another process wrote; a first look of another record's is nobody's now, and is replaced.
struct ClipboardPasteFirstLook {
    // The largest file read: the id and the widest number, with room for the keys.
    static constexpr std::int64_t maximumBytes = 256;

    platform::UUID id;
    std::int64_t firstLookAt = 0;

    friend bool operator==(const ClipboardPasteFirstLook&, const ClipboardPasteFirstLook&) = default;

    // What the file beside a lock says.
    struct Found;

    // The bytes of a file as written, and what a file's bytes say (nothing: unreadable). Never
    // throws.
    std::string bytes() const;
    static std::optional<ClipboardPasteFirstLook> parse(std::string_view bytes) noexcept;

    // The file's name beside the lock file at `lockPath`.
    static std::string fileName(const std::string& lockPath);
    // Reads it from `directory` (the lock file's; AT_FDCWD reads it by its whole path). Never
    // throws.
    static Found read(std::int32_t directory, const std::string& lockPath) noexcept;
    // Writes it into `directory` atomically with mode 0600; throws what the write throws.
    void keep(std::int32_t directory, const std::string& lockPath) const;
    // Removes whatever first look stands beside the lock. Never throws.
    static void discard(std::int32_t directory, const std::string& lockPath) noexcept;
};

struct ClipboardPasteFirstLook::Found {
    // The file stands.
    bool stands = false;
    // What it names; nothing when it stands and cannot be read (damaged, cut, not a file of this
    // system's, not the user's own regular file).
    std::optional<ClipboardPasteFirstLook> look;
};

} // namespace tovik::automation
