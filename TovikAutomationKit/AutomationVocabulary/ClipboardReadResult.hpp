#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Bytes.hpp"

namespace tovik::automation {

// One representation read from, or written to, a pasteboard, with a short preview when its
// bytes are text.
struct ClipboardReadResult {
    std::string utiIdentifier;
    platform::Bytes data;
    std::optional<std::string> textPreview;

    friend bool operator==(const ClipboardReadResult&, const ClipboardReadResult&) = default;
};

} // namespace tovik::automation
