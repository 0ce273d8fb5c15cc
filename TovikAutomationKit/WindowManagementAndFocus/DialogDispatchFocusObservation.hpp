#pragma once

#include <cstdint>
#include <optional>

namespace tovik::automation {

// What the field-focus check before dialog input observes; a read that failed is absent.
struct DialogDispatchFocusObservation {
    std::optional<std::uint64_t> processStartIdentity;
    std::optional<std::int32_t> focusedWindowProcessIdentifier;
    std::optional<std::int32_t> frontmostProcessIdentifier;
    std::optional<std::uint32_t> focusedWindowID;
    bool parentIsRetainedWindow = false;
    bool focusedWindowIsDialog = false;
    bool dialogHasDialogRole = false;
    bool dialogPresentInParent = false;
    std::optional<std::int32_t> focusedElementProcessIdentifier;
    bool focusedElementIsField = false;
    bool fieldPresentInDialog = false;

    friend bool operator==(const DialogDispatchFocusObservation&,
                           const DialogDispatchFocusObservation&) = default;
};

} // namespace tovik::automation
