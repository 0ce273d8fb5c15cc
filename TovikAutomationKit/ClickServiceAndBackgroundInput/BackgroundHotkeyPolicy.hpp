#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovik::automation {

// The Command shortcuts whose effect a process-targeted (background) delivery cannot verify,
// each with the verified command that does the same.
class BackgroundHotkeyPolicy {
public:
    BackgroundHotkeyPolicy() = delete;

    // Throws `TovikError.invalidInput` naming the alternative for such a chord (Command alone with
    // one of those keys), and the chord parser's errors; any other chord passes.
    static void validate(std::string_view keys);
    // The verified command for a primary key name as the chord parser writes it.
    static std::optional<std::string> semanticAlternative(std::string_view key);
};

} // namespace tovik::automation
