/*
 * Parses a chord and throws when it is Command alone with one of four keys, or when the parser
 * rejects the text; otherwise it returns and the caller may go on. The refused key also picks the
 * hint, so the key test and the table of alternatives have to be changed together: a key in the
 * first but not the second is refused without a hint.
 */
#include "TovikAutomationKit/HotkeyScrollAndGestureServices/BackgroundHotkeyPolicy.hpp"

#include <optional>

#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/EventFlags.hpp"
#include "TovikAutomationKit/HotkeyScrollAndGestureServices/HotkeyService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// Matches the parser's lower-case names exactly, so "W" would not count.
bool backgroundHotkeyUnverifiable(std::string_view key) {
    return key == "w" || key == "q" || key == "h" || key == "m";
}

// Both refusals in validate go through here, so either one reports that nothing was dispatched.
DesktopActionFailure backgroundHotkeyRefusal(DesktopActionOutcome::RefusalReason reason, std::string message,
                                             std::optional<std::string> hint) {
    return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local, reason, std::move(message),
                                                    std::move(hint), std::nullopt, std::nullopt);
}

} // namespace

std::optional<std::string> BackgroundHotkeyPolicy::semanticAlternative(std::string_view key) {
    if (key == "w")
        return "`management` with op `close` and the window's target";
    if (key == "q")
        return "`management` with op `quit` and the application's target";
    if (key == "m")
        return "`management` with op `minimize` and the window's target";
    return std::nullopt;
}

void BackgroundHotkeyPolicy::validate(std::string_view keys) {
    std::optional<HotkeyService::HotkeyChord> chord;
    try {
        chord.emplace(HotkeyService::parsedKeys(keys));
    } catch (const TovikError& error) {
        throw backgroundHotkeyRefusal(DesktopActionOutcome::RefusalReason::invalidRequest, error.localizedDescription(),
                                      std::nullopt);
    }
    // The flags are compared as a whole: cmd+shift+w has a second modifier and passes, while q+cmd
    // is refused.
    if (chord->modifierFlags != platform::cg::EventFlags::command() || !backgroundHotkeyUnverifiable(chord->primaryKey))
        return;
    // Upper case is for the message only; the lookup below needs the parser's own "q", not "Q".
    const std::string shortcut = "Cmd+" + platform::text::uppercased(chord->primaryKey);
    const auto alternative = semanticAlternative(chord->primaryKey);
    throw backgroundHotkeyRefusal(
        DesktopActionOutcome::RefusalReason::operationUnsupported,
        "Background " + shortcut + " cannot be verified after process-targeted delivery, so it was not sent.",
        alternative ? std::optional<std::string>("Use " + *alternative + " for a verified result.") : std::nullopt);
}

} // namespace tovik::automation
