#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementServiceTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerReadTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikDaemonControlProviding.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {
namespace {

using fakes::CapabilityFlags;
using fakes::FakeServices;
using Op = TovikBridgeOperation;
using Ops = std::set<Op>;

std::set<Op> everyAdvertisableOperation() {
    std::set<Op> all;
    for (const auto op : platform::allCases<Op>()) all.insert(op);
    return all;
}

struct AdvertisementTest : ::testing::Test {
    platform::testing::TempDir temp;
    // Process id -> live start identity, as the test has it.
    std::shared_ptr<std::map<std::int32_t, std::uint64_t>> processes =
        std::make_shared<std::map<std::int32_t, std::uint64_t>>();

    std::shared_ptr<TovikBridgeServer> server(std::optional<CapabilityFlags> flags, TovikBridgeProtocolVersion upper,
                                              Ops allowed = everyAdvertisableOperation()) {
        auto parameters = fakes::serverParameters(std::make_shared<FakeServices>(flags), temp);
        parameters.supportedVersions = {{1, 0}, upper};
        parameters.allowedOperations = std::move(allowed);
        parameters.processStartIdentityProvider = [p = processes](std::int32_t pid) -> std::optional<std::uint64_t> {
            const auto found = p->find(pid);
            if (found == p->end()) return std::nullopt;
            return found->second;
        };
        return fakes::makeServer(parameters);
    }
};

TEST_F(AdvertisementTest, OnlyOperationsTheHostCanServeAreAdvertised) {
    const auto bare = server(std::nullopt, {1, 43})->allowedOperationsToAdvertise();
    for (const Op op : {Op::_appleScriptProbe, Op::daemonStatus, Op::daemonStop, Op::relaunchApplicationWithOptions,
                        Op::agentExecutionTrace, Op::targetedHotkey, Op::targetedTypeActions, Op::targetedClick,
                        Op::exactWindowTargetedClick, Op::setValue, Op::selectText, Op::performAction,
                        Op::getFocusedElement, Op::exactWindowTargetedTypeActions, Op::exactWindowTargetedHotkey,
                        Op::exactWindowPixelFocusType, Op::foregroundModifierClick, Op::beginExactWindowHeldPointer,
                        Op::exactWindowDrag, Op::invalidateImplicitLatestSnapshot, Op::beginSnapshotMutation,
                        Op::ownsSnapshot, Op::storeObservationSnapshot, Op::launchApplicationWithOptions,
                        Op::quitApplication}) {
        SCOPED_TRACE(platform::rawValue(op));
        EXPECT_FALSE(bare.contains(op));
    }
    EXPECT_TRUE(bare.contains(Op::permissionsStatus));
    EXPECT_TRUE(bare.contains(Op::desktopObservation));

    const auto capable = server(CapabilityFlags::all(), {1, 43})->allowedOperationsToAdvertise();
    for (const Op op : {Op::targetedClick, Op::setValue, Op::selectText, Op::performAction, Op::foregroundModifierClick,
                        Op::exactWindowTargetedHotkey, Op::beginSnapshotMutation, Op::ownsSnapshot}) {
        SCOPED_TRACE(platform::rawValue(op));
        EXPECT_TRUE(capable.contains(op));
    }
    // This facade does not type, so no typing operation is offered; the host's own facade,
    // which types, is offered all three (TovikEmbeddedBridgeServicesTests).
    for (const Op op :
         {Op::targetedTypeActions, Op::exactWindowTargetedTypeActions, Op::exactWindowPixelFocusType}) {
        SCOPED_TRACE(platform::rawValue(op));
        EXPECT_FALSE(capable.contains(op));
    }
    // Without result target binding, setValue is served only by hosts older than 1.37.
    CapabilityFlags unbound = CapabilityFlags::all();
    unbound.setValueResultTargetBinding = false;
    EXPECT_FALSE(server(unbound, {1, 43})->allowedOperationsToAdvertise().contains(Op::setValue));
    EXPECT_TRUE(server(unbound, {1, 36})->allowedOperationsToAdvertise().contains(Op::setValue));
}

class AdvertisedDaemon final : public TovikDaemonControlProviding {
public:
    TovikDaemonStatus currentDaemonStatus() override { return TovikDaemonStatus{}; }
    bool requestDaemonStop() override { return false; }
};

// Relaunch and the pinned-hide tag are offered as the application service says it can serve
// them: a service that cannot (a table-driven one) gets neither, the host's own gets both.
// Relaunch still needs a daemon to run under, and the tag a host allowed to hide.
TEST_F(AdvertisementTest, RelaunchAndPinnedHideAreOfferedAsTheApplicationServiceServesThem) {
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    const std::shared_ptr<automation::ApplicationServiceProtocol> declining =
        std::make_shared<automation::testing::FakeWindowApplications>();
    const std::shared_ptr<automation::ApplicationServiceProtocol> own =
        std::make_shared<automation::ApplicationService>(
            std::make_shared<automation::PermissionsService>(),
            std::make_shared<automation::NoopAutomationFeedbackClient>());
    Ops withoutHide = everyAdvertisableOperation();
    withoutHide.erase(Op::hideApplication);
    struct Case {
        const char* name;
        std::shared_ptr<automation::ApplicationServiceProtocol> applications;
        bool daemon;
        Ops allowed;
        bool relaunch;
        bool pinnedHide;
    };
    for (const Case& c : {
             Case{"a service that cannot", declining, true, everyAdvertisableOperation(), false, false},
             Case{"the host's own service", own, true, everyAdvertisableOperation(), true, true},
             Case{"no daemon control", own, false, everyAdvertisableOperation(), false, true},
             Case{"hide not allowed", own, true, withoutHide, true, false},
         }) {
        SCOPED_TRACE(c.name);
        auto parameters =
            fakes::serverParameters(std::make_shared<fakes::ReadServices>(c.applications), temp);
        parameters.supportedVersions = {{1, 0}, {1, 43}};
        parameters.allowedOperations = c.allowed;
        if (c.daemon)
            parameters.daemonControl = std::make_shared<AdvertisedDaemon>();
        const auto host = fakes::makeServer(parameters);
        EXPECT_EQ(host->allowedOperationsToAdvertise().contains(Op::relaunchApplicationWithOptions),
                  c.relaunch);
        const auto offered =
            host->handshakeOperations({1, 43}, automation::PermissionsStatus{true, true, true, true}, true);
        EXPECT_EQ(std::count(offered.advertised.begin(), offered.advertised.end(),
                             Op::relaunchApplicationWithOptions),
                  c.relaunch ? 1 : 0);
        EXPECT_EQ(host->hostCapabilities().contains("processGenerationPinnedApplicationHide"), c.pinnedHide);
        // The pinned quit was offered before, by the same service.
        EXPECT_EQ(host->allowedOperationsToAdvertise().contains(Op::quitApplication), c.applications == own);
    }
}

TEST_F(AdvertisementTest, NegotiatedVersionAndReceiptsNarrowTheOffer) {
    const Ops offered = {Op::permissionsStatus, Op::targetedHotkey, Op::setValue, Op::observeProcessGeneration,
                         Op::certificationProducerAttestation, Op::exactDialogEnterText};
    struct Case {
        const char* name;
        TovikBridgeProtocolVersion upper;
        TovikBridgeProtocolVersion negotiated;
        bool receipts;
        Ops expected;
    };
    for (const Case& c : {
             Case{"1.2 passes the 1.1 floor only", {1, 36}, {1, 2}, false, {Op::permissionsStatus, Op::targetedHotkey}},
             Case{"2.0 passes every floor",
                  {1, 36},
                  {2, 0},
                  false,
                  {Op::permissionsStatus, Op::targetedHotkey, Op::setValue, Op::exactDialogEnterText}},
             Case{"receiptless on a 1.37 host", {1, 43}, {1, 43}, false,
                  {Op::permissionsStatus, Op::targetedHotkey, Op::exactDialogEnterText}},
             Case{"1.36 with receipts on a 1.37 host", {1, 43}, {1, 36}, true,
                  {Op::permissionsStatus, Op::targetedHotkey, Op::observeProcessGeneration,
                   Op::certificationProducerAttestation}},
             Case{"1.43 with receipts, no background dialog input", {1, 43}, {1, 43}, true,
                  {Op::permissionsStatus, Op::targetedHotkey, Op::setValue, Op::observeProcessGeneration,
                   Op::certificationProducerAttestation}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(server(std::nullopt, c.upper)->operationsCompatibleWithNegotiatedVersion(offered, c.negotiated,
                                                                                            c.receipts),
                  c.expected);
    }
}

TEST_F(AdvertisementTest, EnabledOperationsFollowGrantedPermissions) {
    const auto host = server(CapabilityFlags::all(), {1, 43},
                             {Op::permissionsStatus, Op::captureScreen, Op::targetedClick, Op::exactDialogEnterText});
    automation::PermissionsStatus appleScriptOnly;
    appleScriptOnly.appleScript = true;
    EXPECT_TRUE(TovikBridgeServer::grantedPermissions(appleScriptOnly).empty());

    automation::PermissionsStatus screenOnly;
    screenOnly.screenRecording = true;
    const auto operations = host->handshakeOperations({1, 43}, screenOnly, false);
    EXPECT_EQ(Ops(operations.advertised.begin(), operations.advertised.end()),
              (Ops{Op::permissionsStatus, Op::captureScreen, Op::targetedClick, Op::exactDialogEnterText}));
    EXPECT_EQ(operations.enabled, (Ops{Op::permissionsStatus, Op::captureScreen}));

    // Without receipts, dialog text entry needs both accessibility and event posting.
    const auto dialogInput = fakes::sampleRequest("exactDialogEnterText");
    automation::PermissionsStatus accessibilityOnly;
    accessibilityOnly.accessibility = true;
    EXPECT_FALSE(host->effectiveAllowedOperations(dialogInput, accessibilityOnly).contains(Op::exactDialogEnterText));
    automation::PermissionsStatus both = accessibilityOnly;
    both.postEvent = true;
    EXPECT_TRUE(host->effectiveAllowedOperations(dialogInput, both).contains(Op::exactDialogEnterText));
    EXPECT_TRUE(host->effectiveAllowedOperations(dialogInput, both).contains(Op::targetedClick));
    EXPECT_FALSE(host->effectiveAllowedOperations(dialogInput, screenOnly).contains(Op::targetedClick));

    std::set<Op> enabled;
    std::map<std::string, std::vector<TovikBridgePermissionKind>> tags;
    TovikBridgeServer::applyExactDialogInputPermissionContract(false, {Op::exactDialogEnterText}, accessibilityOnly,
                                                               enabled, tags);
    EXPECT_EQ(tags.at("exactDialogEnterText"), (std::vector{TovikBridgePermissionKind::accessibility,
                                                             TovikBridgePermissionKind::postEvent}));
    EXPECT_FALSE(enabled.contains(Op::exactDialogEnterText));
    TovikBridgeServer::applyExactDialogInputPermissionContract(true, {Op::exactDialogEnterText}, accessibilityOnly,
                                                               enabled, tags);
    EXPECT_EQ(tags.at("exactDialogEnterText"), std::vector{TovikBridgePermissionKind::accessibility});
    EXPECT_TRUE(enabled.contains(Op::exactDialogEnterText));
}

TovikBridgePeer peerOf(std::int32_t pid, std::uint64_t start) {
    TovikBridgePeerAuditIdentity audit;
    audit.processIdentifier = pid;
    audit.processIdentifierVersion = 1;
    audit.effectiveUserIdentifier = 501;
    TovikBridgePeer peer;
    peer.processIdentifier = pid;
    peer.liveIdentity = TovikBridgeLivePeerIdentity(audit, start, std::string("hash"));
    return peer;
}

TEST_F(AdvertisementTest, ReceiptlessRecordsLastAsLongAsTheirProcessGeneration) {
    const auto host = server(std::nullopt, {1, 43});
    (*processes)[100] = 7;
    const auto peer = peerOf(100, 7);
    host->recordReceiptlessNegotiation(peer, {1, 28});
    EXPECT_EQ(host->receiptlessProtocolVersion(peer), (TovikBridgeProtocolVersion{1, 28}));
    host->recordReceiptlessNegotiation(peer, {1, 20});
    EXPECT_EQ(host->receiptlessProtocolVersion(peer), (TovikBridgeProtocolVersion{1, 20}));
    EXPECT_EQ(host->receiptlessProtocolVersion(std::nullopt), std::nullopt);

    // A peer whose generation is not the live one is not recorded.
    host->recordReceiptlessNegotiation(peerOf(100, 8), {1, 28});
    EXPECT_EQ(host->receiptlessNegotiationCount(), 1);

    // The process was replaced: the record goes at the next lookup.
    (*processes)[100] = 9;
    EXPECT_EQ(host->receiptlessProtocolVersion(peer), std::nullopt);
    EXPECT_EQ(host->receiptlessNegotiationCount(), 0);
}

TEST_F(AdvertisementTest, TheMapKeepsTheNewestRecordsWhenFull) {
    const auto host = server(std::nullopt, {1, 43});
    for (std::int32_t pid = 1; pid <= TovikBridgeServer::receiptlessNegotiationCapacity + 1; ++pid) {
        (*processes)[pid] = 1;
        host->recordReceiptlessNegotiation(peerOf(pid, 1), {1, 28});
    }
    EXPECT_EQ(host->receiptlessNegotiationCount(), TovikBridgeServer::receiptlessNegotiationCapacity);
    EXPECT_EQ(host->receiptlessProtocolVersion(peerOf(1, 1)), std::nullopt);
    EXPECT_TRUE(host->receiptlessProtocolVersion(peerOf(2, 1)).has_value());
    EXPECT_TRUE(host->receiptlessProtocolVersion(peerOf(1025, 1)).has_value());
}

TEST(TovikBridgeServerAdvertisement, InvalidRequestNamesTheOperationTheRequestStandsFor) {
    const auto envelope =
        TovikBridgeServer::invalidRequest(TovikBridgeRequest::handshake(TovikBridgeHandshake{}));
    EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::invalidRequest);
    EXPECT_EQ(envelope.message(), "Unexpected request for operation permissionsStatus");
    EXPECT_FALSE(envelope.operationMayHaveCompleted());
    EXPECT_EQ(envelope.context(), std::nullopt);
}

} // namespace
} // namespace tovik::bridge
