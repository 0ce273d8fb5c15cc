#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// The real user id of this process: the user who started it, which set-user-id bits or a later
// change of the effective user do not alter. Whether a peer is "this process's user" is asked
// of this one id everywhere, so that no two checks of one peer can disagree.
std::uint32_t realUserID();

namespace detail {
// Test support's stand-in for the real user id (nothing: the process's own again); returns the
// stand-in it replaces. Only platform::testing::ScopedRealUserID calls it.
std::optional<std::uint32_t> exchangeRealUserIDStandIn(std::optional<std::uint32_t> standIn);
} // namespace detail

} // namespace platform
