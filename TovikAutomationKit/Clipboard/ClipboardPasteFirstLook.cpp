#include "TovikAutomationKit/Clipboard/ClipboardPasteFirstLook.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"

namespace tovik::automation {

namespace fs = platform::fs;

namespace {

struct PasteFirstLookCoding {
    ClipboardPasteFirstLook look;
    void encode(platform::json::Encoder& encoder) const {
        auto object = encoder.object();
        object.encode("id", look.id);
        object.encode("firstLookAt", look.firstLookAt);
    }
    static PasteFirstLookCoding decode(const platform::json::Decoder& decoder) {
        auto object = decoder.object();
        return {{object.decode<platform::UUID>("id"), object.decode<std::int64_t>("firstLookAt")}};
    }
};

} // namespace

std::string ClipboardPasteFirstLook::bytes() const {
    return platform::json::encode(PasteFirstLookCoding{*this}, platform::json::CoderOptions::plain()) + "\n";
}

std::optional<ClipboardPasteFirstLook> ClipboardPasteFirstLook::parse(std::string_view bytes) noexcept {
    // One line, its newline included: a file cut short before it is not one whole.
    if (bytes.empty() || static_cast<std::int64_t>(bytes.size()) > maximumBytes || bytes.back() != '\n' ||
        bytes.find('\n') != bytes.size() - 1)
        return std::nullopt;
    try {
        return platform::json::decode<PasteFirstLookCoding>(bytes.substr(0, bytes.size() - 1),
                                                           platform::json::CoderOptions::plain())
            .look;
    } catch (...) {
        return std::nullopt;
    }
}

std::string clipboardPasteNameBesideTheLock(const std::string& lockPath, std::string_view suffix) {
    std::string name = fs::lastPathComponent(lockPath);
    if (name.ends_with(".lock"))
        name.resize(name.size() - std::string_view(".lock").size());
    return name.append(suffix);
}

std::string ClipboardPasteFirstLook::fileName(const std::string& lockPath) {
    return clipboardPasteNameBesideTheLock(lockPath, ".first-look");
}

ClipboardPasteFirstLook::Found ClipboardPasteFirstLook::read(std::int32_t directory,
                                                            const std::string& lockPath) noexcept {
    try {
        const std::string name = directory == AT_FDCWD
                                     ? fs::join(fs::deletingLastPathComponent(lockPath), fileName(lockPath))
                                     : fileName(lockPath);
        try {
            // Anything larger than the file ever is reads as the damaged file it is.
            return {true, parse(platform::stringOf(
                              fs::readFileCapped(directory, name, maximumBytes, fs::FileRequirements::userFile())))};
        } catch (const platform::PosixError& error) {
            if (error.errorNumber() == ENOENT)
                return {};
        }
    } catch (...) {
    }
    return {true, std::nullopt};
}

void ClipboardPasteFirstLook::keep(std::int32_t directory, const std::string& lockPath) const {
    const std::string name = fileName(lockPath);
    fs::writeFileAtomicallyAt(directory, name, platform::bytesOf(bytes()), 0600);
    // A simulated desktop's goes when the desktop ends.
    const std::shared_ptr<platform::pasteboard::PasteboardServer> pasteboards =
        platform::installedBackends()->pasteboards;
    if (pasteboards && pasteboards->privateScope()) {
        const fs::FileStatus status = fs::statusAt(directory, name);
        pasteboards->removeWhenEnded(fs::join(fs::deletingLastPathComponent(lockPath), name), status.device,
                                     status.inode);
    }
}

void ClipboardPasteFirstLook::discard(std::int32_t directory, const std::string& lockPath) noexcept {
    try {
        (void)::unlinkat(directory, fileName(lockPath).c_str(), 0);
    } catch (...) {
        // No memory for the name: the file stays, naming a record that no longer stands.
    }
}

} // namespace tovik::automation
