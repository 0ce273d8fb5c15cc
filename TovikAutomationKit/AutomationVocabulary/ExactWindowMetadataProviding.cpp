#include "TovikAutomationKit/AutomationVocabulary/ExactWindowMetadataProviding.hpp"

namespace tovik::automation {

std::vector<SystemWindowIdentity> ExactWindowMetadataProviding::windows(std::int32_t /*for_*/) const {
    return {};
}

std::optional<std::uint64_t> ExactWindowMetadataProviding::processStartIdentity(std::int32_t /*for_*/) const {
    return std::nullopt;
}

} // namespace tovik::automation
