#include "Platform/Desktop/Pasteboard.hpp"

#include <utility>

#include "Platform/Core/Text/Text.hpp"

namespace platform::pasteboard {

Pasteboard::~Pasteboard() = default;

std::int64_t Pasteboard::accessBehavior() const { return kAccessBehaviorDefault; }

std::optional<std::string> Pasteboard::string(std::string_view type) const {
    const auto bytes = data(type);
    if (!bytes || !text::isValidUTF8(stringOf(*bytes)))
        return std::nullopt;
    return stringOf(*bytes);
}

bool Pasteboard::setString(std::string_view text, std::string_view type) {
    return setData(bytesOf(text), type);
}

std::optional<std::int64_t> Pasteboard::clearContentsIfChangeCount(std::int64_t count) {
    if (changeCount() != count)
        return std::nullopt;
    return clearContents();
}

std::optional<std::vector<Pasteboard::RefusedRepresentation>>
Pasteboard::writeAcceptedRepresentationsIfChangeCount(std::vector<PasteboardItem> items, std::int64_t count) {
    if (changeCount() != count)
        return std::nullopt;
    return writeAcceptedRepresentations(std::move(items));
}

bool Pasteboard::refusesType(std::string_view type) const {
    (void)type;
    return false;
}

} // namespace platform::pasteboard
