/*
 * Turns the lists fixed at configure time into checked values that callers share by reference.
 * Each accessor parses its macro on the first call, inside a function-local static whose
 * initialization is thread-safe, and later calls return the same object. Entries that fail their
 * check are left out without an error.
 */
#include "Platform/Linux/SigningConfiguration.hpp"

#include <string_view>

#include "Platform/Core/Base64.hpp"
#include "Platform/Core/Crypto/Ed25519PublicKey.hpp"
#include "Platform/Linux/CodeManifest.hpp"

// Written by the configure step: TOVIK_CONFIGURED_ANCHOR_KEYS and
// TOVIK_CONFIGURED_RELEASE_TEAM_IDS, each a ";"-separated list, and
// TOVIK_CONFIGURED_MAKER_TEAM_ID, one Team ID or empty.
#include "SigningConfiguration.inc"

namespace platform::linux_ {

namespace {

// Empty items are dropped, so "a;;b;" gives "a" and "b": the double separator yields an empty
// item, and after the last one nothing is left to read.
std::vector<std::string> split(std::string_view list) {
    std::vector<std::string> items;
    while (!list.empty()) {
        const auto end = list.find(';');
        const std::string_view item = list.substr(0, end);
        if (!item.empty()) items.emplace_back(item);
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return items;
}

} // namespace

// The configured values are never destroyed: detached threads may still check a peer while the
// process exits.
const std::vector<Bytes>& configuredAnchorKeys() {
    static const auto* const keys = new std::vector<Bytes>([] {
        std::vector<Bytes> result;
        for (const std::string& text : split(TOVIK_CONFIGURED_ANCHOR_KEYS)) {
            auto key = base64Decode(text);
            // Text that is not Base64 or decodes to another length than a raw key is skipped, and
            // the other keys still count.
            if (key && static_cast<std::int64_t>(key->size()) == crypto::Ed25519PublicKey::rawByteCount) {
                result.push_back(std::move(*key));
            }
        }
        return result;
    }());
    return *keys;
}

const std::vector<std::string>& configuredReleaseTeamIdentifiers() {
    static const auto* const teams = new std::vector<std::string>([] {
        std::vector<std::string> result;
        for (std::string& team : split(TOVIK_CONFIGURED_RELEASE_TEAM_IDS)) {
            if (isValidTeamIdentifier(team)) result.push_back(std::move(team));
        }
        return result;
    }());
    return *teams;
}

const std::optional<std::string>& configuredMakerTeamIdentifier() {
    // The pointer is always set; a missing or malformed ID shows as the empty optional it points
    // to.
    static const auto* const team = new std::optional<std::string>([]() -> std::optional<std::string> {
        const std::string configured = TOVIK_CONFIGURED_MAKER_TEAM_ID;
        if (!isValidTeamIdentifier(configured)) return std::nullopt;
        return configured;
    }());
    return *team;
}

} // namespace platform::linux_
