#include "Platform/Desktop/PasteboardItem.hpp"

#include "Platform/Core/Text/Text.hpp"

#include <algorithm>
#include <cstdint>

namespace platform::pasteboard {

PasteboardItem::PasteboardItem(std::vector<Representation> representations)
    : representations_(std::move(representations)) {}

std::vector<std::string> PasteboardItem::types() const {
    std::vector<std::string> types;
    types.reserve(representations_.size());
    for (const Representation& representation : representations_)
        types.push_back(representation.type);
    return types;
}

std::optional<Bytes> PasteboardItem::data(std::string_view type) const {
    for (const Representation& representation : representations_) {
        if (representation.type == type)
            return representation.data;
    }
    return std::nullopt;
}

std::optional<std::string> PasteboardItem::string(std::string_view type) const {
    const auto bytes = data(type);
    if (!bytes || !text::isValidUTF8(stringOf(*bytes)))
        return std::nullopt;
    return stringOf(*bytes);
}

void PasteboardItem::setData(Bytes data, std::string_view type) {
    const auto found =
        std::find_if(representations_.begin(), representations_.end(),
                     [&](const Representation& representation) { return representation.type == type; });
    if (found != representations_.end()) {
        found->data = std::move(data);
    } else {
        representations_.push_back(Representation{std::string(type), std::move(data)});
    }
}

void PasteboardItem::setString(std::string_view text, std::string_view type) {
    setData(bytesOf(text), type);
}

} // namespace platform::pasteboard
