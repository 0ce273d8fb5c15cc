#pragma once

#include <optional>
#include <string>

#include "TovikAutomationKit/Menus/ControlCenterIdentifierLookup.hpp"

namespace tovik::automation {

// A name a person can read from an accessibility or control identifier: the Control Center's own
// name for it, else its last component split into words; nothing for a blank identifier or a
// placeholder component.
std::optional<std::string> humanReadableMenuIdentifier(const std::optional<std::string>& identifier,
                                                       const ControlCenterIdentifierLookup& lookup);

// Joined words split into capitalised words ("WiFi" is "Wi Fi", "now_playing" is "Now Playing");
// a run of capitals stays one word ("URLScheme" is "Urlscheme").
std::string camelCaseToWords(const std::string& text);

} // namespace tovik::automation
