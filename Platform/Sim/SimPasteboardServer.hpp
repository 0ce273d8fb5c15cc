#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Desktop/PasteboardServer.hpp"
#include "Platform/Sim/SimPasteboard.hpp"

namespace platform::sim {

// The simulated session's pasteboards: one SimPasteboard per name, kept for the server's
// lifetime. Thread-safe. They belong to one simulated desktop, whose process ids every other
// simulated desktop uses again, so they are private: each server has a scope of its own.
class SimPasteboardServer final : public pasteboard::PasteboardServer {
public:
    SimPasteboardServer();

    std::shared_ptr<pasteboard::Pasteboard> withName(std::string_view name) override;
    // A random UUID made with the server, in its text form.
    std::optional<std::string> privateScope() const override { return privateScope_; }
    // The same pasteboard as `withName`, with its simulation controls.
    std::shared_ptr<SimPasteboard> simulated(std::string_view name);

private:
    const std::string privateScope_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<SimPasteboard>, std::less<>> pasteboards_;
};

} // namespace platform::sim
