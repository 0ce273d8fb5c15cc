#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptBundle.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Base64.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/OperationResultSemantics/ReceiptBundleTestFixtures.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
namespace Coding = TovikBridgeOperationReceiptCoding;
using Bundle = TovikBridgeOperationReceiptBundle;
using Error = TovikBridgeOperationReceiptError;
using testing::BundleParts;
using testing::bundleOf;

// What `check` throws, as the error's description; "valid" when it passes.
std::string verdict(const std::function<void()>& check) {
    try {
        check();
        return "valid";
    } catch (const platform::Error& error) {
        return error.localizedDescription();
    }
}

std::string mismatch(const std::string& subject) { return Error::receiptMismatch(subject).localizedDescription(); }

void flipLastByteBefore(platform::Bytes& bytes, char marker) {
    for (auto at = bytes.rbegin(); at != bytes.rend(); ++at)
        if (*at == static_cast<std::uint8_t>(marker)) {
            ++at;
            *at = static_cast<std::uint8_t>(*at ^ 1U);
            return;
        }
}

TEST(TovikBridgeOperationReceiptBundle, AnHonestBundleValidatesAndSurvivesItsOwnFileForm) {
    const Bundle bundle = bundleOf();
    EXPECT_EQ(verdict([&] { bundle.validate(); }), "valid");
    const Bundle reread = json::decode<Bundle>(bundle.canonicalEncodedData(), json::CoderOptions::bridge());
    EXPECT_EQ(reread, bundle);
    EXPECT_EQ(reread.canonicalEncodedData(), bundle.canonicalEncodedData());
    // Byte fields are Base64 text in the file form.
    const std::string text = platform::stringOf(bundle.canonicalEncodedData());
    EXPECT_NE(text.find(R"("canonicalRequest":")" + platform::base64Encode(bundle.canonicalRequest) + "\""),
              std::string::npos);
}

// One changed byte in each of the eight fields; signed records are re-signed (and their signed
// bytes re-exported) where that is needed to reach the later step.
TEST(TovikBridgeOperationReceiptBundle, EachTamperedFieldFailsWithItsOwnSubject) {
    const std::string signedBytes = mismatch("the exported signature payload bytes");
    const std::string exported = mismatch("the exported request or response bytes");
    const std::string inconsistent = mismatch("the exported verification bundle");
    const std::vector<std::tuple<std::string, std::function<void(Bundle&)>, std::string>> cases{
        {"listener attestation",
         [](Bundle& b) {
             b.operationAttestation.createdAtUnixMilliseconds += 1;
             b.canonicalListenerAttestationPayload = Coding::canonicalData(b.operationAttestation.unsignedPayload());
         },
         Error::invalidListenerSignature().localizedDescription()},
        {"session attestation",
         [](Bundle& b) {
             b.operationSessionAttestation.createdAtUnixMilliseconds += 1;
             b.canonicalSessionAttestationPayload =
                 Coding::canonicalData(b.operationSessionAttestation.unsignedPayload());
         },
         Error::invalidOperationSessionSignature().localizedDescription()},
        {"receipt", [](Bundle& b) { b.receipt.signature[10] ^= 1U; },
         Error::invalidOperationSignature().localizedDescription()},
        {"canonical listener payload", [](Bundle& b) { flipLastByteBefore(b.canonicalListenerAttestationPayload, '}'); },
         signedBytes},
        {"canonical session payload", [](Bundle& b) { flipLastByteBefore(b.canonicalSessionAttestationPayload, '}'); },
         signedBytes},
        {"canonical receipt payload", [](Bundle& b) { flipLastByteBefore(b.canonicalReceiptPayload, '}'); },
         signedBytes},
        {"canonical request", [](Bundle& b) { b.canonicalRequest.back() = ']'; }, exported},
        {"canonical response", [](Bundle& b) { b.canonicalResponse.front() = '['; }, exported},
        // A record that validates while it is read refuses with its own error: still not the
        // exported bytes.
        {"canonical request that refuses to be read",
         [](Bundle& b) {
             b.canonicalRequest = platform::bytesOf(
                 R"({"exactDialogForceDismiss":{"_0":{"focus":{"autoFocus":true,"bringToCurrentSpace":false,)"
                 R"("retryCount":3,"switchSpace":false,"timeout":5},"target":{}}}})");
         },
         exported},
        // Readable but not canonical: a space after a colon.
        {"canonical response spacing",
         [](Bundle& b) {
             auto text = platform::stringOf(b.canonicalResponse);
             text.insert(text.find(':') + 1, " ");
             b.canonicalResponse = platform::bytesOf(text);
         },
         inconsistent},
    };
    for (const auto& [label, tamper, expected] : cases) {
        Bundle bundle = bundleOf();
        tamper(bundle);
        EXPECT_EQ(verdict([&] { bundle.validate(); }), expected) << label;
    }

    // A request for another window, signed honestly over its own bytes: only the target
    // attribution can tell, and it does.
    BundleParts otherWindow;
    otherWindow.request = testing::projectedClickJson(42);
    EXPECT_EQ(verdict([&] { bundleOf(otherWindow).validate(); }), mismatch("successful request target contract"));
}

