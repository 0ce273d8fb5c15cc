#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Desktop/Pasteboard.hpp"

namespace platform::pasteboard {

// The pasteboards of the session, by name.
class PasteboardServer {
public:
    virtual ~PasteboardServer();

    // The same pasteboard for the same name, made on first use.
    virtual std::shared_ptr<Pasteboard> withName(std::string_view name) = 0;
    std::shared_ptr<Pasteboard> general() { return withName(generalPasteboardName); }

    // Nothing for the session's pasteboards, which every process of the user shares. A set that
    // only its own desktop's processes reach (a simulated desktop's) names itself with a key no
    // other set has, so that what serialises its writers can be kept apart from the others'.
    virtual std::optional<std::string> privateScope() const { return std::nullopt; }
    // A file that serves this set alone (a private set's paste lock): removed when the set ends,
    // as long as `path` still names that very file (`device` and `inode`), so a file someone put
    // there since is left alone. The session's set keeps nothing: its files serve every process.
    virtual void removeWhenEnded(const std::string& path, std::uint64_t device, std::uint64_t inode) {
        (void)path;
        (void)device;
        (void)inode;
    }
};

} // namespace platform::pasteboard
