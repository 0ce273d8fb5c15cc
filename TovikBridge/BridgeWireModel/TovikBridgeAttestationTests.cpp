/*
 * Checks the byte form, signatures and error order of the listener and session attestations, then
 * the rules of the session sequence and the trust anchor. Fixture builders supply a payload and a
 * signed record; a test compares them with the fixed texts, or changes a field after signing and
 * expects a given error. A session is validated against a listener, so its tests build both. The
 * tests share only the constants at the top and rebuild their records, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Core/Base64.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/ReceiptTestFixtures.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeListenerAttestation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptTrustAnchor.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionAttestation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionSequence.hpp"

namespace tovik::bridge {
namespace {

using platform::json::CoderOptions;
using platform::json::DecodingError;
using Error = TovikBridgeOperationReceiptError;
using namespace testing;

// Made independently of this code from the RFC 8032 TEST 1 key; Ed25519 is deterministic.
constexpr const char* listenerUnsignedBytes =
    R"({"createdAtUnixMilliseconds":1734490000123,"host":{"codeSignatureHash":"a1b2c3d4e5f60718293a4b5c6d7e8f9001122334",)"
    R"("processIdentifier":501,"processStartIdentity":"18446744073709551615"},)"
    R"("listenerInstanceID":"6F1D2C3B-4A59-4E8F-9D0C-1B2A3F4E5D6C","publicKey":"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=",)"
    R"("receiptArchiveDirectory":"/Users/zéf/Library/Application Support/Zef/Receipts/6f1d2c3b","schemaVersion":1})";
// Covers the unsigned text above, so a change to a listener field or to the canonical layout
// changes this value and the digest below.
constexpr const char* listenerSignature =
    "DhEpXzSv/q9pARoN/IV46sMK0Ci4g+XD8E6emkzPN2Xdnl+gCGK7f1vELwjdt9/5aLqvCcM2MOHY9oJ7/2FMDQ==";
// SHA-256 in lower-case hex over the canonical bytes of the signed record, signature included, so
// it is not the digest of the unsigned text.
constexpr const char* listenerDigest = "deba0dd89b8d68a68ab0e6f3cfc0b3a0131d1d7fb96b3a82877fefd3193a94e7";
// Keys are in sorted order with no spaces. The process start identity is decimal text because it
// can fill 64 bits, while the process identifier and the times are plain numbers.
constexpr const char* sessionUnsignedBytes =
    R"({"client":{"codeSignatureHash":"00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff","processIdentifier":4242,)"
    R"("processStartIdentity":"1734489999000001"},"clientInstanceID":"C0FFEE00-1234-4567-89AB-CDEF01234567",)"
    R"("createdAtUnixMilliseconds":1734490000456,"listenerInstanceID":"6F1D2C3B-4A59-4E8F-9D0C-1B2A3F4E5D6C",)"
    R"("listenerPublicKeySHA256":"21fe31dfa154a261626bf854046fd2271b7bed4b6abe45aa58877ef47f9721b9",)"
    R"("maximumRequestCount":16384,"predecessorSessionID":"9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D",)"
    R"("remainingClaimCount":16383,"schemaVersion":1,"sessionID":"0B1C2D3E-4F50-4617-8829-3A4B5C6D7E8F"})";
// Made with the listener's key; the same payload signed with `otherTestKey` is refused further
// down.
constexpr const char* sessionSignature =
    "5kERzuNlwKIVWjK74ojELmHGWBLHWkJYydXiPFU18yZbSWQelzVtkSt3taJCDHqQctjeeaSSxCvK4bQS2QdhCA==";
constexpr const char* sessionDigest = "842714b152ff2d03573624e173648ae49ee0d1449eff1e0e3d24ca3128a36901";

// Goes through the same `canonicalData` the digests are taken from, so a mismatch here also
// explains a digest mismatch.
std::string canonicalText(const auto& value) {
    return platform::stringOf(TovikBridgeOperationReceiptCoding::canonicalData(value));
}

TEST(TovikBridgeListenerAttestation, MatchesTheCheckedInBytesAndSignature) {
    // The unsigned bytes are compared first: if they match and the signature does not, the
    // difference lies in the key or the signing and not in the encoding.
    EXPECT_EQ(canonicalText(listenerPayload()), listenerUnsignedBytes);
    const TovikBridgeListenerAttestation attestation = signedListener();
    EXPECT_EQ(platform::base64Encode(attestation.signature), listenerSignature);
    EXPECT_EQ(TovikBridgeOperationReceiptCoding::sha256(TovikBridgeOperationReceiptCoding::canonicalData(attestation)),
              listenerDigest);
    EXPECT_NO_THROW(attestation.validateSignature());

    // The received text: keys in another order, pretty-printed, an unknown key inside `host`.
    const std::string received = R"({
        "signature": ")" + std::string(listenerSignature) + R"(",
        "schemaVersion": 1,
        "receiptArchiveDirectory": "\/Users\/zéf\/Library\/Application Support\/Zef\/Receipts\/6f1d2c3b",
        "publicKey": "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=",
        "listenerInstanceID": "6f1d2c3b-4a59-4e8f-9d0c-1b2a3f4e5d6c",
        "host": {"extra": true, "processStartIdentity": "18446744073709551615", "processIdentifier": 501,
                 "codeSignatureHash": "a1b2c3d4e5f60718293a4b5c6d7e8f9001122334"},
        "createdAtUnixMilliseconds": 1734490000123
    })";
    // The text also escapes its slashes and spells the UUID in lower case. The decoded record must
    // still equal the built one, and its signature must hold, because what is signed is the
    // canonical form and not the layout that arrived.
    const auto decoded = platform::json::decode<TovikBridgeListenerAttestation>(received, CoderOptions::bridge());
    EXPECT_EQ(decoded, attestation);
    EXPECT_NO_THROW(decoded.validateSignature());
}

// The cases fall in two groups. A value that is malformed by itself gives the attestation error,
// and a well-formed value that was merely changed gives the signature error. A key of the wrong
// length belongs to the first group, a signature of the wrong length to the second.
TEST(TovikBridgeListenerAttestation, EveryChangedFieldFailsWithItsError) {
    using Mutation = std::function<void(TovikBridgeListenerAttestation&)>;
    // The host start goes down by one because the fixture holds the largest unsigned 64-bit value:
    // adding one would wrap to 0 and meet the malformed check instead of the signature check.
    const std::vector<std::tuple<std::string, Mutation, Error>> cases = {
        {"schemaVersion", [](auto& a) { a.schemaVersion = 2; }, Error::invalidListenerAttestation()},
        {"host pid 0", [](auto& a) { a.host.processIdentifier = 0; }, Error::invalidListenerAttestation()},
        {"host start 0", [](auto& a) { a.host.processStartIdentity = 0; }, Error::invalidListenerAttestation()},
        {"empty hash", [](auto& a) { a.host.codeSignatureHash.clear(); }, Error::invalidListenerAttestation()},
        {"empty archive", [](auto& a) { a.receiptArchiveDirectory.clear(); }, Error::invalidListenerAttestation()},
        {"31-byte key", [](auto& a) { a.publicKey.pop_back(); }, Error::invalidListenerAttestation()},
        {"33-byte key", [](auto& a) { a.publicKey.push_back(0); }, Error::invalidListenerAttestation()},
        {"instance", [](auto& a) { a.listenerInstanceID = platform::UUID(); }, Error::invalidListenerSignature()},
        {"key byte", [](auto& a) { a.publicKey[5] ^= 1; }, Error::invalidListenerSignature()},
        {"host pid", [](auto& a) { a.host.processIdentifier = 502; }, Error::invalidListenerSignature()},
        {"host start", [](auto& a) { a.host.processStartIdentity -= 1; }, Error::invalidListenerSignature()},
        {"host hash", [](auto& a) { a.host.codeSignatureHash[0] = 'b'; }, Error::invalidListenerSignature()},
        {"created", [](auto& a) { a.createdAtUnixMilliseconds += 1; }, Error::invalidListenerSignature()},
        {"archive", [](auto& a) { a.receiptArchiveDirectory.back() = 'x'; }, Error::invalidListenerSignature()},
        {"signature byte", [](auto& a) { a.signature[0] ^= 1; }, Error::invalidListenerSignature()},
        {"63-byte signature", [](auto& a) { a.signature.pop_back(); }, Error::invalidListenerSignature()},
    };
    for (const auto& [label, mutate, expected] : cases) {
        // A fresh record for each case keeps one mutation from leaking into the next. It is not
        // signed again after the change, so the old signature no longer fits.
        TovikBridgeListenerAttestation attestation = signedListener();
        mutate(attestation);
        expectError([&] { attestation.validateSignature(); }, expected, label);
    }
    // Fields checked before the signature fail so even when the record was signed that way.
    auto payload = listenerPayload();
    payload.schemaVersion = 2;
    expectError([&] { signedListener(payload).validateSignature(); }, Error::invalidListenerAttestation(), "signed v2");
    payload = listenerPayload();
    // A creation time of 0 is accepted for a listener once it is signed that way, whereas the
    // session cases below treat 0 as malformed.
    payload.createdAtUnixMilliseconds = 0;
    EXPECT_NO_THROW(signedListener(payload).validateSignature());
}

TEST(TovikBridgeOperationSessionAttestation, MatchesTheCheckedInBytesAndSignature) {
    EXPECT_EQ(canonicalText(sessionPayload()), sessionUnsignedBytes);
    const TovikBridgeOperationSessionAttestation attestation = signedSession();
    EXPECT_EQ(platform::base64Encode(attestation.signature), sessionSignature);
    EXPECT_EQ(TovikBridgeOperationReceiptCoding::sha256(TovikBridgeOperationReceiptCoding::canonicalData(attestation)),
              sessionDigest);
    EXPECT_NO_THROW(attestation.validateSignature(signedListener()));
    // The round trip uses the bridge options, not the canonical ones, so it checks the form used
    // for exchange as well as the signed form.
    const auto decoded = platform::json::decode<TovikBridgeOperationSessionAttestation>(
        platform::json::encode(attestation, CoderOptions::bridge()), CoderOptions::bridge());
    EXPECT_EQ(decoded, attestation);
}

// Some malformed cases are wrong only in relation to the listener passed in: the instance
// identifier must be the listener's, and the digest must be that of its public key.
TEST(TovikBridgeOperationSessionAttestation, EveryChangedFieldFailsWithItsError) {
    using Mutation = std::function<void(TovikBridgeOperationSessionAttestation&)>;
    // Each mutation also spoils the signature, so getting this error shows that the field checks
    // run before the signature check.
    const Error malformed = Error::invalidOperationSessionAttestation();
    const Error badSignature = Error::invalidOperationSessionSignature();
    // The fixture allows 16384 requests and has 16383 claims left. Lowering the maximum by one
    // gives 16383 of 16383, still in range, so only the signature fails; 16385 claims left exceed
    // 16384 and are malformed.
    const std::vector<std::tuple<std::string, Mutation, Error>> cases = {
        {"schemaVersion", [](auto& a) { a.schemaVersion = 2; }, malformed},
        {"listener instance", [](auto& a) { a.listenerInstanceID = platform::UUID(); }, malformed},
        {"key digest byte", [](auto& a) { a.listenerPublicKeySHA256[0] = '3'; }, malformed},
        {"upper-case digest",
         [](auto& a) {
             // The digest has the same value in upper case but is refused, so it is compared as
             // exact lower-case text.
             for (char& c : a.listenerPublicKeySHA256) c = static_cast<char>(std::toupper(c));
         },
         malformed},
        {"client pid 0", [](auto& a) { a.client.processIdentifier = 0; }, malformed},
        {"client start 0", [](auto& a) { a.client.processStartIdentity = 0; }, malformed},
        {"client hash empty", [](auto& a) { a.client.codeSignatureHash.clear(); }, malformed},
        {"maximum 0",
         [](auto& a) {
             // Both counts go to 0 together. With 16383 claims left the record would already fail
             // for having more than the maximum, and the case would not show that a maximum of 0
             // is refused.
             a.maximumRequestCount = 0;
             a.remainingClaimCount = 0;
         },
         malformed},
        {"remaining -1", [](auto& a) { a.remainingClaimCount = -1; }, malformed},
        {"remaining above maximum", [](auto& a) { a.remainingClaimCount = 16385; }, malformed},
        {"predecessor is self", [](auto& a) { a.predecessorSessionID = a.sessionID; }, malformed},
        {"created 0", [](auto& a) { a.createdAtUnixMilliseconds = 0; }, malformed},
        {"session", [](auto& a) { a.sessionID = platform::UUID(); }, badSignature},
        {"client instance", [](auto& a) { a.clientInstanceID = platform::UUID(); }, badSignature},
        {"client pid", [](auto& a) { a.client.processIdentifier += 1; }, badSignature},
        {"client start", [](auto& a) { a.client.processStartIdentity += 1; }, badSignature},
        {"client hash", [](auto& a) { a.client.codeSignatureHash[1] = '1'; }, badSignature},
        {"maximum", [](auto& a) { a.maximumRequestCount -= 1; }, badSignature},
        {"remaining", [](auto& a) { a.remainingClaimCount -= 1; }, badSignature},
        {"predecessor", [](auto& a) { a.predecessorSessionID = std::nullopt; }, badSignature},
        {"created", [](auto& a) { a.createdAtUnixMilliseconds += 1; }, badSignature},
        {"signature byte", [](auto& a) { a.signature[63] ^= 0x80; }, badSignature},
    };
    for (const auto& [label, mutate, expected] : cases) {
        TovikBridgeOperationSessionAttestation attestation = signedSession();
        mutate(attestation);
        // The listener is rebuilt unchanged, so the error can come only from the session.
        expectError([&] { attestation.validateSignature(signedListener()); }, expected, label);
    }

    // Limits that pass when signed that way.
    for (std::int64_t remaining : {std::int64_t{0}, std::int64_t{16384}}) {
        // Both ends of the range are allowed: 0 claims left, and 16384 left of 16384. The payload
        // is changed before signing, so a failure here would come from the range check.
        auto payload = sessionPayload();
        payload.remainingClaimCount = remaining;
        EXPECT_NO_THROW(signedSession(payload).validateSignature(signedListener())) << remaining;
    }
    // Another key, and a tampered listener that is checked first.
    expectError([&] { signedSession(sessionPayload(), otherTestKey()).validateSignature(signedListener()); },
                badSignature, "other key");
    // Here both records are bad: the listener was changed after signing and the session carries
    // the wrong key. The listener's error must win, which fixes the order of the two checks.
    TovikBridgeListenerAttestation tampered = signedListener();
    tampered.createdAtUnixMilliseconds += 1;
    expectError([&] { signedSession(sessionPayload(), otherTestKey()).validateSignature(tampered); },
                Error::invalidListenerSignature(), "tampered listener");
}

// An absent predecessor must vanish from the signed bytes. If it were written as null, the
// canonical bytes would differ and the signature would depend on how absence was spelled.
TEST(TovikBridgeOperationSessionAttestation, AbsentPredecessorWritesNoKeyAndNullReadsAsAbsent) {
    auto payload = sessionPayload();
    payload.predecessorSessionID = std::nullopt;
    EXPECT_EQ(canonicalText(payload).find("predecessorSessionID"), std::string::npos);
    const TovikBridgeOperationSessionAttestation attestation = signedSession(payload);
    platform::json::Value value = platform::json::toValue(attestation, CoderOptions::bridge());
    std::string text = platform::json::write(value, CoderOptions::bridge());
    // Position 1 is just after the opening brace, and the trailing comma joins the new member to
    // those that follow. The signature still holds below, since null is dropped again in the
    // canonical form.
    text.insert(1, R"("predecessorSessionID":null,)");
    const auto decoded = platform::json::decode<TovikBridgeOperationSessionAttestation>(text, CoderOptions::bridge());
    EXPECT_EQ(decoded, attestation);
    EXPECT_NO_THROW(decoded.validateSignature(signedListener()));
}

TEST(TovikBridgeOperationSessionSequence, CodesAsCanonicalDecimalTextAndOrdersAsANumber) {
    // The largest unsigned 64-bit value. As a JSON number it would lose digits in readers that use
    // doubles, which are exact only up to 2^53; as text it survives.
    const TovikBridgeOperationSessionSequence largest(18446744073709551615u);
    EXPECT_EQ(platform::json::encode(largest, CoderOptions::canonical()), "\"18446744073709551615\"");
    EXPECT_EQ(platform::json::decode<TovikBridgeOperationSessionSequence>("\"18446744073709551615\"",
                                                                          CoderOptions::bridge()),
              largest);
    EXPECT_EQ(platform::json::encode(TovikBridgeOperationSessionSequence(41), CoderOptions::canonical()), "\"41\"");
    // A minus sign, a leading zero and a fraction are refused, so a value has just one accepted
    // spelling: 1 is \"1\" and not \"01\".
    for (const char* text : {"\"-1\"", "\"01\"", "\"1.0\""}) {
        try {
            platform::json::decode<TovikBridgeOperationSessionSequence>(text, CoderOptions::bridge());
            // Reached only if decoding returned instead of throwing.
            ADD_FAILURE() << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_EQ(error.debugDescription(), "Bridge operation session sequence is not canonical");
        }
    }
    try {
        // A bare number fails by its JSON type, before its digits matter, so the error kind
        // differs from that of badly spelled text.
        platform::json::decode<TovikBridgeOperationSessionSequence>("1", CoderOptions::bridge());
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
    }
    // Ordered as text, \"10\" would come before \"2\".
    EXPECT_LT(TovikBridgeOperationSessionSequence(2), TovikBridgeOperationSessionSequence(10));
    // Fails if the comparison were signed, since the largest value would then read as -1.
    EXPECT_GT(largest, TovikBridgeOperationSessionSequence(1u << 31));
    // Equal values must hash alike, or lookups in unordered containers would miss them.
    EXPECT_EQ(std::hash<TovikBridgeOperationSessionSequence>{}(TovikBridgeOperationSessionSequence(7)),
              std::hash<TovikBridgeOperationSessionSequence>{}(TovikBridgeOperationSessionSequence(7)));
}

} // namespace
} // namespace tovik::bridge

namespace tovik::bridge {
namespace {

// An anchor can hold a whole attestation, a public key, or the digest of either. The first and
// last kinds fix every field, while the key kinds accept any record that carries the same key.
TEST(TovikBridgeOperationReceiptTrustAnchor, EachFormMatchesOnlyItsListener) {
    using Anchor = TovikBridgeOperationReceiptTrustAnchor;
    const TovikBridgeListenerAttestation listener = testing::signedListener();
    // Keeps the key but changes the creation time, so it separates anchors on the key from anchors
    // on the whole record.
    TovikBridgeListenerAttestation other = listener;
    other.createdAtUnixMilliseconds += 1;
    TovikBridgeListenerAttestation otherKey = listener;
    otherKey.publicKey = testing::otherTestKey().publicKey().rawRepresentation();
    std::string upperDigest = TovikBridgeOperationReceiptCoding::sha256(listener.publicKey);
    // Still the right digest value, only in another case; the check below expects it not to match.
    for (char& c : upperDigest) c = static_cast<char>(std::toupper(c));

    EXPECT_TRUE(Anchor::listenerAttestation(listener).matches(listener));
    EXPECT_FALSE(Anchor::listenerAttestation(listener).matches(other));
    // Matches although the signature in `other` no longer fits its fields: a match compares the
    // key only, and `validateSignature` stays a separate step.
    EXPECT_TRUE(Anchor::listenerPublicKey(listener.publicKey).matches(other));
    EXPECT_FALSE(Anchor::listenerPublicKey(listener.publicKey).matches(otherKey));
    EXPECT_TRUE(Anchor::listenerPublicKeySHA256("21fe31dfa154a261626bf854046fd2271b7bed4b6abe45aa58877ef47f9721b9")
                    .matches(listener));
    EXPECT_FALSE(Anchor::listenerPublicKeySHA256(upperDigest).matches(listener));
    EXPECT_TRUE(Anchor::listenerAttestationSHA256(listenerDigest).matches(listener));
    EXPECT_FALSE(Anchor::listenerAttestationSHA256(listenerDigest).matches(other));

    EXPECT_EQ(Anchor::listenerPublicKey(listener.publicKey), Anchor::listenerPublicKey(listener.publicKey));
    // The kind of anchor is part of equality, so the same text held as a key digest and as an
    // attestation digest gives two different anchors.
    EXPECT_NE(Anchor::listenerPublicKeySHA256("a"), Anchor::listenerAttestationSHA256("a"));
}

} // namespace
} // namespace tovik::bridge
