// The clipboard service's temporary-write preparation: a complete, bounded snapshot of the
// clipboard item by item, and putting it back only while nobody else has written since.

#include <limits>
#include <string>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/GuardedPasteboardWrites.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGate.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPutBackRefusal.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardService.hpp"
#include "TovikAutomationKit/Clipboard/OwnedClipboardTemporaryWriteTransaction.hpp"

namespace tovik::automation {

std::shared_ptr<ClipboardTemporaryWriteTransaction> ClipboardService::prepareTemporaryWrite() {
    constexpr std::int64_t unlimited = std::numeric_limits<std::int64_t>::max();
    return prepareTemporaryWrite(unlimited, unlimited, unlimited);
}

std::shared_ptr<ClipboardTemporaryWriteTransaction>
ClipboardService::prepareTemporaryWrite(std::int64_t maximumBytes, std::int64_t maximumItems,
                                        std::int64_t maximumRepresentations) {
    requireReadAdmitted(*pasteboard_);
    const std::int64_t originalChangeCount = pasteboard_->changeCount();
    const auto snapshot = std::make_shared<const OwnedClipboardTemporaryWriteTransaction::PriorItems>(
        temporarySnapshotItems(maximumBytes, maximumItems, maximumRepresentations));
    if (pasteboard_->changeCount() != originalChangeCount)
        throw ClipboardTemporaryWriteError::snapshotChanged();
    // A clipboard that could not be put back is never replaced: the write is refused before it
    // clears anything.
    if (const auto refused = clipboardPutBackRefusal(*pasteboard_, *snapshot))
        throw ClipboardServiceError::writeFailed(*refused);

    const bool priorClipboardPresent = !snapshot->empty();
    // The transaction may outlive the caller's hold on this service, so it works through its own
    // instance on the same pasteboard, with the same size limit and read gate (slots play no part).
    const auto bound = std::make_shared<ClipboardService>(pasteboard_, sizeLimit_, readAccessStatusReader_);
    ClipboardTemporaryWriteAccess access{
        [bound] { return bound->pasteboard()->changeCount(); },
        [bound](const ClipboardWriteRequest& request, std::int64_t expectedChangeCount,
                const std::function<void(std::int64_t)>& claim) {
            bool didDispatch = false;
            return bound->set(request, didDispatch, expectedChangeCount, claim);
        },
        [bound, snapshot](std::int64_t expectedChangeCount) {
            return bound->restoreTemporaryItems(*snapshot, expectedChangeCount);
        }};
    return std::make_shared<OwnedClipboardTemporaryWriteTransaction>(
        priorClipboardPresent, originalChangeCount, std::move(access),
        pasteboard_->name() == platform::pasteboard::generalPasteboardName, snapshot);
}

std::vector<std::vector<ClipboardRepresentation>>
ClipboardService::temporarySnapshotItems(std::int64_t maximumBytes, std::int64_t maximumItems,
                                         std::int64_t maximumRepresentations) const {
    const auto unavailable = [] { return ClipboardTemporaryWriteError::snapshotUnavailable(); };
    const auto items = pasteboard_->items();
    if (!items)
        throw unavailable();
    if (items->empty()) {
        // Only a pasteboard that also advertises nothing is known to be empty.
        const auto types = pasteboard_->types();
        if (types && types->empty())
            return {};
        throw unavailable();
    }
    if (static_cast<std::int64_t>(items->size()) > maximumItems)
        throw unavailable();

    std::vector<std::vector<ClipboardRepresentation>> snapshot;
    std::int64_t representationCount = 0;
    std::int64_t keptBytes = 0;
    for (const auto& item : *items) {
        const std::vector<std::string> types = item.types();
        if (types.empty())
            throw unavailable();
        const auto counted =
            platform::checkedAdd(representationCount, static_cast<std::int64_t>(types.size()));
        if (!counted || *counted > maximumRepresentations)
            throw unavailable();
        representationCount = *counted;

        std::vector<ClipboardRepresentation> kept;
        for (const std::string& type : types) {
            // A promise stands for data its owner has not made yet; it cannot be put back.
            if (typeMayBePromise(type))
                throw unavailable();
            auto data = item.data(type);
            if (!data)
                throw unavailable();
            const auto size = static_cast<std::int64_t>(data->size());
            if (size > maximumBytes - keptBytes)
                throw unavailable();
            keptBytes += size;
            kept.push_back({type, std::move(*data)});
        }
        snapshot.push_back(std::move(kept));
    }
    return snapshot;
}

std::optional<ClipboardReadResult>
ClipboardService::restoreTemporaryItems(const std::vector<std::vector<ClipboardRepresentation>>& items,
                                        std::int64_t expectedChangeCount) {
    // Items are plain values here, so building them cannot be refused; the pasteboard judges
    // them when they are written.
    std::vector<platform::pasteboard::PasteboardItem> prepared;
    prepared.reserve(items.size());
    for (const auto& representations : items) {
        platform::pasteboard::PasteboardItem item;
        for (const auto& representation : representations)
            item.setData(representation.data, representation.utiIdentifier);
        prepared.push_back(std::move(item));
    }

    if (pasteboard_->changeCount() != expectedChangeCount)
        throw ClipboardTemporaryWriteError::ownershipChanged();
    // Recorded before the clear, so that a host killed between the clear and the write leaves a
    // record by which the next one knows an empty or half-written clipboard as its own.
    ClipboardPasteTransactionGate::recordPutBack(expectedChangeCount);
    // Only a put-back that landed ends its record: one overtaken or refused leaves the record and
    // the copy beside it, which the end of the operation then sets aside for the user.
    bool landed = false;
    const platform::ScopeExit ended([&landed]() noexcept {
        if (!landed)
            return;
        try {
            ClipboardPasteTransactionGate::recordPutBackEnded();
        } catch (...) {
            // The record stays; the next transaction settles it.
        }
    });
    // Each write only at the count this put-back expects: a copy of somebody's that lands between
    // the check and the clear, or between the clear and the write, stays whole.
    const std::optional<std::int64_t> clearedCount = platform::pasteboard::clearContentsIfChangeCount(*pasteboard_, expectedChangeCount);
    if (!clearedCount)
        throw ClipboardTemporaryWriteError::ownershipChanged();
    if (items.empty()) {
        landed = true;
        return std::nullopt;
    }

    // Everything the pasteboard takes goes back, so that one representation it refuses never
    // costs the user the others (an all-or-nothing write would leave the clipboard empty).
    const auto refused = platform::pasteboard::writeAcceptedRepresentationsIfChangeCount(*pasteboard_, std::move(prepared), *clearedCount);
    if (!refused || pasteboard_->changeCount() != *clearedCount)
        throw ClipboardTemporaryWriteError::ownershipChanged();
    if (!refused->empty())
        throw ClipboardServiceError::writeFailed(priorClipboardRefusal(*refused));
    landed = true;
    return writeResult(ClipboardWriteRequest{items.front(), std::nullopt, false});
}

std::string ClipboardService::priorClipboardRefusal(
    const std::vector<platform::pasteboard::Pasteboard::RefusedRepresentation>& refused) {
    std::string named;
    for (const auto& representation : refused) {
        if (!named.empty())
            named += ", ";
        named += representation.type + " (item " + std::to_string(representation.item + 1) + ")";
    }
    return "Unable to restore the prior clipboard items: the pasteboard refused " + named +
           "; the rest was put back";
}

} // namespace tovik::automation
