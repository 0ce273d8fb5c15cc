#pragma once

#include <optional>

#include "Platform/Core/UUID.hpp"

namespace tovik::automation {

// Links one literal-insert attempt to its paste reservation. The paste-transaction gate may ask
// the attempt's release check long after the attempt returned, so both hold it by shared
// pointer. Main domain.
struct LiteralInsertReservation {
    // The gate's token once the paste is reserved; cleared again when a failed hook released it.
    std::optional<platform::UUID> token;
    // Set once the attempt decided the fate of its paste (the hook failed, or the edit was
    // observed); from then on the release check answers false.
    bool resolved = false;
};

} // namespace tovik::automation
