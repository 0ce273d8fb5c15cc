#pragma once

#include <string>
#include <string_view>

namespace tovik {

// The words of a window request refused before anything was sent because the window's
// application is no longer the generation its listing gave; the hint that goes with them is
// `FreshObservationHint::applicationsChanged()`. The host's own check and the geometry write that
// finds it out late say it the same way.
struct StaleWindowTargetMessage {
    static std::string applicationChanged(std::string_view windowNumber) {
        return "The application of window " + std::string(windowNumber) +
               " quit or was restarted since the window was listed; nothing was sent.";
    }
};

} // namespace tovik
