#include "Platform/Desktop/Pasteboard.hpp"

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

} // namespace platform::pasteboard
