#include "TovikAutomationKit/Clipboard/ClipboardPasteKeptCopy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string_view>

#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/PrivateLockError.hpp"
#include "Platform/Core/Files/Rename.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteFirstLook.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteGateState.hpp"

namespace tovik::automation {

namespace fs = platform::fs;

namespace {

void encodeKeptCopyItem(platform::json::ArrayWriter& list, const std::vector<ClipboardRepresentation>& item) {
    list.nestedArray([&item](platform::json::ArrayWriter& representations) {
        for (const auto& representation : item) {
            representations.nestedObject([&representation](platform::json::ObjectWriter& entry) {
                entry.encode("type", representation.utiIdentifier);
                entry.encode("data", representation.data);
            });
        }
    });
}

std::vector<ClipboardRepresentation> decodeKeptCopyItem(platform::json::ArrayReader& list) {
    auto representations = list.nestedArray();
    std::vector<ClipboardRepresentation> item;
    while (!representations.isAtEnd()) {
        auto entry = representations.nestedObject();
        item.push_back({entry.decode<std::string>("type"), entry.decode<platform::Bytes>("data")});
    }
    return item;
}

std::shared_ptr<const ClipboardPasteKeptCopy::Items> decodeKeptCopyItems(platform::json::ObjectReader& object) {
    auto items = std::make_shared<ClipboardPasteKeptCopy::Items>();
    auto list = object.nestedArray("items");
    while (!list.isAtEnd())
        items->push_back(decodeKeptCopyItem(list));
    return items;
}

// The user's clipboard in the copy's second part.
struct KeptCopyItemsPart {
    std::shared_ptr<const ClipboardPasteKeptCopy::Items> items;
    void encode(platform::json::Encoder& encoder) const {
        encoder.object().nestedArray("items", [this](platform::json::ArrayWriter& list) {
            for (const auto& item : *items)
                encodeKeptCopyItem(list, item);
        });
    }
    static KeptCopyItemsPart decode(const platform::json::Decoder& decoder) {
        auto object = decoder.object();
        return KeptCopyItemsPart{decodeKeptCopyItems(object)};
    }
};

std::atomic<std::int64_t>& keptCopyItemsReads() {
    static std::atomic<std::int64_t> reads{0};
    return reads;
}

// The header read of the one copy a look asks about, remembered for as long as the file is the
// same: a standing paste is looked at every interval, and its copy does not change.
struct KeptCopyHeaderMemory {
    std::mutex mutex;
    std::string path;
    fs::FileStatus status;
    std::shared_ptr<const ClipboardPasteKeptCopy> header;
};

KeptCopyHeaderMemory& keptCopyHeaderMemory() {
    static auto* const memory = new KeptCopyHeaderMemory;
    return *memory;
}

// What `read` answers, or nothing when the copy cannot be read: a missing one quietly (a record
// written just before its copy, by a host killed in between, names none), anything else logged.
template <typename Read> auto readingKeptCopy(Read&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const platform::PosixError& error) {
        if (error.errorNumber() != ENOENT)
            paste_gate::logFailure("The clipboard kept beside the paste lock could not be read");
    } catch (...) {
        paste_gate::logFailure("The clipboard kept beside the paste lock could not be read");
    }
    return nullptr;
}

fs::UniqueFd openKeptCopy(std::int32_t directory, const std::string& name) {
    fs::UniqueFd descriptor = fs::openAt(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    fs::FileRequirements requirements;
    requirements.type = fs::FileType::regular;
    requirements.owner = fs::effectiveUserID();
    fs::secure(descriptor.get(), requirements, std::nullopt, name);
    return descriptor;
}

// The first line of the open copy, without its newline; nothing when the file has no newline
// within the header's bounds (an older host's copy, all in one object).
std::optional<std::string> readKeptCopyHeaderLine(const fs::UniqueFd& descriptor, const std::string& name) {
    std::string line;
    std::uint8_t chunk[65536];
    for (;;) {
        const std::optional<std::int64_t> count = fs::readSome(descriptor.get(), chunk, sizeof chunk, name);
        if (!count)
            continue;
        if (*count == 0)
            return std::nullopt;
        const std::string_view part(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(*count));
        const std::size_t end = part.find('\n');
        line.append(part.substr(0, end));
        if (end != std::string_view::npos)
            return line;
        if (static_cast<std::int64_t>(line.size()) > ClipboardPasteKeptCopy::maximumHeaderBytes)
            return std::nullopt;
    }
}

} // namespace

void ClipboardPasteKeptCopy::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("id", id);
    object.nestedArray("payload", [this](platform::json::ArrayWriter& list) { encodeKeptCopyItem(list, payload); });
    object.encodeIfPresent("receiverField", receiverField);
}

