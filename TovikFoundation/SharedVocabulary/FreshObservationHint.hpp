#pragma once

#include <string_view>

namespace tovik {

// What a refusal tells the agent to do when the snapshot it named no longer holds: only an
// inspection makes a snapshot, and the agent's tool desktop_inspect runs the client's `inspect`.
// Every message that sends the agent back to look names it the same way.
struct FreshObservationHint {
    // The hint of a change refused on a snapshot that no longer holds: nothing was sent, so the
    // same change may be asked again on a new snapshot.
    static constexpr std::string_view retry =
        "Inspect the window again with desktop_inspect and retry with its new snapshot ID.";
    // The sentence that closes the description of a stale snapshot.
    static constexpr std::string_view refresh =
        "Inspect the window again with desktop_inspect for a fresh snapshot.";
};

} // namespace tovik
