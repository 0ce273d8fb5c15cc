#pragma once

#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"

namespace platform::pasteboard {

// A set of pasteboards that ends before its user does (a simulated desktop's): it keeps open what
// it is handed for as long as it lives, and closes it when it ends.
class PasteboardSetLifetime {
public:
    virtual ~PasteboardSetLifetime();
    virtual void keepOpenWhileAlive(platform::fs::UniqueFd descriptor) = 0;
};

// Keeps `descriptor` open for as long as `server`'s set lives: a private set's lock file, whose
// record lock on that descriptor tells every process that a set of its scope lives on. A set that
// lives as long as the user (the session's) keeps nothing open, so the descriptor closes at once.
void keepOpenWhileAlive(PasteboardServer& server, platform::fs::UniqueFd descriptor);

} // namespace platform::pasteboard
