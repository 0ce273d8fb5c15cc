#include "TovikAutomationKit/Clipboard/ClipboardPutBackRefusal.hpp"

#include "Platform/Desktop/GuardedPasteboardWrites.hpp"

namespace tovik::automation {

std::optional<std::string>
clipboardPutBackRefusal(const platform::pasteboard::Pasteboard& pasteboard,
                        const std::vector<std::vector<ClipboardRepresentation>>& items) {
    for (std::size_t index = 0; index < items.size(); ++index) {
        for (const auto& representation : items[index]) {
            if (platform::pasteboard::refusesType(pasteboard, representation.utiIdentifier))
                return "The pasteboard would not take back " + representation.utiIdentifier + " (item " +
                       std::to_string(index + 1) + ") of the prior clipboard; nothing was written";
        }
    }
    return std::nullopt;
}

} // namespace tovik::automation
