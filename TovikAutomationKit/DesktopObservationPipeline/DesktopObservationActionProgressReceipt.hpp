#pragma once

#include <optional>
#include <vector>

#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionTargetReceipt.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopSelectedLeafEvidence.hpp"

namespace tovik::automation {

// The latest action an observation performed: its outcome, the process generation and window it
// hit, and the leaves it selected, as the action reported them.
struct DesktopObservationActionProgressReceipt {
    DesktopActionOutcome outcome;
    std::optional<DesktopActionTargetReceipt> targetReceipt;
    std::optional<std::vector<DesktopSelectedLeafEvidence>> selectedLeafEvidence;

    friend bool operator==(const DesktopObservationActionProgressReceipt&,
                           const DesktopObservationActionProgressReceipt&) = default;
};

} // namespace tovik::automation
