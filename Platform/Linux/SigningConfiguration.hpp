#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Bytes.hpp"

// What the build was configured to trust: the anchor public keys whose team certificates are
// accepted and the Team IDs of the release teams. Both come from the configure step's cache
// variables (and the development keys when the build signs with them); nothing is built in.

namespace platform::linux_ {

// The raw 32-byte Ed25519 anchor public keys. Empty when none were configured.
const std::vector<Bytes>& configuredAnchorKeys();

// The release Team IDs, each ten upper-case letters or digits.
const std::vector<std::string>& configuredReleaseTeamIdentifiers();

// The maker's own Team ID; nothing when none was configured.
const std::optional<std::string>& configuredMakerTeamIdentifier();

} // namespace platform::linux_