ClipboardPasteKeptCopy ClipboardPasteKeptCopy::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    ClipboardPasteKeptCopy copy{object.decode<platform::UUID>("id"), nullptr, {}, std::nullopt};
    if (object.contains("items"))
        copy.items = decodeKeptCopyItems(object);
    if (object.contains("payload")) {
        auto payload = object.nestedArray("payload");
        if (!payload.isAtEnd())
            copy.payload = decodeKeptCopyItem(payload);
    }
    copy.receiverField = object.decodeIfPresent<std::string>("receiverField");
    return copy;
}

std::string ClipboardPasteKeptCopy::fileName(const std::string& lockPath) {
    return clipboardPasteNameBesideTheLock(lockPath, ".prior");
}

namespace {

// Writes `copy` whole into `directory` as `name`, beside the lock file at `lockPath`, atomically with
// mode 0600; the path it has.
std::string writeKeptCopyAs(const ClipboardPasteKeptCopy& copy, std::int32_t directory, const std::string& lockPath,
                            const std::string& name) {
    const std::string path = fs::join(fs::deletingLastPathComponent(lockPath), name);
    const platform::fs::PrivateLockWording& wording = ClipboardPasteTransactionGate::lockWording();
    std::string encoded;
    try {
        encoded = platform::json::encode(copy, platform::json::CoderOptions::plain()) + "\n" +
                  platform::json::encode(KeptCopyItemsPart{copy.items}, platform::json::CoderOptions::plain());
    } catch (const platform::Error& error) {
        throw fs::PrivateLockError::fileSystem(wording, "keep the clipboard", path, error.localizedDescription());
    }
    if (static_cast<std::int64_t>(encoded.size()) > ClipboardPasteKeptCopy::maximumBytes)
        throw fs::PrivateLockError::fileSystem(wording, "keep the clipboard", path,
                                               "The clipboard is too large to keep.");
    try {
        fs::writeFileAtomicallyAt(directory, name, platform::bytesOf(encoded), 0600);
    } catch (const platform::PosixError& error) {
        throw fs::PrivateLockError::systemCall(wording, "keep the clipboard", path, error.errorNumber());
    }
    return path;
}

} // namespace

void ClipboardPasteKeptCopy::keep(std::int32_t directory, const std::string& lockPath) const {
    const std::string name = fileName(lockPath);
    const std::string path = writeKeptCopyAs(*this, directory, lockPath, name);
    try {
        // A simulated desktop's copy goes when the desktop ends.
        const std::shared_ptr<platform::pasteboard::PasteboardServer> pasteboards =
            platform::installedBackends()->pasteboards;
        if (pasteboards && pasteboards->privateScope()) {
            const fs::FileStatus status = fs::statusAt(directory, name);
            pasteboards->removeWhenEnded(path, status.device, status.inode);
        }
    } catch (const platform::PosixError& error) {
        throw fs::PrivateLockError::systemCall(ClipboardPasteTransactionGate::lockWording(), "keep the clipboard",
                                               path, error.errorNumber());
    }
}

std::string ClipboardPasteKeptCopy::keepAside(std::int32_t directory, const std::string& lockPath,
                                              const std::string& tag) const {
    return writeKeptCopyAs(*this, directory, lockPath, fileName(lockPath) + ".set-aside-" + tag);
}