TEST(TovikBridgeOperationReceiptBundle, CountsAndTimesAreJudgedAtTheirBounds) {
    const std::string inconsistent = mismatch("the exported verification bundle");
    const auto judged = [](const std::function<void(BundleParts&)>& change) {
        BundleParts parts;
        change(parts);
        return verdict([&] { bundleOf(parts).validate(); });
    };
    EXPECT_EQ(judged([](BundleParts& p) { p.remainingClaimCount = p.session.maximumRequestCount; }), inconsistent);
    EXPECT_EQ(judged([](BundleParts& p) { p.remainingClaimCount = p.session.maximumRequestCount - 1; }), "valid");
    EXPECT_EQ(judged([](BundleParts& p) { p.completedAt = p.startedAt - 1; }), inconsistent);
    EXPECT_EQ(judged([](BundleParts& p) { p.completedAt = p.startedAt; }), "valid");
    EXPECT_EQ(judged([](BundleParts& p) { p.sequence = TovikBridgeOperationSessionSequence(16384); }), inconsistent);
    EXPECT_EQ(judged([](BundleParts& p) { p.sequence = TovikBridgeOperationSessionSequence(16383); }), "valid");
    // The receipt must report the outcome the response carries.
    EXPECT_EQ(judged([](BundleParts& p) { p.outcome.reset(); }), inconsistent);
}

TEST(TovikBridgeOperationReceiptBundle, DeeplyNestedExportedBytesAreRefusedNotFollowed) {
    std::string nested;
    for (int depth = 0; depth < 100000; ++depth) nested += R"({"projectedAction":{"_0":{"request":)";
    Bundle bundle = bundleOf();
    bundle.canonicalRequest = platform::bytesOf(nested);
    EXPECT_EQ(verdict([&] { bundle.validate(); }), mismatch("the exported request or response bytes"));
}

TEST(TovikBridgeOperationReceiptBundle, OnlyAnIndependentlyTrustedListenerAnchorsIt) {
    const Bundle bundle = bundleOf();
    const std::string digest = Coding::sha256(bundle.operationAttestation.publicKey);
    using Anchor = TovikBridgeOperationReceiptTrustAnchor;
    EXPECT_EQ(verdict([&] { bundle.validate(Anchor::listenerPublicKeySHA256(digest)); }), "valid");
    EXPECT_EQ(verdict([&] { bundle.validate(Anchor::listenerPublicKey(bundle.operationAttestation.publicKey)); }),
              "valid");
    EXPECT_EQ(verdict([&] { bundle.validate(Anchor::listenerPublicKeySHA256(platform::text::uppercased(digest))); }),
              mismatch("the independently trusted listener anchor"));
    // A bundle made with another listener key proves itself, but not to this anchor.
    BundleParts foreign;
    auto listener = testing::listenerPayload();
    listener.publicKey = testing::otherTestKey().publicKey().rawRepresentation();
    foreign.listener = TovikBridgeListenerAttestation::assembled(listener, testing::signPayload(listener, testing::otherTestKey()));
    auto session = testing::sessionPayload();
    session.listenerPublicKeySHA256 = Coding::sha256(listener.publicKey);
    foreign.session = testing::signedSession(session, testing::otherTestKey());
    const Bundle other = bundleOf(foreign);
    EXPECT_EQ(verdict([&] { other.validate(Anchor::listenerPublicKeySHA256(digest)); }),
              mismatch("the independently trusted listener anchor"));
}

