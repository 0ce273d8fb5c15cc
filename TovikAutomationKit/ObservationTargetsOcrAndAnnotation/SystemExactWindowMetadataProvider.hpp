#pragma once

#include "TovikAutomationKit/AutomationVocabulary/ExactWindowMetadataProviding.hpp"

namespace tovik::automation {

// Exact windows and process generations read afresh from the window server and the process
// table on every call. Keeps nothing.
class SystemExactWindowMetadataProvider final : public ExactWindowMetadataProviding {
public:
    // Answers only when two reads of the window and two reads of its owner's generation agree:
    // the same window id and owner with exactly the same bounds, and the same start identity.
    // A window that moves (by any fraction), closes or changes owner between the reads, or an
    // owner that ends or is replaced, gives nothing. Window id 0 gives nothing without a read.
    std::optional<ExactWindowObservationMetadata> metadata(std::uint32_t for_) const override;
    std::vector<SystemWindowIdentity> windows(std::int32_t for_) const override;
    // Nothing below 1, and nothing unless the process table gives the process's start identity.
    std::optional<std::uint64_t> processStartIdentity(std::int32_t for_) const override;
};

} // namespace tovik::automation
