/*
 * Gives each reason for a stopped temporary write one fixed sentence, with no runtime detail such
 * as a change count mixed in.
 */
#include "TovikAutomationKit/Clipboard/ClipboardTemporaryWriteError.hpp"

namespace tovik::automation {

std::optional<std::string> ClipboardTemporaryWriteError::errorDescription() const {
    switch (case_) {
    case Case::snapshotChanged:
        return "The clipboard changed while preparing a temporary write; no temporary payload was written.";
    case Case::snapshotUnavailable:
        return "The complete prior clipboard could not be read; no temporary payload was written.";
    case Case::ownershipChanged:
        return "The clipboard changed outside this transaction; automatic writes stopped to preserve newer "
               "contents.";
    case Case::transactionAlreadyUsed:
        return "This temporary clipboard transaction has already been used.";
    case Case::mutationUnproven:
        return "The temporary clipboard write returned without an ownership receipt.";
    case Case::generalPasteboardClaimUnavailable:
        return "This transaction cannot provide a General pasteboard input claim; no temporary payload was "
               "written.";
    }
    // Reached only if case_ holds a value outside the six enumerators, since each of those returns
    // above. Without a default label, a compiler that checks enum switches can point out a newly
    // added case.
    return std::nullopt;
}

} // namespace tovik::automation
