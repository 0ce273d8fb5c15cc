#include "TovikAutomationKit/Dock/DockVisibilityCommandFailure.hpp"

#include <string_view>

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"

namespace tovik::automation {
namespace {

// Line feed, vertical tab, form feed, carriage return, U+0085, U+2028 and U+2029.
std::size_t dockNewlineLength(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x0A && byte <= 0x0D)
        return 1;
    if (text.substr(at, 2) == "\xC2\x85")
        return 2;
    if (text.substr(at, 3) == "\xE2\x80\xA8" || text.substr(at, 3) == "\xE2\x80\xA9")
        return 3;
    return 0;
}

} // namespace

bool DockVisibilityCommandFailure::isMissingAutohidePreference() const {
    if (!(command == DockVisibilityCommand::readAutohide()) || terminationStatus != 1)
        return false;
    const std::string_view text = standardError;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t length = at < text.size() ? dockNewlineLength(text, at) : 1;
        if (length == 0) {
            ++at;
            continue;
        }
        const std::string line = platform::text::trimmingWhitespaces(text.substr(start, at - start));
        if (line == "The domain/default pair of (com.apple.dock, autohide) does not exist")
            return true;
        at += length;
        start = at;
    }
    return false;
}

TovikError DockVisibilityCommandFailure::tovikError() const {
    const std::string trimmed = platform::text::trimmingWhitespacesAndNewlines(standardError);
    return TovikError::operationError(
        "Command execution failed: " +
        (trimmed.empty() ? "exit status " + platform::text::describe(terminationStatus) : trimmed));
}

} // namespace tovik::automation
