#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Desktop/PasteboardServer.hpp"
#include "Platform/Desktop/PasteboardSetLifetime.hpp"
#include "Platform/Sim/SimPasteboard.hpp"

namespace platform::sim {

// The simulated session's pasteboards: one SimPasteboard per name, kept for the server's
// lifetime. Thread-safe. They belong to one simulated desktop, whose process ids every other
// simulated desktop uses again, so they are private: each server has a scope of its own.
class SimPasteboardServer final : public pasteboard::PasteboardServer, public pasteboard::PasteboardSetLifetime {
public:
    SimPasteboardServer();
    ~SimPasteboardServer() override;
    SimPasteboardServer(const SimPasteboardServer&) = delete;
    SimPasteboardServer& operator=(const SimPasteboardServer&) = delete;

    std::shared_ptr<pasteboard::Pasteboard> withName(std::string_view name) override;
    // A random UUID made with the server, in its text form.
    std::optional<std::string> privateScope() const override { return privateScope_; }
    void removeWhenEnded(const std::string& path, std::uint64_t device, std::uint64_t inode) override;
    void keepOpenWhileAlive(platform::fs::UniqueFd descriptor) override;
    // Ends the set: removes the files kept for it that their paths still name, and closes what it
    // kept open. Also run by the destructor; a second call finds nothing left.
    void end();
    // The same pasteboard as `withName`, with its simulation controls.
    std::shared_ptr<SimPasteboard> simulated(std::string_view name);

private:
    const std::string privateScope_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<SimPasteboard>, std::less<>> pasteboards_;
    struct EndedFile {
        std::string path;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        friend auto operator<=>(const EndedFile&, const EndedFile&) = default;
    };
    std::set<EndedFile> removedWhenEnded_;
    std::vector<platform::fs::UniqueFd> keptOpen_;
};

} // namespace platform::sim
