#include "Platform/Desktop/PasteboardItem.hpp"

#include <algorithm>
#include <cstdint>

namespace platform::pasteboard {

PasteboardItem::PasteboardItem(std::vector<Representation> representations)
    : representations_(std::move(representations)) {}

std::vector<std::string> PasteboardItem::types() const {
    std::vector<std::string> types;
    types.reserve(representations_.size());
    for (const Representation& representation : representations_) types.push_back(representation.type);
    return types;
}

std::optional<Bytes> PasteboardItem::data(std::string_view type) const {
    for (const Representation& representation : representations_) {
        if (representation.type == type) return representation.data;
    }
    return std::nullopt;
}

std::optional<std::string> PasteboardItem::string(std::string_view type) const {
    const auto bytes = data(type);
    if (!bytes || !isValidUtf8(*bytes)) return std::nullopt;
    return stringOf(*bytes);
}

void PasteboardItem::setData(Bytes data, std::string_view type) {
    const auto found = std::find_if(representations_.begin(), representations_.end(),
                                    [&](const Representation& representation) { return representation.type == type; });
    if (found != representations_.end()) {
        found->data = std::move(data);
    } else {
        representations_.push_back(Representation{std::string(type), std::move(data)});
    }
}

void PasteboardItem::setString(std::string_view text, std::string_view type) { setData(bytesOf(text), type); }

bool isValidUtf8(const Bytes& bytes) {
    std::size_t index = 0;
    while (index < bytes.size()) {
        const std::uint8_t lead = bytes[index];
        std::size_t length = 0;
        std::uint32_t scalar = 0;
        if (lead < 0x80) {
            ++index;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            scalar = lead & 0x1FU;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            scalar = lead & 0x0FU;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            scalar = lead & 0x07U;
        } else {
            return false;
        }
        if (bytes.size() - index < length) return false;
        for (std::size_t offset = 1; offset < length; ++offset) {
            const std::uint8_t next = bytes[index + offset];
            if ((next & 0xC0U) != 0x80U) return false;
            scalar = (scalar << 6U) | (next & 0x3FU);
        }
        const bool overlong = (length == 3 && scalar < 0x800) || (length == 4 && scalar < 0x10000);
        const bool surrogate = scalar >= 0xD800 && scalar <= 0xDFFF;
        if (overlong || surrogate || scalar > 0x10FFFF) return false;
        index += length;
    }
    return true;
}

} // namespace platform::pasteboard
