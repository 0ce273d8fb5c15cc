#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "TovikAutomationKit/Clipboard/ClipboardTemporaryCleanupStatus.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"

namespace tovik::automation {

// Turns a failed clipboard-backed paste into one canonical failure. A failure that already sent
// (or may have sent) input keeps its own outcome; otherwise a touched clipboard, or a cleanup
// that failed, makes the outcome indeterminate, so a caller never mistakes a changed clipboard
// for an untouched one.
class ClipboardTemporaryWriteFailure {
public:
    ClipboardTemporaryWriteFailure() = delete;

    static DesktopActionFailure make(const std::exception_ptr& error, bool didMutate,
                                     std::optional<ClipboardTemporaryCleanupStatus> cleanupStatus,
                                     const std::optional<std::string>& cleanupErrorDescription,
                                     const std::optional<DesktopActionFailure>& reportedFailure,
                                     std::optional<StandardErrorCode> standardErrorCode,
                                     std::string_view operation);

    // The paste-input form of `make`, only for a failure that sent nothing after the clipboard
    // was changed; nothing otherwise.
    static std::optional<DesktopActionFailure>
    refusedInput(const std::optional<DesktopActionFailure>& failure, bool didMutate,
                 std::optional<ClipboardTemporaryCleanupStatus> cleanupStatus,
                 const std::optional<std::string>& cleanupErrorDescription);
};

} // namespace tovik::automation
