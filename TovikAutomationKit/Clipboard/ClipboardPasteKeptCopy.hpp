#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardRepresentation.hpp"

namespace tovik::automation {

// What the file beside the paste lock keeps for a record: its id, the user's clipboard item by
// item and the payload written over it, each representation {"type", "data" (Base64)}, and what a
// later host reads the receiver's field by. "clipboard-paste-transaction.prior" beside
// "clipboard-paste-transaction.lock", readable by the user alone.
struct ClipboardPasteKeptCopy {
    using Items = std::vector<std::vector<ClipboardRepresentation>>;

    // The largest copy kept: a literal insert's whole snapshot (32 MiB of data) and its payload
    // in Base64, with room for the keys.
    static constexpr std::int64_t maximumBytes = 67'108'864;

    platform::UUID id;
    std::shared_ptr<const Items> items;
    std::vector<ClipboardRepresentation> payload;
    // What a later host reads the receiver's field by; absent in an older host's copy.
    std::optional<std::string> receiverField;

    void encode(platform::json::Encoder& encoder) const;
    static ClipboardPasteKeptCopy decode(const platform::json::Decoder& decoder);

    // The copy's name beside the lock file at `lockPath`.
    static std::string fileName(const std::string& lockPath);
    // Writes it into `directory` (the lock file's, at `lockPath`) atomically with mode 0600.
    // Throws PrivateLockError in `wording` when it cannot be kept.
    void keep(std::int32_t directory, const std::string& lockPath) const;
    // The copy kept beside the lock for record `id`; nothing when there is none for it, or it
    // cannot be read (logged).
    static std::shared_ptr<const ClipboardPasteKeptCopy> read(std::int32_t directory, const std::string& lockPath,
                                                              const platform::UUID& id);
    // Whatever copy stands beside the lock, for whichever record; nothing when there is none, or
    // it cannot be read (logged).
    static std::shared_ptr<const ClipboardPasteKeptCopy> readAny(std::int32_t directory, const std::string& lockPath);
    // Whether a copy stands beside the lock.
    static bool stands(std::int32_t directory, const std::string& lockPath);
    // Removes whatever copy is kept beside the lock. Never throws.
    static void discard(std::int32_t directory, const std::string& lockPath) noexcept;
    // Moves the copy beside the lock aside, under "<its name>.set-aside-<tag>", where it stays for
    // the user; the path it now has.
    static std::string setAside(std::int32_t directory, const std::string& lockPath, const std::string& tag);
    // Removes the hidden temporaries that a host killed while it wrote a copy beside the lock
    // left, which hold the user's clipboard and which nothing else ever names again. Only with
    // that lock held, so that nobody is writing the copy meanwhile. Never throws.
    static void removeLeftTemporaries(std::int32_t directory, const std::string& directoryPath,
                                      const std::string& lockPath) noexcept;
};

} // namespace tovik::automation
