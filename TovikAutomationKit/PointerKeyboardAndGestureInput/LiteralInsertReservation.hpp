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
    // Set once the attempt has released its reservation (after a failed hook, or after the edit
    // was observed), and only once that release succeeded; from then on the release check
    // answers false. A reservation whose release failed stays unresolved, so a later
    // transaction's release check can still free it.
    bool resolved = false;
    // Set when the hook failed before the key went down but its release failed too: no paste
    // can be pending, so the release check answers true.
    bool undelivered = false;
};

} // namespace tovik::automation
