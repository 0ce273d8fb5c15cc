#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/ExactWindowObservationMetadata.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemWindowIdentity.hpp"

namespace tovik::automation {

// How observation reads exact windows and process generations from the live desktop. A
// substitute need answer only `metadata`: by default a process owns no windows and has no known
// generation. No call throws, suspends or blocks on anything but the platform reads; every one
// may be made from any thread.
class ExactWindowMetadataProviding {
public:
    virtual ~ExactWindowMetadataProviding() = default;

    // The window with this id and its owner's generation; nothing when either cannot be read or
    // confirmed.
    virtual std::optional<ExactWindowObservationMetadata> metadata(std::uint32_t for_) const = 0;
    // The windows this process owns, each with its owner's start identity.
    virtual std::vector<SystemWindowIdentity> windows(std::int32_t for_) const;
    // The current generation of this process.
    virtual std::optional<std::uint64_t> processStartIdentity(std::int32_t for_) const;
};

} // namespace tovik::automation
