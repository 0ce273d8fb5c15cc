#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeLivePeerIdentity.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgePeer.hpp"

namespace tovik::bridge {

class TovikBridgeOperationReceiptAuthority;

// How the host authenticates the peer of a connection: its live identity from the kernel,
// then the cold check against the allowed Team IDs. The host always uses `live()`; other
// values are made only by test support, so nothing in the library can weaken the check.
class TovikBridgeHostAuthentication {
public:
    using LiveIdentity = std::function<TovikBridgeLivePeerIdentity(std::int32_t fd)>;
    using ColdPeer = std::function<std::optional<TovikBridgePeer>(const TovikBridgeLivePeerIdentity&,
                                                                  const std::set<std::string>&)>;
    using Admissible = std::function<bool(std::int32_t fd, const std::set<std::string>&,
                                          const TovikBridgeOperationReceiptAuthority*)>;
    using HashKnown = std::function<bool(std::int32_t fd)>;

    static const TovikBridgeHostAuthentication& live();
    // The live identity that `live()` reads of the peer of `fd`, for a program that reads it
    // without making the host's cold check (and so carries none of it).
    static TovikBridgeLivePeerIdentity liveIdentityOfPeer(std::int32_t fd);

    // Throws the PosixError of a peer that cannot be identified: the token's error, or EPROTO
    // when the peer's process ended or was replaced while it was being inspected.
    TovikBridgeLivePeerIdentity liveIdentity(std::int32_t fd) const { return liveIdentity_(fd); }
    std::optional<TovikBridgePeer> coldPeer(const TovikBridgeLivePeerIdentity& liveIdentity,
                                            const std::set<std::string>& allowedTeamIDs) const {
        return coldPeer_(liveIdentity, allowedTeamIDs);
    }
    // Whether the peer of `fd` could be let in at all, judged before anything costly is read of
    // it: when `authority` may hold a session of its kernel token (the session then decides, as
    // the full check confirms), else by the cold check's first facts: with an allow-list, the
    // team of a signature that verifies and names the executable's own size (its bytes not yet
    // read), without one its user. The live identity hashes the peer's whole executable, so a
    // peer refused here is never hashed: a process of the user running from a sparse file of
    // terabytes, or from one beside a copy of an allowed program's signature, is turned away at
    // once. The accept loop asks it of every connection before the connection takes a place.
    bool admissible(std::int32_t fd, const std::set<std::string>& allowedTeamIDs,
                    const TovikBridgeOperationReceiptAuthority* authority) const {
        return admissible_(fd, allowedTeamIDs, authority);
    }
    // Whether the hash of the executable the peer of `fd` runs now is already kept, so that its
    // live identity costs no read of its bytes; told from the file's status alone. The accept
    // loop bounds how many vettings of peers whose hash is not kept may hash at once.
    bool knowsLiveHash(std::int32_t fd) const { return hashKnown_(fd); }

private:
    friend struct TovikBridgeHostAuthenticationTesting;
    using StartIdentityReader = std::function<std::optional<std::uint64_t>(std::int32_t pid)>;
    using LiveHashReader = std::function<std::optional<platform::Bytes>(const TovikBridgePeerAuditIdentity&)>;

    TovikBridgeHostAuthentication(LiveIdentity liveIdentity, ColdPeer coldPeer, Admissible admissible,
                                  HashKnown hashKnown)
        : liveIdentity_(std::move(liveIdentity)), coldPeer_(std::move(coldPeer)), admissible_(std::move(admissible)),
          hashKnown_(std::move(hashKnown)) {}

    // `admissible` of `live()`.
    static bool liveAdmissible(std::int32_t fd, const std::set<std::string>& allowedTeamIDs,
                               const TovikBridgeOperationReceiptAuthority* authority);
    // `knowsLiveHash` of `live()`.
    static bool liveHashKnown(std::int32_t fd);

    // The live identity of the socket peer: token, start identity, live hash, start identity
    // again.
    static TovikBridgeLivePeerIdentity liveIdentityOfSocketPeer(std::int32_t fd,
                                                                const StartIdentityReader& processStartIdentity,
                                                                const LiveHashReader& liveCodeSignatureHash);

    LiveIdentity liveIdentity_;
    ColdPeer coldPeer_;
    Admissible admissible_;
    HashKnown hashKnown_;
};

} // namespace tovik::bridge
