/*
 * Builds a listener record and a session record that belong together, and signs each over its
 * canonical bytes. The payload functions return a fresh value on every call, so a test can change
 * one field and hand the result to the signing functions, which sign whatever they are given. By
 * default both records are signed with the same fixed key, and the session names the default
 * listener.
 */
#pragma once

// Signed records for tests, all made with the RFC 8032 TEST 1 key so that their bytes are
// fixed. Nothing here is used outside tests.

#include <string>

#include <gtest/gtest.h>

#include "Platform/Core/Crypto/Ed25519PrivateKey.hpp"
#include "Platform/Core/Crypto/Hex.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeListenerAttestation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionAttestation.hpp"

namespace tovik::bridge::testing {

inline platform::crypto::Ed25519PrivateKey rfc8032TestKey() {
    return platform::crypto::Ed25519PrivateKey(
        *platform::crypto::hexDecode("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"));
}

// A second key, for signatures that must not verify under the public key in listenerPayload().
inline platform::crypto::Ed25519PrivateKey otherTestKey() {
    return platform::crypto::Ed25519PrivateKey(
        *platform::crypto::hexDecode("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb"));
}

template <typename Payload>
platform::Bytes signPayload(const Payload& payload, const platform::crypto::Ed25519PrivateKey& key = rfc8032TestKey()) {
    // The signature covers the canonical encoding, not the struct in memory, so a change to a
    // payload's coding changes the signature made here.
    return key.signature(TovikBridgeOperationReceiptCoding::canonicalData(payload));
}

inline TovikBridgeListenerAttestation::UnsignedPayload listenerPayload() {
    TovikBridgeListenerAttestation::UnsignedPayload payload;
    payload.schemaVersion = 1;
    payload.listenerInstanceID = *platform::UUID::make("6F1D2C3B-4A59-4E8F-9D0C-1B2A3F4E5D6C");
    payload.publicKey = rfc8032TestKey().publicKey().rawRepresentation();
    // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value. A coder that passed it
    // through a signed integer or a double could not keep it: the nearest double is 2^64.
    payload.host = TovikBridgeOperationProcessIdentity{501, 18446744073709551615u,
                                                       "a1b2c3d4e5f60718293a4b5c6d7e8f9001122334"};
    payload.createdAtUnixMilliseconds = 1734490000123;
    // Slashes, spaces and a non-ASCII letter make the signed bytes depend on how the coder writes
    // strings.
    payload.receiptArchiveDirectory = "/Users/zéf/Library/Application Support/Zef/Receipts/6f1d2c3b";
    return payload;
}

inline TovikBridgeListenerAttestation signedListener(const TovikBridgeListenerAttestation::UnsignedPayload& payload =
                                                         listenerPayload()) {
    // This always signs with rfc8032TestKey(), so a payload given another publicKey yields a
    // record whose signature does not match its own key.
    return TovikBridgeListenerAttestation::assembled(payload, signPayload(payload));
}

inline TovikBridgeOperationSessionAttestation::UnsignedPayload sessionPayload() {
    TovikBridgeOperationSessionAttestation::UnsignedPayload payload;
    payload.schemaVersion = 1;
    payload.sessionID = *platform::UUID::make("0B1C2D3E-4F50-4617-8829-3A4B5C6D7E8F");
    payload.listenerInstanceID = listenerPayload().listenerInstanceID;
    // The ID and the key digest are taken from listenerPayload() rather than written out, so the
    // session keeps matching the default listener when that payload is edited.
    payload.listenerPublicKeySHA256 = TovikBridgeOperationReceiptCoding::sha256(listenerPayload().publicKey);
    payload.clientInstanceID = *platform::UUID::make("C0FFEE00-1234-4567-89AB-CDEF01234567");
    payload.client = TovikBridgeOperationProcessIdentity{4242, 1734489999000001,
                                                         "00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff"};
    payload.maximumRequestCount = 16384;
    payload.remainingClaimCount = 16383;
    payload.predecessorSessionID = *platform::UUID::make("9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D");
    payload.createdAtUnixMilliseconds = 1734490000456;
    return payload;
}

inline TovikBridgeOperationSessionAttestation
signedSession(const TovikBridgeOperationSessionAttestation::UnsignedPayload& payload = sessionPayload(),
              const platform::crypto::Ed25519PrivateKey& key = rfc8032TestKey()) {
    return TovikBridgeOperationSessionAttestation::assembled(payload, signPayload(payload, key));
}

// `check` must throw exactly `expected`.
template <typename F>
void expectError(F&& check, const TovikBridgeOperationReceiptError& expected, const std::string& label) {
    // Returning normally is recorded as a failure, and so is the right error type with another
    // value. An exception of any other type is not caught here; it leaves the helper and
    // GoogleTest fails the test.
    try {
        check();
        ADD_FAILURE() << label << ": passed";
    } catch (const TovikBridgeOperationReceiptError& error) {
        EXPECT_EQ(error, expected) << label << ": " << error.localizedDescription();
    }
}

} // namespace tovik::bridge::testing
