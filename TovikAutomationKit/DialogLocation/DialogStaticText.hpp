#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Text/Text.hpp"

namespace tovik::automation {

// The text a static text shows: the first candidate (value, title, label, description, as each
// reader takes them) with something left once blanks and line breaks are trimmed, kept as read.
inline std::optional<std::string> dialogStaticText(std::vector<std::optional<std::string>> candidates) {
    for (auto& candidate : candidates) {
        if (candidate && !platform::text::trimmingWhitespacesAndNewlines(*candidate).empty())
            return std::move(candidate);
    }
    return std::nullopt;
}

} // namespace tovik::automation
