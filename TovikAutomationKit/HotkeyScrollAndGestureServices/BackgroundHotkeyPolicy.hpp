#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovik::automation {

// The Command shortcuts whose effect a process-targeted (background) delivery cannot verify,
// each with the client's verified request that does the same, where it has one.
class BackgroundHotkeyPolicy {
public:
    BackgroundHotkeyPolicy() = delete;

    // Refuses such a chord (Command alone with one of those keys) before anything is sent, as a
    // DesktopActionFailure naming the alternative, and the chord parser's errors the same way
    // (a chord that cannot be read sends nothing either); any other chord passes.
    static void validate(std::string_view keys);
    // The client's verified request for a primary key name as the chord parser writes it;
    // nothing for a key without one (Cmd+H: the client hides nothing).
    static std::optional<std::string> semanticAlternative(std::string_view key);
};

} // namespace tovik::automation
