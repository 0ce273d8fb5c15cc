#include "Platform/Desktop/GuardedPasteboardWrites.hpp"

#include <utility>

namespace platform::pasteboard {

GuardedPasteboardWrites::~GuardedPasteboardWrites() = default;

std::optional<std::int64_t> clearContentsIfChangeCount(Pasteboard& pasteboard, std::int64_t changeCount) {
    if (auto* guarded = dynamic_cast<GuardedPasteboardWrites*>(&pasteboard))
        return guarded->clearContentsIfChangeCount(changeCount);
    if (pasteboard.changeCount() != changeCount)
        return std::nullopt;
    return pasteboard.clearContents();
}

std::optional<std::vector<Pasteboard::RefusedRepresentation>>
writeAcceptedRepresentationsIfChangeCount(Pasteboard& pasteboard, std::vector<PasteboardItem> items,
                                          std::int64_t changeCount) {
    if (auto* guarded = dynamic_cast<GuardedPasteboardWrites*>(&pasteboard))
        return guarded->writeAcceptedRepresentationsIfChangeCount(std::move(items), changeCount);
    if (pasteboard.changeCount() != changeCount)
        return std::nullopt;
    return pasteboard.writeAcceptedRepresentations(std::move(items));
}

bool refusesType(const Pasteboard& pasteboard, std::string_view type) {
    if (const auto* guarded = dynamic_cast<const GuardedPasteboardWrites*>(&pasteboard))
        return guarded->refusesType(type);
    return false;
}

} // namespace platform::pasteboard