// Digests are taken over bytes rebuilt from decoded values, so every response must come back to
// the same canonical bytes after its own wire form.
TEST(TovikBridgeOperationReceiptBundle, EveryResponseIsCanonicallyStableOnTheWire) {
    for (const auto& [name, payload] : testing::responsePayloads()) {
        const auto response =
            json::decode<TovikBridgeResponse>("{\"" + name + "\":{\"_0\":" + payload + "}}", json::CoderOptions::bridge());
        const auto canonical = Coding::canonicalData(response);
        const auto again = json::decode<TovikBridgeResponse>(json::encode(response, json::CoderOptions::bridge()),
                                                             json::CoderOptions::bridge());
        EXPECT_EQ(platform::stringOf(Coding::canonicalData(again)), platform::stringOf(canonical)) << name;
        EXPECT_EQ(platform::stringOf(Coding::canonicalData(json::decode<TovikBridgeResponse>(canonical, json::CoderOptions::bridge()))),
                  platform::stringOf(canonical))
            << name;
    }
}

// A bundle's checks decode its exported bytes and rebuild them, so a bundle over any response
// must reach the verdict its values reach, never stop at the bytes. Built beside the exported
// click over every response case, bare and as the click's projected answer, each bundle ends
// where the semantic check of the same receipt, plan and response ends.
TEST(TovikBridgeOperationReceiptBundle, ABundleOverEveryResponseCaseEndsWhereItsValuesEnd) {
    const auto& payloads = testing::responsePayloads();
    const std::string clickOutcome = json::encode(testing::confirmedClick().projection(), json::CoderOptions::bridge());
    for (const auto key : platform::allCases<TovikBridgeResponse::CodingKeys>()) {
        const std::string name(platform::rawValue(key));
        const auto payload = payloads.find(name);
        const std::string bare = payload == payloads.end() ? "{\"" + name + "\":{}}"
                                                           : "{\"" + name + "\":{\"_0\":" + payload->second + "}}";
        const std::string answered = R"({"projectedAction":{"_0":{"response":)" + bare + R"(,"outcome":)" + clickOutcome + "}}}";
        for (const std::string& document : {bare, answered}) {
            BundleParts parts;
            parts.response = document;
            const auto response = json::decode<TovikBridgeResponse>(parts.response, json::CoderOptions::bridge());
            parts.outcome = TovikBridgeOperationReceiptSemantics::outcome(response);
            const Bundle bundle = bundleOf(parts);
            const auto request = json::decode<TovikBridgeRequest>(parts.request, json::CoderOptions::bridge());
            const auto plan = TovikBridgeOperationResultSemantics::requestPlan(
                request, TovikBridgeOperationResultSemantics::contextVocabulary());
            const std::string expected = verdict([&] {
                TovikBridgeOperationReceiptSemantics::validateTargetAttribution(bundle.receipt.payload, plan, response);
            });
            const std::string found = verdict([&] { bundle.validate(); });
            EXPECT_EQ(found, expected) << document;
            EXPECT_NE(found, mismatch("the exported request or response bytes")) << document;
            EXPECT_NE(found, mismatch("the exported verification bundle")) << document;
        }
        // The click's own answer is one of them, and it holds.
        if (name == "ok") {
            BundleParts parts;
            parts.response = answered;
            EXPECT_EQ(verdict([&] { bundleOf(parts).validate(); }), "valid");
        }
    }
}

} // namespace
} // namespace tovik::bridge
