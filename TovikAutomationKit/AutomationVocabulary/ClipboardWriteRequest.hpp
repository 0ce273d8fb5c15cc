#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardRepresentation.hpp"

namespace tovik::automation {

// The type identifiers of plain text: the generic one and the pasteboard's string type.
inline constexpr std::string_view kClipboardPlainTextType = "public.plain-text";
inline constexpr std::string_view kClipboardStringType = "public.utf8-plain-text";

// One pasteboard item to write: its representations (the first is the primary one the write
// result describes), an optional plain-text companion written under the string type after them,
// and whether the service's size limit is lifted.
struct ClipboardWriteRequest {
    std::vector<ClipboardRepresentation> representations;
    std::optional<std::string> alsoText;
    bool allowLarge = false;

    // The two plain-text representations of UTF-8 text bytes: the generic plain-text type, then
    // the string type, each with the same bytes.
    static std::vector<ClipboardRepresentation> textRepresentations(const platform::Bytes& data);

    friend bool operator==(const ClipboardWriteRequest&, const ClipboardWriteRequest&) = default;
};

} // namespace tovik::automation
