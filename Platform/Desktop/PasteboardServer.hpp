#pragma once

#include <memory>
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
};

} // namespace platform::pasteboard
