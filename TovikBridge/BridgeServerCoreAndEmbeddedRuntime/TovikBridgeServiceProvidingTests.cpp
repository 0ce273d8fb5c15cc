/*
 * Pins what a bare fake provider answers when asked for browser work or about its optional
 * abilities. The first test passes most calls through one helper, which checks the envelope fields
 * those refusals share and hands back the text, so each case compares only its message. Execution
 * bound to a connection receipt fails with a different exception type and is caught separately.
 * The second test asks its questions through the provider interface.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Platform/Core/Enum.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServiceProvidingTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::bridge {
namespace {

// Only the envelope type is caught: any other exception leaves the helper and fails the calling
// test. The field checks are non-fatal, so the message is still returned and compared after one of
// them fails.
std::string refusalMessage(const std::function<void()>& call) {
    try {
        call();
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::operationNotSupported);
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
        EXPECT_EQ(envelope.details(), std::nullopt);
        EXPECT_EQ(envelope.kind(), std::nullopt);
        EXPECT_EQ(envelope.context(), std::nullopt);
        return envelope.message();
    }
    ADD_FAILURE() << "no envelope";
    return {};
}

TEST(TovikBridgeServiceProvidingTests, BrowserOperationsRefuseWithTheirOwnTexts) {
    fakes::FakeServices services(std::nullopt);
    const std::string unsupported = "Browser MCP is not supported by this bridge host";
    EXPECT_EQ(refusalMessage([&] { services.browserStatus(std::nullopt); }), unsupported);
    EXPECT_EQ(refusalMessage([&] { services.browserConnect("stable"); }), unsupported);
    // An absent endpoint must give the same text as the one-argument call; the next case passes a
    // real endpoint and expects a different text.
    EXPECT_EQ(refusalMessage([&] { services.browserConnect("stable", std::nullopt); }), unsupported)
        << "without an endpoint the plain connect answers";
    EXPECT_EQ(refusalMessage([&] {
                  services.browserConnect("stable", std::optional<std::string>("http://127.0.0.1:9222"));
              }),
              "This bridge host cannot carry an exact browser endpoint");
    EXPECT_EQ(refusalMessage([&] { services.browserDisconnect(); }), unsupported);
    EXPECT_EQ(refusalMessage([&] { services.browserExecute(TovikBridgeBrowserExecuteRequest("click", {})); }),
              unsupported);

    // The helper cannot serve here, since it would let a `DesktopActionFailure` through uncaught.
    try {
        services.browserExecute(TovikBridgeBrowserExecuteRequest("click", {}),
                                TovikBridgeBrowserConnectionReceipt());
        ADD_FAILURE() << "receipt-bound execution did not refuse";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome(), DesktopActionOutcome::refused(DesktopActionOutcome::Route::local,
                                                                   DesktopActionOutcome::RefusalReason::operationUnsupported));
        // The refusal must also report that no change was sent to the desktop.
        EXPECT_FALSE(failure.outcome().dispatchState().mutationDispatched());
        EXPECT_EQ(failure.message(), "This Bridge browser provider cannot bind execution to an exact connection receipt.");
        EXPECT_EQ(failure.hint(), "Update the runtime host before retrying target-attested browser execution.");
        EXPECT_EQ(failure.causeDescription(), std::nullopt);
        EXPECT_EQ(failure.standardErrorCode(), std::nullopt);
    }
}

TEST(TovikBridgeServiceProvidingTests, DefaultsClaimNothing) {
    fakes::FakeServices services(std::nullopt);
    const TovikBridgeServiceProviding& provider = services;
    EXPECT_FALSE(provider.supportsDesktopObservationCaptureEngine()) << "no engine-aware capture service";
    EXPECT_EQ(provider.browserSessionBootstrapProvider(), nullptr);
    // Walking the whole enum brings a newly listed operation under this check, and the raw value
    // names each one that fails.
    for (const auto operation : platform::allCases<TovikBridgeOperation>())
        EXPECT_FALSE(provider.ownsDesktopOperationLane(operation)) << platform::rawValue(operation);
    // The pointer form of the cast yields null instead of throwing when the object lacks that
    // interface.
    EXPECT_EQ(dynamic_cast<const TovikBridgeBrowserConnectionResultProviding*>(&provider), nullptr);
}

} // namespace
} // namespace tovik::bridge
