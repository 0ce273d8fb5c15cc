/*
 * Defines the receipt error as a closed set of cases, each its own type, held one at a time in a
 * variant-like storage. Code that throws goes through the static factories, which wrap a case in
 * the error; errorDescription and code() then read the stored case back. Cases without data come
 * from one macro list that is expanded twice, once for their types and factories and once for the
 * storage, so the two cannot drift apart.
 */
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::bridge {

// The one error of signed receipts, attestations, operation sessions and the receipt archive,
// shared by host and client. Each case renders only its description.
class TovikBridgeOperationReceiptError : public platform::Error {
public:
    // The text completes the sentence "does not match ...", so it should be a noun phrase such as
    // "the listener public key digest".
    struct ReceiptMismatch {
        std::string what;
        friend bool operator==(const ReceiptMismatch&, const ReceiptMismatch&) = default;
    };
    // Keeps the host's answer as separate strings, so a handler can read the code or message
    // without parsing the description.
    struct UnsignedHostFailure {
        std::string operation;
        std::string code;
        std::string message;
        // Nothing and an empty string are unequal under operator==, although both are left out of
        // the description.
        std::optional<std::string> details;
        friend bool operator==(const UnsignedHostFailure&, const UnsignedHostFailure&) = default;
    };
    struct UnsafeArchive {
        std::string path;
        friend bool operator==(const UnsafeArchive&, const UnsafeArchive&) = default;
    };
    struct ArchiveWriteFailed {
        std::string detail;
        friend bool operator==(const ArchiveWriteFailed&, const ArchiveWriteFailed&) = default;
    };

// The order of this list is part of the behaviour, because code() is the position of the case. The
// four payload cases take 0 to 3, so InvalidListenerAttestation is 4 and InvalidOperationSignature
// 15. Inserting a case before others shifts their codes; appending at the end leaves them alone.
#define TOVIK_RECEIPT_ERROR_PLAIN_CASES(X)                                                                   \
    X(InvalidListenerAttestation, invalidListenerAttestation)                                                \
    X(InvalidListenerSignature, invalidListenerSignature)                                                    \
    X(InvalidOperationSessionAttestation, invalidOperationSessionAttestation)                                \
    X(InvalidOperationSessionSignature, invalidOperationSessionSignature)                                    \
    X(InvalidOperationSessionConfiguration, invalidOperationSessionConfiguration)                            \
    X(ListenerInstanceMismatch, listenerInstanceMismatch)                                                    \
    X(OperationSessionMismatch, operationSessionMismatch)                                                    \
    X(OperationSessionRegistryExhausted, operationSessionRegistryExhausted)                                  \
    X(PeerIdentityMismatch, peerIdentityMismatch)                                                            \
    X(ClientIdentityMismatch, clientIdentityMismatch)                                                        \
    X(ReplayedRequest, replayedRequest)                                                                      \
    X(InvalidOperationSignature, invalidOperationSignature)

// X(ReplayedRequest, replayedRequest) becomes an empty struct ReplayedRequest and a static
// function replayedRequest() returning the error that holds it. Two values of the same empty
// struct compare equal, so such cases differ by type alone.
#define TOVIK_DETAIL_RECEIPT_ERROR_CASE_STRUCT(Type, name)                                                   \
    struct Type {                                                                                            \
        friend bool operator==(const Type&, const Type&) = default;                                          \
    };                                                                                                       \
    static TovikBridgeOperationReceiptError name() { return TovikBridgeOperationReceiptError(Type{}); }
    // Expanded inside the class body, where member functions may already use constructors declared
    // further down.
    TOVIK_RECEIPT_ERROR_PLAIN_CASES(TOVIK_DETAIL_RECEIPT_ERROR_CASE_STRUCT)
#undef TOVIK_DETAIL_RECEIPT_ERROR_CASE_STRUCT

    static TovikBridgeOperationReceiptError receiptMismatch(std::string what) {
        return TovikBridgeOperationReceiptError(ReceiptMismatch{std::move(what)});
    }
    // The first three parameters share one type, so swapped arguments compile and show up only in
    // the rendered sentence.
    static TovikBridgeOperationReceiptError unsignedHostFailure(std::string operation, std::string code,
                                                                std::string message,
                                                                std::optional<std::string> details) {
        return TovikBridgeOperationReceiptError(
            UnsignedHostFailure{std::move(operation), std::move(code), std::move(message), std::move(details)});
    }
    static TovikBridgeOperationReceiptError unsafeArchive(std::string path) {
        return TovikBridgeOperationReceiptError(UnsafeArchive{std::move(path)});
    }
    static TovikBridgeOperationReceiptError archiveWriteFailed(std::string detail) {
        return TovikBridgeOperationReceiptError(ArchiveWriteFailed{std::move(detail)});
    }

// The comma comes first so that the expansion can follow ArchiveWriteFailed directly: it reads
// "ArchiveWriteFailed , InvalidListenerAttestation , ..." with no comma left over at the end.
#define TOVIK_DETAIL_RECEIPT_ERROR_CASE_TYPE(Type, name) , Type
    // The order of these arguments has to match the declarations above for code() to keep its
    // meaning. A new payload case must be named here by hand, while a plain one arrives through
    // the list.
    PLATFORM_PAYLOAD_ACCESSORS(TovikBridgeOperationReceiptError, ReceiptMismatch, UnsignedHostFailure, UnsafeArchive,
                               ArchiveWriteFailed TOVIK_RECEIPT_ERROR_PLAIN_CASES(TOVIK_DETAIL_RECEIPT_ERROR_CASE_TYPE))
#undef TOVIK_DETAIL_RECEIPT_ERROR_CASE_TYPE
#undef TOVIK_RECEIPT_ERROR_PLAIN_CASES

public:
    std::optional<std::string> errorDescription() const override;
    // The case's position in declaration order.
    std::int64_t code() const override { return static_cast<std::int64_t>(storage().index()); }
};

} // namespace tovik::bridge
