#include "TovikAutomationKit/Clipboard/ClipboardPasteKeptCopy.hpp"

#include <unistd.h>

#include <cerrno>

#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/PrivateLockError.hpp"
#include "Platform/Core/Files/Rename.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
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

} // namespace

void ClipboardPasteKeptCopy::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("id", id);
    object.nestedArray("items", [this](platform::json::ArrayWriter& list) {
        for (const auto& item : *items)
            encodeKeptCopyItem(list, item);
    });
    object.nestedArray("payload", [this](platform::json::ArrayWriter& list) { encodeKeptCopyItem(list, payload); });
    object.encodeIfPresent("receiverField", receiverField);
}

ClipboardPasteKeptCopy ClipboardPasteKeptCopy::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    ClipboardPasteKeptCopy copy{object.decode<platform::UUID>("id"), nullptr, {}, std::nullopt};
    auto items = std::make_shared<Items>();
    auto list = object.nestedArray("items");
    while (!list.isAtEnd())
        items->push_back(decodeKeptCopyItem(list));
    copy.items = std::move(items);
    if (object.contains("payload")) {
        auto payload = object.nestedArray("payload");
        if (!payload.isAtEnd())
            copy.payload = decodeKeptCopyItem(payload);
    }
    copy.receiverField = object.decodeIfPresent<std::string>("receiverField");
    return copy;
}

std::string ClipboardPasteKeptCopy::fileName(const std::string& lockPath) {
    std::string name = fs::lastPathComponent(lockPath);
    if (name.ends_with(".lock"))
        name.resize(name.size() - std::string_view(".lock").size());
    return name + ".prior";
}

void ClipboardPasteKeptCopy::keep(std::int32_t directory, const std::string& lockPath) const {
    const std::string name = fileName(lockPath);
    const std::string path = fs::join(fs::deletingLastPathComponent(lockPath), name);
    const platform::fs::PrivateLockWording& wording = ClipboardPasteTransactionGate::lockWording();
    std::string encoded;
    try {
        encoded = platform::json::encode(*this, platform::json::CoderOptions::plain());
    } catch (const platform::Error& error) {
        throw fs::PrivateLockError::fileSystem(wording, "keep the clipboard", path, error.localizedDescription());
    }
    if (static_cast<std::int64_t>(encoded.size()) > maximumBytes)
        throw fs::PrivateLockError::fileSystem(wording, "keep the clipboard", path,
                                               "The clipboard is too large to keep.");
    try {
        fs::writeFileAtomicallyAt(directory, name, platform::bytesOf(encoded), 0600);
        // A simulated desktop's copy goes when the desktop ends.
        const std::shared_ptr<platform::pasteboard::PasteboardServer> pasteboards =
            platform::installedBackends()->pasteboards;
        if (pasteboards && pasteboards->privateScope()) {
            const fs::FileStatus status = fs::statusAt(directory, name);
            pasteboards->removeWhenEnded(path, status.device, status.inode);
        }
    } catch (const platform::PosixError& error) {
        throw fs::PrivateLockError::systemCall(wording, "keep the clipboard", path, error.errorNumber());
    }
}

std::shared_ptr<const ClipboardPasteKeptCopy> ClipboardPasteKeptCopy::read(std::int32_t directory,
                                                                          const std::string& lockPath,
                                                                          const platform::UUID& id) {
    std::shared_ptr<const ClipboardPasteKeptCopy> copy = readAny(directory, lockPath);
    return copy && copy->id == id ? copy : nullptr;
}

std::shared_ptr<const ClipboardPasteKeptCopy> ClipboardPasteKeptCopy::readAny(std::int32_t directory,
                                                                             const std::string& lockPath) {
    try {
        fs::FileRequirements requirements;
        requirements.type = fs::FileType::regular;
        requirements.owner = fs::effectiveUserID();
        const platform::Bytes bytes = fs::readFileCapped(directory, fileName(lockPath), maximumBytes, requirements);
        return std::make_shared<ClipboardPasteKeptCopy>(
            platform::json::decode<ClipboardPasteKeptCopy>(platform::stringOf(bytes), platform::json::CoderOptions::plain()));
    } catch (const platform::PosixError& error) {
        // A record written just before its copy, by a host killed in between, names none.
        if (error.errorNumber() != ENOENT)
            paste_gate::logFailure("The clipboard kept beside the paste lock could not be read");
    } catch (...) {
        paste_gate::logFailure("The clipboard kept beside the paste lock could not be read");
    }
    return nullptr;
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

void ClipboardPasteKeptCopy::removeLeftTemporaries(std::int32_t directory, const std::string& directoryPath,
                                                   const std::string& lockPath) noexcept {
    try {
        const std::string hidden = "." + fileName(lockPath) + ".";
        for (const std::string& name : fs::listDirectory(directory, directoryPath)) {
            if (name.starts_with(hidden))
                (void)::unlinkat(directory, name.c_str(), 0);
        }
    } catch (...) {
        paste_gate::logFailure("What a killed host left of a kept clipboard could not be removed");
    }
}

} // namespace tovik::automation