std::shared_ptr<const ClipboardPasteKeptCopy> ClipboardPasteKeptCopy::read(std::int32_t directory,
                                                                          const std::string& lockPath,
                                                                          const platform::UUID& id) {
    const std::string name = fileName(lockPath);
    return readingKeptCopy([&]() -> std::shared_ptr<const ClipboardPasteKeptCopy> {
        fs::UniqueFd descriptor = openKeptCopy(directory, name);
        const fs::FileStatus status = fs::statusOf(descriptor.get(), name);
        KeptCopyHeaderMemory& memory = keptCopyHeaderMemory();
        {
            const std::lock_guard lock(memory.mutex);
            if (memory.header && memory.path == lockPath && memory.status.hasSameStamps(status))
                return memory.header->id == id ? memory.header : nullptr;
        }
        std::shared_ptr<const ClipboardPasteKeptCopy> header;
        if (const std::optional<std::string> line = readKeptCopyHeaderLine(descriptor, name)) {
            header = std::make_shared<ClipboardPasteKeptCopy>(
                platform::json::decode<ClipboardPasteKeptCopy>(*line, platform::json::CoderOptions::plain()));
        } else {
            // An older host's copy: everything at once.
            header = readAny(directory, lockPath);
            if (!header)
                return nullptr;
        }
        {
            const std::lock_guard lock(memory.mutex);
            memory.path = lockPath;
            memory.status = status;
            memory.header = header;
        }
        return header->id == id ? header : nullptr;
    });
}

std::shared_ptr<const ClipboardPasteKeptCopy::Items> ClipboardPasteKeptCopy::readItems(std::int32_t directory,
                                                                                      const std::string& lockPath) const {
    if (items)
        return items;
    const std::shared_ptr<const ClipboardPasteKeptCopy> whole = readAny(directory, lockPath);
    if (!whole || whole->id != id)
        return nullptr;
    return whole->items;
}

std::shared_ptr<const ClipboardPasteKeptCopy> ClipboardPasteKeptCopy::readAny(std::int32_t directory,
                                                                             const std::string& lockPath) {
    return readingKeptCopy([&]() -> std::shared_ptr<const ClipboardPasteKeptCopy> {
        const std::string name = fileName(lockPath);
        fs::UniqueFd descriptor = openKeptCopy(directory, name);
        const std::string bytes = platform::stringOf(fs::readOpenFileCapped(descriptor.get(), maximumBytes, name));
        ++keptCopyItemsReads();
        const std::size_t end = bytes.find('\n');
        auto copy = std::make_shared<ClipboardPasteKeptCopy>(platform::json::decode<ClipboardPasteKeptCopy>(
            std::string_view(bytes).substr(0, end), platform::json::CoderOptions::plain()));
        if (end != std::string::npos)
            copy->items = platform::json::decode<KeptCopyItemsPart>(std::string_view(bytes).substr(end + 1),
                                                                    platform::json::CoderOptions::plain())
                              .items;
        if (!copy->items)
            return nullptr;
        return copy;
    });
}

bool ClipboardPasteKeptCopy::stands(std::int32_t directory, const std::string& lockPath) {
    try {
        (void)fs::statusAt(directory, fileName(lockPath));
        return true;
    } catch (const platform::PosixError& error) {
        if (error.errorNumber() == ENOENT)
            return false;
        throw;
    }
}

void ClipboardPasteKeptCopy::discard(std::int32_t directory, const std::string& lockPath) noexcept {
    try {
        (void)::unlinkat(directory, fileName(lockPath).c_str(), 0);
    } catch (...) {
        // No memory for the name: the copy stays until the next one kept replaces it, and is only
        // ever read back for the record it was kept for.
    }
}

std::string ClipboardPasteKeptCopy::setAside(std::int32_t directory, const std::string& lockPath,
                                             const std::string& tag) {
    const std::string name = fileName(lockPath);
    const std::string aside = name + ".set-aside-" + tag;
    fs::renameAt(directory, name, directory, aside, fs::RenameMode::noReplace);
    return fs::join(fs::deletingLastPathComponent(lockPath), aside);
}

namespace paste_gate {

std::int64_t keptItemsReads() { return keptCopyItemsReads().load(); }

} // namespace paste_gate

void ClipboardPasteKeptCopy::removeLeftTemporaries(std::int32_t directory, const std::string& directoryPath,
                                                   const std::string& lockPath) noexcept {
    try {
        const std::string hidden = "." + fileName(lockPath) + ".";
        const std::string hiddenFirstLook = "." + ClipboardPasteFirstLook::fileName(lockPath) + ".";
        for (const std::string& name : fs::listDirectory(directory, directoryPath)) {
            if (name.starts_with(hidden) || name.starts_with(hiddenFirstLook))
                (void)::unlinkat(directory, name.c_str(), 0);
        }
    } catch (...) {
        paste_gate::logFailure("What a killed host left of a kept clipboard could not be removed");
    }
}

} // namespace tovik::automation
