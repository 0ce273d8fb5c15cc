/*
 * Turns each verification failure into one sentence for the reader. Where a case has a label, it
 * is placed inside the sentence: "raw screenshot" gives "Desktop observation omitted its raw
 * screenshot path."
 */
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationContentVerificationError.hpp"

namespace tovik::automation {

std::optional<std::string> DesktopObservationContentVerificationError::errorDescription() const {
    return visit(platform::Overloaded{
        [](const MissingArtifactDigest& c) {
            return "Desktop observation omitted its " + c.label + " content digest.";
        },
        [](const MissingArtifactPath& c) { return "Desktop observation omitted its " + c.label + " path."; },
        [](const UnreadableArtifact& c) { return "Desktop observation " + c.label + " could not be read."; },
        [](const ArtifactTooLarge& c) {
            return "Desktop observation " + c.label + " exceeds the capture size limit.";
        },
        [](const MissingDigest&) { return std::string("Desktop observation omitted its capture-content digest."); },
        [](const DigestMismatch&) {
            // Wrapped in `std::string` so that this branch returns the same type as those that
            // join a label; a bare literal would return `const char*`.
            return std::string("Desktop observation content no longer matches its signed digest.");
        },
    });
}

} // namespace tovik::automation
