#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Desktop/Pasteboard.hpp"

namespace platform::pasteboard {

// What a pasteboard that can tie a write to a change count offers a put-back: the clear and the
// write each only while the change count is `changeCount` (nothing, with the pasteboard left as it
// is, when another writer changed it first), so a copy that lands between a caller's check and
// its write is neither emptied nor written over; and the types it refuses by a rule of its own,
// known before any write. The free functions below answer for any pasteboard: through this
// interface where it has it, otherwise with the check just before the call, as closely as the
// platform allows, and no type known to be refused.
class GuardedPasteboardWrites {
public:
    virtual ~GuardedPasteboardWrites();

    virtual std::optional<std::int64_t> clearContentsIfChangeCount(std::int64_t changeCount) = 0;
    virtual std::optional<std::vector<Pasteboard::RefusedRepresentation>>
    writeAcceptedRepresentationsIfChangeCount(std::vector<PasteboardItem> items, std::int64_t changeCount) = 0;
    virtual bool refusesType(std::string_view type) const = 0;
};

std::optional<std::int64_t> clearContentsIfChangeCount(Pasteboard& pasteboard, std::int64_t changeCount);
std::optional<std::vector<Pasteboard::RefusedRepresentation>>
writeAcceptedRepresentationsIfChangeCount(Pasteboard& pasteboard, std::vector<PasteboardItem> items,
                                          std::int64_t changeCount);
bool refusesType(const Pasteboard& pasteboard, std::string_view type);

} // namespace platform::pasteboard
