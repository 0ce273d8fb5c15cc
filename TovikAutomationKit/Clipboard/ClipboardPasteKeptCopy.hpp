#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardRepresentation.hpp"

namespace tovik::automation {

// What the file beside the paste lock keeps for a record: its id, the payload written over the
// user's clipboard and what a later host reads the receiver's field by (its header, one line of
// JSON), then the user's clipboard item by item ({"items": …}), each representation {"type",
// "data" (Base64)}. "clipboard-paste-transaction.prior" beside "clipboard-paste-transaction.lock",
// readable by the user alone. A look at a paste left standing reads the header alone, once; the
// user's clipboard, which may be tens of megabytes, is read only to be put back. A copy an older
// host wrote (one object holding all of it) is read whole.
struct ClipboardPasteKeptCopy {
    using Items = std::vector<std::vector<ClipboardRepresentation>>;

    // The largest copy kept: a literal insert's whole snapshot (32 MiB of data) and its payload
    // in Base64, with room for the keys.
    static constexpr std::int64_t maximumBytes = 67'108'864;
    // The largest header: a field of 65,536 UTF-16 units and a payload of 8,192, written as
    // escapes, with room for the keys.
    static constexpr std::int64_t maximumHeaderBytes = 1'048'576;

    platform::UUID id;
    // The user's clipboard; nothing when only the header was read.
    std::shared_ptr<const Items> items;
    std::vector<ClipboardRepresentation> payload;
    // What a later host reads the receiver's field by; absent in an older host's copy.
    std::optional<std::string> receiverField;

    // The header (and the items, when an older host's copy holds them in the same object).
    void encode(platform::json::Encoder& encoder) const;
    static ClipboardPasteKeptCopy decode(const platform::json::Decoder& decoder);

    // The copy's name beside the lock file at `lockPath`.
    static std::string fileName(const std::string& lockPath);
    // Writes it into `directory` (the lock file's, at `lockPath`) atomically with mode 0600.
    // Throws PrivateLockError in `wording` when it cannot be kept.
    void keep(std::int32_t directory, const std::string& lockPath) const;
    // The header of the copy kept beside the lock for record `id` (read once, then remembered);
    // nothing when there is none for it, or it cannot be read (logged).
    static std::shared_ptr<const ClipboardPasteKeptCopy> read(std::int32_t directory, const std::string& lockPath,
                                                              const platform::UUID& id);
    // The user's clipboard this header's copy keeps, read from the file beside the lock; nothing
    // when it is no longer this copy's, or cannot be read (logged).
    std::shared_ptr<const Items> readItems(std::int32_t directory, const std::string& lockPath) const;
    // Whatever copy stands beside the lock, for whichever record, whole; nothing when there is
    // none, or it cannot be read (logged).
    static std::shared_ptr<const ClipboardPasteKeptCopy> readAny(std::int32_t directory, const std::string& lockPath);
    // Whether a copy stands beside the lock.
    static bool stands(std::int32_t directory, const std::string& lockPath);
    // Removes whatever copy is kept beside the lock. Never throws.
    static void discard(std::int32_t directory, const std::string& lockPath) noexcept;
    // Moves the copy beside the lock aside, under "<its name>.set-aside-<tag>", where it stays for
    // the user; the path it now has.
    static std::string setAside(std::int32_t directory, const std::string& lockPath, const std::string& tag);
    // Writes this copy, whole, into `directory` as one set aside ("<its name>.set-aside-<tag>"),
    // where it stays for the user; the path it has. Throws as `keep`.
    std::string keepAside(std::int32_t directory, const std::string& lockPath, const std::string& tag) const;
    // Removes the hidden temporaries that a host killed while it wrote a copy beside the lock (or
    // the first look beside it, ClipboardPasteFirstLook) left, which nothing else ever names again. Only with
    // that lock held, so that nobody is writing the copy meanwhile. Never throws.
    static void removeLeftTemporaries(std::int32_t directory, const std::string& directoryPath,
                                      const std::string& lockPath) noexcept;
};

namespace paste_gate {

// How often the user's clipboard was read from a copy beside a lock, in this process.
std::int64_t keptItemsReads();

} // namespace paste_gate

} // namespace tovik::automation
