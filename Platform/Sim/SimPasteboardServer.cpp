#include "Platform/Sim/SimPasteboardServer.hpp"

#include "Platform/Core/UUID.hpp"

namespace platform::sim {

SimPasteboardServer::SimPasteboardServer() : privateScope_(UUID::random().uuidString()) {}

std::shared_ptr<pasteboard::Pasteboard> SimPasteboardServer::withName(std::string_view name) {
    return simulated(name);
}

std::shared_ptr<SimPasteboard> SimPasteboardServer::simulated(std::string_view name) {
    const std::lock_guard lock(mutex_);
    const auto found = pasteboards_.find(name);
    if (found != pasteboards_.end())
        return found->second;
    auto made = std::make_shared<SimPasteboard>(std::string(name));
    pasteboards_.emplace(std::string(name), made);
    return made;
}

} // namespace platform::sim
