#include "Platform/Desktop/PasteboardSetLifetime.hpp"

#include <utility>

namespace platform::pasteboard {

PasteboardSetLifetime::~PasteboardSetLifetime() = default;

void keepOpenWhileAlive(PasteboardServer& server, platform::fs::UniqueFd descriptor) {
    if (auto* lifetime = dynamic_cast<PasteboardSetLifetime*>(&server))
        lifetime->keepOpenWhileAlive(std::move(descriptor));
}

} // namespace platform::pasteboard
