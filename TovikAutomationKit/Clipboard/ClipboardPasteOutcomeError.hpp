#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardTemporaryCleanupStatus.hpp"

namespace tovik::automation {

// Raised by a paste path that cannot tell whether its paste keystroke pasted: the caller must
// observe the target rather than paste again.
class ClipboardPasteOutcomeError : public platform::Error {
public:
#define TOVIK_CLIPBOARD_PASTE_OUTCOME_KIND_CASES(X)                                                          \
    X(indeterminate, "indeterminate") X(unverified, "unverified")
    PLATFORM_NESTED_ENUM(Kind, TOVIK_CLIPBOARD_PASTE_OUTCOME_KIND_CASES)
#undef TOVIK_CLIPBOARD_PASTE_OUTCOME_KIND_CASES

    ClipboardPasteOutcomeError(Kind kindOfOutcome, std::optional<std::string> cause, bool restoreAttempted,
                               std::optional<std::string> restoreErrorDescription,
                               std::optional<std::int32_t> targetProcess,
                               std::optional<ClipboardTemporaryCleanupStatus> cleanupStatus)
        : kind(kindOfOutcome), causeDescription(std::move(cause)),
          clipboardRestoreAttempted(restoreAttempted),
          clipboardRestoreErrorDescription(std::move(restoreErrorDescription)),
          targetProcessIdentifier(targetProcess), clipboardCleanupStatus(cleanupStatus) {}

    Kind kind;
    std::optional<std::string> causeDescription;
    bool clipboardRestoreAttempted = false;
    std::optional<std::string> clipboardRestoreErrorDescription;
    std::optional<std::int32_t> targetProcessIdentifier;
    std::optional<ClipboardTemporaryCleanupStatus> clipboardCleanupStatus;

    // Whether the prior clipboard is back; nothing when that is not known.
    std::optional<bool> clipboardRestoreSucceeded() const;

    std::optional<std::string> errorDescription() const override;
};

} // namespace tovik::automation
