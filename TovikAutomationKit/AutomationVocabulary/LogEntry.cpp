#include "TovikAutomationKit/AutomationVocabulary/LogEntry.hpp"

#include "Platform/Core/Text/Describe.hpp"

namespace tovik::automation {

std::string LogEntry::MetadataValue::description() const {
    return std::visit(
        [](const auto& value) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
                return value;
            } else {
                return platform::text::describe(value);
            }
        },
        value_);
}

} // namespace tovik::automation
