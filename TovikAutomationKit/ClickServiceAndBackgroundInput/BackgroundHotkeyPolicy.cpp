/*
 * Stops background chords that are Command plus W, Q, H or M by throwing an error that names a
 * command to use instead. The keys go through the hotkey parser first, then the modifiers are
 * compared, and the primary key is looked up last.
 */
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/BackgroundHotkeyPolicy.hpp"

#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/EventFlags.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/HotkeyService.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

std::optional<std::string> BackgroundHotkeyPolicy::semanticAlternative(std::string_view key) {
    if (key == "w")
        return "tovik window close --app <app>";
    if (key == "q")
        return "tovik app quit --app <app>";
    if (key == "h")
        return "tovik app hide --app <app>";
    if (key == "m")
        return "tovik window minimize --app <app>";
    return std::nullopt;
}

void BackgroundHotkeyPolicy::validate(std::string_view keys) {
    const HotkeyService::HotkeyChord chord(HotkeyService::parsedKeys(keys));
    // The flags must equal Command exactly. "cmd+shift+w" carries a second flag and "w" carries
    // none, so both pass here without a lookup.
    if (chord.modifierFlags != platform::cg::EventFlags::command())
        return;
    const auto alternative = semanticAlternative(chord.primaryKey);
    if (!alternative)
        return;
    // The parser's "w" is shown as "Cmd+W", and the message uses that form twice.
    const std::string shortcut = "Cmd+" + platform::text::uppercased(chord.primaryKey);
    throw TovikError::invalidInput(
        "Background " + shortcut + " cannot be verified after process-targeted delivery. " + "Use `" +
        *alternative + "` for verified background behavior, or add `--foreground` " + "to send " + shortcut +
        " explicitly.");
}

} // namespace tovik::automation
