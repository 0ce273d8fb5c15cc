/*
 * Maps a standard error code to a fixed piece of advice, or to nothing when the code has none.
 * StandardizedError::recoverySuggestion() passes its own standardCode() through here, so an error
 * that doesn't override that method gets its advice from this switch alone. The function holds no
 * state, and its texts are compared word for word by the tests.
 */
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"

namespace tovik {

std::optional<std::string> defaultRecoverySuggestion(StandardErrorCode code) {
    // The switch has no default label, so a compiler that checks enum switches can point out a
    // newly added code that is not listed.
    switch (code) {
    case StandardErrorCode::screenRecordingPermissionDenied:
        return "Grant Screen Recording permission in System Settings";
    case StandardErrorCode::accessibilityPermissionDenied:
        return "Grant Accessibility permission in System Settings";
    case StandardErrorCode::eventSynthesizingPermissionDenied:
        return "Grant event-synthesizing access in System Settings > Privacy & Security > Accessibility";
    case StandardErrorCode::applicationNotFound:
        return "Ensure the application is installed and running";
    case StandardErrorCode::windowNotFound:
        return "Check that the application has open windows";
    case StandardErrorCode::accessibilityIncomplete:
        // The two adjacent literals join into one sentence of 102 characters, a length the tests
        // check; the space after "remains" belongs to the text.
        return "Run one fresh exact-window Accessibility observation, then use screenshot/OCR if it remains "
               "incomplete";
    case StandardErrorCode::timeout:
        return "Try the operation again or increase the timeout";
    case StandardErrorCode::ambiguousAppIdentifier:
        return "Use a more specific application name or bundle ID";
    case StandardErrorCode::elementNotFound:
    case StandardErrorCode::sessionNotFound:
    case StandardErrorCode::snapshotNotFound:
    case StandardErrorCode::snapshotStale:
    case StandardErrorCode::fileNotFound:
    case StandardErrorCode::menuNotFound:
    case StandardErrorCode::captureFailed:
    case StandardErrorCode::interactionFailed:
    case StandardErrorCode::browserTargetLocked:
    case StandardErrorCode::cancelled:
    case StandardErrorCode::invalidInput:
    case StandardErrorCode::invalidCoordinates:
    case StandardErrorCode::invalidDisplayIndex:
    case StandardErrorCode::invalidWindowIndex:
    case StandardErrorCode::fileIOError:
    case StandardErrorCode::configurationError:
    case StandardErrorCode::unknownError:
    case StandardErrorCode::aiProviderUnavailable:
    case StandardErrorCode::aiAnalysisFailed:
        return std::nullopt;
    }
    // Reached only when the argument holds a value that is none of the enumerators, for instance
    // after a cast from an integer.
    return std::nullopt;
}

} // namespace tovik
