#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationSessionClaim.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationSessionClaimResult.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unordered_set>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "TovikBridge/BridgeWireModel/ReceiptTestFixtures.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {
namespace {

using State = TovikBridgeOperationSessionClaim::State;

std::shared_ptr<TovikBridgeOperationSessionClaim> makeClaim() {
    const auto attestation = testing::signedSession();
    const TovikBridgeOperationSessionSequence sequence(0);
    return TovikBridgeOperationSessionClaim::make(
        TovikBridgeOperationReceiptCoding::deterministicRequestID(attestation.sessionID, sequence),
        attestation.sessionID, sequence, attestation, TovikBridgeNegotiatedSessionCapabilities{{1, 43}},
        attestation.maximumRequestCount - 1);
}

TEST(TovikBridgeOperationSessionClaim, IsSignedAtMostOnceAndCompletedOnce) {
    const auto claim = makeClaim();
    EXPECT_EQ(claim->state(), State::pending);
    EXPECT_EQ(claim->remainingClaimCount(), 16383);
    EXPECT_EQ(claim->negotiatedCapabilities().protocolVersion, (TovikBridgeProtocolVersion{1, 43}));
    claim->beginSigning();
    EXPECT_EQ(claim->state(), State::signed_);
    EXPECT_THROW(claim->beginSigning(), TovikBridgeOperationReceiptError);
    EXPECT_TRUE(claim->complete());
    EXPECT_EQ(claim->state(), State::complete);
    EXPECT_FALSE(claim->complete());
    try {
        claim->beginSigning();
        ADD_FAILURE() << "signed after completion";
    } catch (const TovikBridgeOperationReceiptError& error) {
        EXPECT_EQ(error, TovikBridgeOperationReceiptError::replayedRequest());
    }
    EXPECT_EQ(claim->state(), State::complete);

    // A request that failed before signing: completed while pending, never signable.
    const auto failed = makeClaim();
    EXPECT_TRUE(failed->complete());
    EXPECT_THROW(failed->beginSigning(), TovikBridgeOperationReceiptError);
    EXPECT_EQ(failed->state(), State::complete);
}

TEST(TovikBridgeOperationSessionClaim, ExactlyOneOfConcurrentAttemptsWins) {
    constexpr int contenders = 8;
    const auto claim = makeClaim();
    platform::Latch ready(contenders);
    platform::Latch start(1);
    std::atomic<int> signedCount{0};
    std::atomic<int> replayCount{0};
    std::atomic<int> completedCount{0};
    std::vector<std::thread> threads;
    for (int index = 0; index < contenders; ++index) {
        threads.emplace_back([&] {
            ready.countDown();
            start.wait();
            try {
                claim->beginSigning();
                signedCount.fetch_add(1);
            } catch (const TovikBridgeOperationReceiptError& error) {
                if (error == TovikBridgeOperationReceiptError::replayedRequest()) replayCount.fetch_add(1);
            }
            if (claim->complete()) completedCount.fetch_add(1);
        });
    }
    ready.wait();
    start.countDown();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(signedCount.load(), 1);
    EXPECT_EQ(replayCount.load(), contenders - 1);
    EXPECT_EQ(completedCount.load(), 1);
    EXPECT_EQ(claim->state(), State::complete);
}

TEST(TovikBridgeNegotiatedSessionCapabilities, EveryFieldTakesPartInEqualityAndHashing) {
    using Capabilities = TovikBridgeNegotiatedSessionCapabilities;
    const Capabilities base{{1, 43}};
    std::vector<Capabilities> variants = {base, Capabilities{{2, 43}}, Capabilities{{1, 42}}};
    bool Capabilities::*flags[] = {&Capabilities::screenCaptureKitOwnershipDiagnostics,
                                   &Capabilities::statelessClickVariants,
                                   &Capabilities::exactWindowHeldPointerLifecycle,
                                   &Capabilities::exactWindowDrag,
                                   &Capabilities::nativeBrowserConnectionBinding,
                                   &Capabilities::browserConnectionHandoff,
                                   &Capabilities::producerBoundSnapshotReferences,
                                   &Capabilities::targetedClickAccessibilityValueDelivery,
                                   &Capabilities::requestPinnedExactWindowScrollReceipt,
                                   &Capabilities::backgroundCoordinateScroll,
                                   &Capabilities::compositeTypeDelivery,
                                   &Capabilities::clipboardGuardedExactWindowHotkeys,
                                   &Capabilities::preparedClipboardGuardedExactWindowHotkeys,
                                   &Capabilities::processGenerationBoundElementMutations,
                                   &Capabilities::setValueVerification};
    for (bool Capabilities::*flag : flags) {
        Capabilities changed = base;
        changed.*flag = true;
        variants.push_back(changed);
    }
    ASSERT_EQ(variants.size(), 18u);
    std::unordered_set<Capabilities> keys(variants.begin(), variants.end());
    EXPECT_EQ(keys.size(), variants.size());
    for (std::size_t a = 0; a < variants.size(); ++a) {
        for (std::size_t b = 0; b < variants.size(); ++b) EXPECT_EQ(variants[a] == variants[b], a == b);
        // Distinct hashes, so each is a different dictionary key without relying on equality.
        for (std::size_t b = a + 1; b < variants.size(); ++b) {
            EXPECT_NE(std::hash<Capabilities>{}(variants[a]), std::hash<Capabilities>{}(variants[b])) << a << " " << b;
        }
    }
    Capabilities same = base;
    EXPECT_EQ(same, base);
    EXPECT_EQ(std::hash<Capabilities>{}(same), std::hash<Capabilities>{}(base));
}

} // namespace
} // namespace tovik::bridge
