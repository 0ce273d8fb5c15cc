/*
 * Turns whichever case the error holds into a one-line message, with the path at the end where the
 * case has one.
 */
#include "TovikAutomationKit/InputDrivers/StableRegularFileReadError.hpp"

namespace tovik::automation {

std::optional<std::string> StableRegularFileReadError::errorDescription() const {
    // The handlers have to agree on one return type, so the last wraps its literal in
    // `std::string`; the others get there by concatenation.
    return visit(platform::Overloaded{
        [](const Unavailable& c) { return "The file is unavailable: " + c.path; },
        [](const UnsafeFile& c) { return "The file is not a safe owner-controlled regular file: " + c.path; },
        [](const Oversized& c) {
            return "The file exceeds the " + std::to_string(c.limit) + "-byte stable-read limit: " + c.path;
        },
        [](const ChangedDuringRead& c) { return "The file changed while it was being read: " + c.path; },
        [](const ReadFailed& c) {
            return "The file could not be read (errno " + std::to_string(c.code) + "): " + c.path;
        },
        [](const InvalidLimit&) { return std::string("The stable-file read limit must be positive."); },
    });
}

} // namespace tovik::automation
