#include "TovikAutomationKit/AccessibilityReading/DesktopLeafSelectionError.hpp"

#include "Platform/Core/Text/Describe.hpp"

namespace tovik::automation {

std::optional<std::string> DesktopLeafSelectionError::errorDescription() const {
    switch (kind_) {
    case Kind::notFound:
        return "No desktop leaf matches '" + selector_ + "'.";
    case Kind::ambiguous: {
        std::string joined;
        for (const auto& candidate : candidates_) {
            if (!joined.empty() || &candidate != &candidates_.front()) joined += ", ";
            joined += candidate;
        }
        return "Desktop leaf selector '" + selector_ + "' is ambiguous: " + joined + ".";
    }
    case Kind::invalidIndex:
        return "Desktop leaf index " + platform::text::describe(index_) + " is not present in the current inventory.";
    }
    return std::nullopt;
}

} // namespace tovik::automation
