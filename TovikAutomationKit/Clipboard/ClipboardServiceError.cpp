/*
 * Builds the sentence a caller sees for each kind of clipboard write or slot error by visiting the
 * one payload the error holds; sizes, slot name and reason go in as they were given, unrounded and
 * untrimmed.
 */
#include "TovikAutomationKit/Clipboard/ClipboardServiceError.hpp"

#include <string>

namespace tovik::automation {

std::optional<std::string> ClipboardServiceError::errorDescription() const {
    return visit(platform::Overloaded{
        [](const SizeExceeded& c) {
            return "Clipboard write blocked: size " + std::to_string(c.current) + " bytes exceeds " +
                   std::to_string(c.limit) + " bytes. Write a smaller text or image.";
        },
        [](const SlotNotFound& c) { return "Clipboard slot '" + c.name + "' not found."; },
        [](const WriteFailed& c) { return "Failed to write to clipboard: " + c.reason; },
        [](const Empty&) { return std::string("Clipboard is empty."); },
    });
}

} // namespace tovik::automation
