#include "Platform/Desktop/PasteboardServer.hpp"

namespace platform::pasteboard {

PasteboardServer::~PasteboardServer() = default;

} // namespace platform::pasteboard
