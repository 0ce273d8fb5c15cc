/*
 * Describes the failures as a closed set of payload structs, made by the static factories and told
 * apart through the generated accessors, so callers can branch on the reason instead of on its
 * text.
 */
#pragma once

#include <cstdint>
#include <variant>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/UUID.hpp"

namespace tovik::bridge {

// Why the client cannot hand out or install an operation session right now.
class TovikBridgeClientOperationSessionError : public platform::Error {
public:
    // The only reason with data: it names the session that is used up and the epoch of its
    // installation, so that a renewal can be tied to exactly that one.
    struct RenewalRequired {
        platform::UUID sessionID;
        std::uint64_t epoch = 0;
        friend bool operator==(const RenewalRequired&, const RenewalRequired&) = default;
    };
    // Reasons without fields compare equal to themselves, so only the alternative counts in a
    // comparison.
    struct HandshakeRequired {
        friend bool operator==(const HandshakeRequired&, const HandshakeRequired&) = default;
    };
    struct Unavailable {
        friend bool operator==(const Unavailable&, const Unavailable&) = default;
    };
    struct NegotiationInProgress {
        friend bool operator==(const NegotiationInProgress&, const NegotiationInProgress&) = default;
    };
    struct Superseded {
        friend bool operator==(const Superseded&, const Superseded&) = default;
    };

    static TovikBridgeClientOperationSessionError renewalRequired(platform::UUID sessionID, std::uint64_t epoch) {
        return TovikBridgeClientOperationSessionError(RenewalRequired{sessionID, epoch});
    }
    static TovikBridgeClientOperationSessionError handshakeRequired() {
        return TovikBridgeClientOperationSessionError(HandshakeRequired{});
    }
    static TovikBridgeClientOperationSessionError unavailable() {
        return TovikBridgeClientOperationSessionError(Unavailable{});
    }
    static TovikBridgeClientOperationSessionError negotiationInProgress() {
        return TovikBridgeClientOperationSessionError(NegotiationInProgress{});
    }
    static TovikBridgeClientOperationSessionError superseded() {
        return TovikBridgeClientOperationSessionError(Superseded{});
    }

    PLATFORM_PAYLOAD_ACCESSORS(TovikBridgeClientOperationSessionError, RenewalRequired, HandshakeRequired, Unavailable,
                               NegotiationInProgress, Superseded)

public:
    std::optional<std::string> errorDescription() const override;
    // The code is the alternative's position in the storage, so inserting or reordering
    // alternatives changes the codes of existing errors. In the order listed above,
    // RenewalRequired is 0 and Superseded is 4.
    std::int64_t code() const override { return static_cast<std::int64_t>(storage().index()); }
};

} // namespace tovik::bridge
