#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Desktop/Value.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationKind.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAuthorization.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerChallenge.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerExpectation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerWireResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeListenerAttestation.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeLivePeerIdentity.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgePeerAuditIdentity.hpp"

namespace tovik::bridge {

// The host's side of one certification producer exchange: an owner-private socket, a producer
// proven by its code signature before the challenge and again after its record, exactly one
// record that echoes the challenge, and evidence that passes its own validation. Either a
// fully checked response comes back or an error; the socket never outlives the call.
//
// Blocking and without shared state: every call owns its socket and values, so exchanges may
// run side by side on background threads.
class TovikBridgeCertificationProducerTransport {
public:
    // The socket file as `lstat` names it.
    struct SocketIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        friend bool operator==(const SocketIdentity&, const SocketIdentity&) = default;
    };

    // What the first authentication found about the producer's executable, which must hold
    // unchanged at the second.
    struct ExecutableIdentity {
        std::string path;
        std::string sha256;
        std::string sourceCommit;
        std::string signingIdentifier;
        std::string teamIdentifier;
        friend bool operator==(const ExecutableIdentity&, const ExecutableIdentity&) = default;
    };

    // The producer as the first authentication established it.
    struct CapturedProducer {
        TovikBridgeLivePeerIdentity live;
        ExecutableIdentity executable;
        TovikBridgeCertificationProducerAuthorization authorization;
    };

    // An address of the Unix-domain family and the length to pass with it.
    struct SocketAddress {
        sockaddr_un address{};
        socklen_t length = 0;
    };

    // The exchange for a request (checked here again) and the host's current listener. The
    // maker's team is the configured one unless a caller passes another; with none configured
    // no producer is authorized. Failures of the request, the listener and the socket path
    // leave as they are; every later one as an envelope, unexpected ones as "Certification
    // producer attestation failed closed".
    static TovikBridgeCertificationProducerAttestationResponse
    perform(const TovikBridgeCertificationProducerAttestationRequest& request,
            const TovikBridgeListenerAttestation& listenerAttestation,
            const std::optional<std::string>& makerTeamID = TovikBridgeConstants::makerTeamID());

    // The socket at `path` and its directory: canonical, of the effective user and private to
    // it. Returns the socket's identity.
    static SocketIdentity requireOwnerPrivateSocket(const std::string& path);
    // ENAMETOOLONG when the path and its NUL exceed 104 bytes.
    static SocketAddress socketAddress(const std::string& path);
    // 32 secure random bytes as 64 lower-case hexadecimal digits.
    static std::string randomChallenge();
    // The challenge as canonical JSON and one line feed.
    static platform::Bytes record(const TovikBridgeCertificationProducerChallenge& challenge);
    // Exactly one record of 2 to `maximumBytes` bytes whose only line feed ends it and which
    // holds no carriage return, decoded without that line feed.
    static TovikBridgeCertificationProducerWireResponse decodeOneRecord(const platform::Bytes& data,
                                                                        std::int64_t maximumBytes);

    // The socket peer's identity proven by its code signature as the producer `expected` names
    // for `kind`, or "Certification producer identity is not authorized"; a peer whose token or
    // generation cannot be read is a system error.
    static CapturedProducer captureProducer(std::int32_t fd,
                                            const TovikBridgeCertificationProducerExpectation& expected,
                                            TovikBridgeCertificationProducerAttestationKind kind,
                                            const std::optional<std::string>& makerTeamID);
    // The same proof once more for the same peer, which must also find the same executable
    // ("Certification producer identity changed during attestation").
    static void revalidateProducer(const TovikBridgeLivePeerIdentity& live,
                                   const TovikBridgeCertificationProducerExpectation& expected,
                                   const ExecutableIdentity& executable,
                                   TovikBridgeCertificationProducerAttestationKind kind,
                                   const std::optional<std::string>& makerTeamID);

private:
    friend struct TovikBridgeCertificationProducerTransportTesting;

    // How the producer's code identity is read. The library always uses `live()`; only test
    // support makes others, so nothing in the library can weaken the proof.
    struct CodeIdentity {
        std::function<TovikBridgeLivePeerIdentity(std::int32_t fd)> liveIdentity;
        std::function<std::optional<platform::Value>(const TovikBridgePeerAuditIdentity&)> signingInformation;
        std::function<std::optional<std::string>(const TovikBridgePeerAuditIdentity&, std::uint64_t,
                                                 const std::string&)>
            validatedCodeSignatureHash;
        // Runs once the connection is made, before the socket is checked again.
        std::function<void()> connected;

        static const CodeIdentity& live();
    };

    static TovikBridgeCertificationProducerAttestationResponse
    perform(const TovikBridgeCertificationProducerAttestationRequest& request,
            const TovikBridgeListenerAttestation& listenerAttestation,
            const std::optional<std::string>& makerTeamID, const CodeIdentity& identity);
    static CapturedProducer captureProducer(std::int32_t fd,
                                            const TovikBridgeCertificationProducerExpectation& expected,
                                            TovikBridgeCertificationProducerAttestationKind kind,
                                            const std::optional<std::string>& makerTeamID,
                                            const CodeIdentity& identity);
    static void revalidateProducer(const TovikBridgeLivePeerIdentity& live,
                                   const TovikBridgeCertificationProducerExpectation& expected,
                                   const ExecutableIdentity& executable,
                                   TovikBridgeCertificationProducerAttestationKind kind,
                                   const std::optional<std::string>& makerTeamID,
                                   const CodeIdentity& identity);
    // Authorization rules 1 to 13 for `live`; nothing when one fails.
    static std::optional<ExecutableIdentity>
    authorizedExecutable(const TovikBridgeLivePeerIdentity& live,
                         const TovikBridgeCertificationProducerExpectation& expected,
                         TovikBridgeCertificationProducerAttestationKind kind,
                         const std::optional<std::string>& makerTeamID, const CodeIdentity& identity);
    static TovikBridgeCertificationProducerAttestationResponse
    exchange(std::int32_t fd, const TovikBridgeCertificationProducerAttestationRequest& request,
             const TovikBridgeListenerAttestation& listenerAttestation,
             const std::optional<std::string>& makerTeamID, const CodeIdentity& identity,
             const SocketIdentity& identity0);
};

} // namespace tovik::bridge
