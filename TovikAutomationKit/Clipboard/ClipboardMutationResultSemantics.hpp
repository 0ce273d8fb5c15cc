#pragma once

#include <exception>
#include <optional>
#include <string_view>

#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::automation {

// What callers of clipboard mutations need to judge them: the delivery every clipboard write
// declares, the proof that a mutation's outcome is a success, and the failure of a write that
// may have changed the clipboard.
class ClipboardMutationResultSemantics {
public:
    ClipboardMutationResultSemantics() = delete;

    // clipboard_transaction in the foreground.
    static DesktopActionOutcome::Delivery delivery();

    // Returns an outcome the foreground confirmed-or-dispatched policy accepts; throws a
    // `DesktopActionFailure` for a missing or rejected one. A delivered but unverified write
    // counts as success.
    static DesktopActionOutcome requireSuccessfulOutcome(const std::optional<DesktopActionOutcome>& outcome,
                                                         std::string_view operation);

    // The indeterminate failure of a write that touched the pasteboard and then failed.
    static DesktopActionFailure postWriteFailure(const std::exception_ptr& error, std::string_view operation);
};

} // namespace tovik::automation
