#pragma once

#include <optional>

#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardReadResult.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardTemporaryCleanupStatus.hpp"

namespace tovik::automation {

// How the cleanup of a temporary write ended. `restored` carries the read result of the first
// item put back, or nothing when the prior clipboard was empty and was emptied again.
class ClipboardTemporaryCleanupResult {
public:
    struct Restored {
        std::optional<ClipboardReadResult> result;
        bool operator==(const Restored&) const = default;
    };
    struct PreservedNewerContents {
        bool operator==(const PreservedNewerContents&) const = default;
    };
    struct NotNeeded {
        bool operator==(const NotNeeded&) const = default;
    };

    static ClipboardTemporaryCleanupResult restored(std::optional<ClipboardReadResult> result) {
        return ClipboardTemporaryCleanupResult(Restored{std::move(result)});
    }
    static ClipboardTemporaryCleanupResult preservedNewerContents() {
        return ClipboardTemporaryCleanupResult(PreservedNewerContents{});
    }
    static ClipboardTemporaryCleanupResult notNeeded() {
        return ClipboardTemporaryCleanupResult(NotNeeded{});
    }

    ClipboardTemporaryCleanupStatus status() const {
        if (is<Restored>())
            return ClipboardTemporaryCleanupStatus::restored;
        if (is<PreservedNewerContents>())
            return ClipboardTemporaryCleanupStatus::preservedNewerContents;
        return ClipboardTemporaryCleanupStatus::notNeeded;
    }

    PLATFORM_PAYLOAD_ACCESSORS(ClipboardTemporaryCleanupResult, Restored, PreservedNewerContents, NotNeeded)
};

} // namespace tovik::automation
