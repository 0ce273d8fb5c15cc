#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/Pasteboard.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardRepresentation.hpp"

namespace tovik::automation {

// Why a clipboard of these items could not be put back, should it be replaced: the first of its
// representations that `pasteboard` refuses by a rule of its own; nothing when it takes them all.
std::optional<std::string>
clipboardPutBackRefusal(const platform::pasteboard::Pasteboard& pasteboard,
                        const std::vector<std::vector<ClipboardRepresentation>>& items);

} // namespace tovik::automation
