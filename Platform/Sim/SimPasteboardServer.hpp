#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Platform/Desktop/PasteboardServer.hpp"
#include "Platform/Sim/SimPasteboard.hpp"

namespace platform::sim {

// The simulated session's pasteboards: one SimPasteboard per name, kept for the server's
// lifetime. Thread-safe.
class SimPasteboardServer final : public pasteboard::PasteboardServer {
public:
    std::shared_ptr<pasteboard::Pasteboard> withName(std::string_view name) override;
    // The same pasteboard as `withName`, with its simulation controls.
    std::shared_ptr<SimPasteboard> simulated(std::string_view name);

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<SimPasteboard>, std::less<>> pasteboards_;
};

} // namespace platform::sim
