/*
 * Tests the admission gates by running them on a fake-backed server and comparing the exact
 * refusals. The peer tests change single fields of a well-formed signed peer, while the access
 * tests describe a request, its permissions and its context in one record, bind that context and
 * then run the check. Many rows break one step while satisfying the earlier ones, so they pin the
 * order of the gates as well as their texts. Changing a message or moving a gate in the server is
 * expected to show up here.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Testing/ScopedRealUserID.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/ScreenCaptureKitOwnershipDiagnostic.hpp"

namespace tovik::bridge {
namespace {

using fakes::CapabilityFlags;
using fakes::FakeServices;
using Op = TovikBridgeOperation;
using Code = TovikBridgeErrorCode;
using Permission = TovikBridgePermissionKind;
using Session = TovikBridgeNegotiatedSessionCapabilities;

// The effective user, whereas the server compares with the real one. The two agree in an ordinary
// test run; the test that needs them to differ overrides the real user.
const std::uint32_t kUser = platform::fs::effectiveUserID();

// Every copy of an identity value has to agree: process 321, version 2, start identity 55 and hash
// `abcd` appear both in the peer and in its live identity, and the fixture's start identity
// provider answers 55 for 321. Tests then spoil only the fields they are about.
TovikBridgePeer signedPeer() {
    TovikBridgePeerAuditIdentity audit;
    audit.processIdentifier = 321;
    audit.processIdentifierVersion = 2;
    audit.effectiveUserIdentifier = kUser;
    TovikBridgePeer peer;
    peer.processIdentifier = 321;
    peer.auditTokenProcessIdentifierVersion = 2;
    peer.processStartIdentity = 55;
    peer.codeSignatureHash = "abcd";
    peer.userIdentifier = kUser;
    peer.bundleIdentifier = "app.tovik.tovik";
    peer.teamIdentifier = "TEAMAAAAAA";
    peer.liveIdentity = TovikBridgeLivePeerIdentity(audit, 55, std::string("abcd"));
    return peer;
}

// Returns the refusal text, or nothing when the peer is accepted. It also checks for each refusal
// that the code is `unauthorizedClient` and that nothing may have run. Any other exception type
// escapes and fails the test.
std::optional<std::string> peerRefusal(const TovikBridgeServer& server, const std::optional<TovikBridgePeer>& peer) {
    try {
        server.validatePeerAuthorization(peer);
        return std::nullopt;
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.errorCode(), Code::unauthorizedClient);
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
        return envelope.message();
    }
}

// Builds servers over fakes. The temporary directory belongs to the fixture, so it outlives the
// servers that a test body holds in local variables.
struct AdmissionTest : ::testing::Test {
    platform::testing::TempDir temp;

    // For tests that care only about the allow-lists: the services behind it have all capability
    // flags set, so no missing provider gets in the way.
    std::shared_ptr<TovikBridgeServer> server(std::set<std::string> teams, std::set<std::string> bundles) {
        return serverOver(std::make_shared<FakeServices>(CapabilityFlags::all()), std::move(teams), std::move(bundles));
    }

    // Takes the services from the caller, for tests that need a host with a particular gap. Both
    // lists default to empty, which leaves the team and bundle unchecked.
    std::shared_ptr<TovikBridgeServer> serverOver(std::shared_ptr<FakeServices> services,
                                                  std::set<std::string> teams = {},
                                                  std::set<std::string> bundles = {}) {
        auto parameters = fakes::serverParameters(std::move(services), temp);
        parameters.allowlistedTeams = std::move(teams);
        parameters.allowlistedBundles = std::move(bundles);
        parameters.allowedOperations = remoteDefaultAllowlist();
        // Added to the allowed set on purpose. The probe is nevertheless expected to be refused as
        // unsupported, which shows that the advertised set decides and not the configured one.
        parameters.allowedOperations.insert(Op::_appleScriptProbe);
        // Knows process 321 only, the one `signedPeer` uses, and gives the same start identity,
        // 55. Any other process has none.
        parameters.processStartIdentityProvider = [](std::int32_t pid) -> std::optional<std::uint64_t> {
            if (pid == 321) return 55;
            return std::nullopt;
        };
        return fakes::makeServer(parameters);
    }
};

// One row per first failing step of the peer check.
TEST_F(AdmissionTest, PeerAuthorizationAnswersTheFirstFailingStep) {
    // Both lists are filled, so all four steps of the peer check are active and the order between
    // them can be observed.
    const auto host = server({"TEAMAAAAAA"}, {"app.tovik.tovik"});
    struct Case {
        const char* name;
        std::optional<TovikBridgePeer> peer;
        std::optional<std::string> refusal;
    };
    auto noTeam = signedPeer();
    noTeam.teamIdentifier.reset();
    // Wrong in two ways, with a foreign team and no bundle. The expected text names the team, so
    // the team step must come before the bundle step.
    auto otherTeam = signedPeer();
    otherTeam.teamIdentifier = "TEAMBBBBBB";
    otherTeam.bundleIdentifier.reset();
    auto noBundle = signedPeer();
    noBundle.bundleIdentifier.reset();
    // Also wrong twice, in bundle and user. The bundle is the expected answer, which fixes that
    // step ahead of the user check.
    auto otherBundle = signedPeer();
    otherBundle.bundleIdentifier = "app.tovik.other";
    otherBundle.userIdentifier = kUser + 1;
    auto otherUser = signedPeer();
    otherUser.userIdentifier = kUser + 1;
    auto noUser = signedPeer();
    noUser.userIdentifier.reset();
    // The expected text is spelled out in each row. A row with no text is an admission, as for the
    // unchanged signed peer at the end.
    for (const Case& c : {
             Case{"no peer", std::nullopt, "Unsigned bridge clients are not allowed for this listener"},
             Case{"no team", noTeam, "Team <unknown> is not authorized"},
             Case{"other team before bundle", otherTeam, "Team TEAMBBBBBB is not authorized"},
             Case{"no bundle", noBundle, "Bundle <unknown> is not authorized"},
             Case{"other bundle before user", otherBundle, "Bundle app.tovik.other is not authorized"},
             Case{"other user", otherUser, "UID " + std::to_string(kUser + 1) + " is not authorized for this listener"},
             Case{"no user", noUser, "UID <unknown> is not authorized for this listener"},
             Case{"signed peer", signedPeer(), std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        // Compares optionals, so a peer accepted by mistake and one refused with the wrong text
        // both fail here.
        EXPECT_EQ(peerRefusal(*host, c.peer), c.refusal);
    }
}

// "This process's user" is its real user: where the real and the effective user differ, a peer
// running as the effective user is refused and one running as the real user passes.
TEST_F(AdmissionTest, PeerAuthorizationComparesWithTheHostsRealUserNotItsEffectiveOne) {
    // Any value other than `kUser` would do; seven higher keeps the two apart, so a check against
    // the effective user would give the opposite result for both peers.
    const std::uint32_t realUser = kUser + 7;
    // The override lasts as long as this object, so it has to stay in scope until the last check
    // below.
    const platform::testing::ScopedRealUserID standIn(realUser);
    auto asRealUser = signedPeer();
    asRealUser.userIdentifier = realUser;
    // Run with filled and with empty lists, because the user rule must not depend on whether the
    // code identity is checked.
    for (const auto& host : {server({"TEAMAAAAAA"}, {"app.tovik.tovik"}), server({}, {})}) {
        EXPECT_EQ(peerRefusal(*host, signedPeer()),
                  "UID " + std::to_string(kUser) + " is not authorized for this listener");
        EXPECT_EQ(peerRefusal(*host, asRealUser), std::nullopt);
    }
}

// Empty lists waive only the code identity: who the peer runs as is always checked, and a
// connection without an authenticated peer is never served.
TEST_F(AdmissionTest, EmptyAllowListsWaiveOnlyTheCodeIdentityChecks) {
    // With both lists empty, the peer and its user are all that remains to be checked. The same
    // `anonymous` peer is changed step by step below, so the order of these statements matters.
    const auto open = server({}, {});
    auto anonymous = signedPeer();
    anonymous.teamIdentifier.reset();
    anonymous.bundleIdentifier.reset();
    EXPECT_EQ(peerRefusal(*open, anonymous), std::nullopt);
    EXPECT_EQ(peerRefusal(*open, std::nullopt), "Unsigned bridge clients are not allowed for this listener");
    anonymous.userIdentifier = kUser + 1;
    EXPECT_EQ(peerRefusal(*open, anonymous),
              "UID " + std::to_string(kUser + 1) + " is not authorized for this listener");
    anonymous.userIdentifier.reset();
    EXPECT_EQ(peerRefusal(*open, anonymous), "UID <unknown> is not authorized for this listener");

    // Only a bundle list: the Team ID is not looked at.
    const auto bundlesOnly = server({}, {"app.tovik.tovik"});
    auto teamless = signedPeer();
    teamless.teamIdentifier.reset();
    EXPECT_EQ(peerRefusal(*bundlesOnly, teamless), std::nullopt);
}

// Describes one admission attempt. The defaults stand for a plain, unattested request without a
// session that carries the shared sample payload, so a test sets only what its case depends on.
struct Access {
    explicit Access(std::string name, std::optional<std::string> replacement = std::nullopt)
        : request(std::move(name)), payload(std::move(replacement)) {}
    std::string request;
    // Replaces the sample payload.
    std::optional<std::string> payload;
    automation::PermissionsStatus permissions{true, true, false, true};
    bool attested = false;
    std::optional<Session> session;
    // Binds a hand-off context, as the attested road does for a hand-off operation.
    bool handoff = false;
    // Left unset, the helpers ask the server for the set that fits the permissions. Setting it
    // lets a test separate this set from the permissions themselves.
    std::optional<std::set<Op>> effective;
};

// Runs `body` with the request context `access` asks for.
template <typename F> auto withAdmissionContext(const Access& access, F&& body) {
    using Handoff = std::optional<TovikBridgeBrowserHandoffOperationContext>;
    // The three values are nested and hold only while `body` runs. Whatever reads the context,
    // such as `validateOperationAccess`, has to be called inside `body`; outside it would see
    // other values.
    return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(access.attested, [&] {
        return TovikBridgeRequestContext::negotiatedSessionCapabilities().withValue(access.session, [&] {
            return TovikBridgeRequestContext::browserHandoffOperation().withValue(
                access.handoff ? Handoff(TovikBridgeBrowserHandoffOperationContext{}) : Handoff(), body);
        });
    });
}

TovikBridgeRequest admissionRequest(const Access& access) {
    // Wraps the replacement payload in the wire form. For `focusWindow` the decoded text is
    // `{"focusWindow":{"_0":{...}}}`. Decoding it, rather than building the value directly, means
    // the payload text must be valid for the bridge decoder.
    return access.payload ? platform::json::decode<TovikBridgeRequest>("{\"" + access.request + "\":{\"_0\":" +
                                                                           *access.payload + "}}",
                                                                       platform::json::CoderOptions::bridge())
                          : fakes::sampleRequest(access.request);
}

// The refusal of operation access, or nothing when it passes.
std::optional<TovikBridgeErrorEnvelope> accessRefusal(TovikBridgeServer& server, const Access& access,
                                                      const std::optional<TovikBridgePeer>& peer) {
    const TovikBridgeRequest request = admissionRequest(access);
    return withAdmissionContext(access, [&]() -> std::optional<TovikBridgeErrorEnvelope> {
        const auto plan =
            TovikBridgeOperationResultSemantics::requestPlan(request, TovikBridgeOperationResultSemantics::contextVocabulary());
        // The argument of `value_or` is evaluated even when the case names its own set, so the
        // services are always asked here. Tests that count those questions need `admissionRefusal`
        // instead.
        const auto effective = access.effective.value_or(server.effectiveAllowedOperations(request, access.permissions));
        try {
            server.validateOperationAccess(plan, peer, access.permissions, effective);
            return std::nullopt;
        } catch (const TovikBridgeErrorEnvelope& envelope) {
            return envelope;
        }
    });
}

// What a refusal of operation access was thrown as: its own envelope, or the unchanged error of
// a check it calls.
enum class AdmissionThrown { envelope, readinessDiagnostic, actionFailure };

// A common shape for three error types, so one loop can compare them. The code is empty for an
// error that is not an envelope.
struct OperationAccessRefusal {
    AdmissionThrown thrown;
    std::optional<Code> code;
    std::string message;
    std::optional<Permission> permission;
    bool operationMayHaveCompleted;
};

// The refusal of operation access, whatever it was thrown as, or nothing when it passes.
std::optional<OperationAccessRefusal> admissionRefusal(TovikBridgeServer& server, const Access& access,
                                                 const std::optional<TovikBridgePeer>& peer) {
    const TovikBridgeRequest request = admissionRequest(access);
    return withAdmissionContext(access, [&]() -> std::optional<OperationAccessRefusal> {
        const auto plan =
            TovikBridgeOperationResultSemantics::requestPlan(request, TovikBridgeOperationResultSemantics::contextVocabulary());
        // Computed only when the case names none, so a case's services are asked only by the check.
        const auto effective =
            access.effective ? *access.effective : server.effectiveAllowedOperations(request, access.permissions);
        try {
            server.validateOperationAccess(plan, peer, access.permissions, effective);
            return std::nullopt;
        } catch (const TovikBridgeErrorEnvelope& envelope) {
            return OperationAccessRefusal{AdmissionThrown::envelope, envelope.errorCode(), envelope.message(),
                                    envelope.permission(), envelope.operationMayHaveCompleted()};
        } catch (const ScreenCaptureKitOwnershipDiagnostic& diagnostic) {
            // The diagnostic is recorded without a permission and with `false` for completion, so
            // only its type and message are really compared.
            return OperationAccessRefusal{AdmissionThrown::readinessDiagnostic, std::nullopt, diagnostic.message(),
                                    std::nullopt, false};
        } catch (const DesktopActionFailure& failure) {
            // An action failure has no code to copy. Whether something may have run is derived
            // from its dispatch state: every state other than `None` counts as possibly completed.
            return OperationAccessRefusal{
                AdmissionThrown::actionFailure, std::nullopt, failure.message(), std::nullopt,
                !failure.outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>()};
        }
    });
}

// Sets the same flags whatever the minor version. Two sessions such as 1.43 and 1.44 therefore
// differ in version alone, and a change in the result between them must come from a version floor.
// The browser hand-off flag is not set here; the cases that need it add it.
Session fullSession(std::int64_t minor) {
    Session session;
    session.protocolVersion = {1, minor};
    session.statelessClickVariants = true;
    session.targetedClickAccessibilityValueDelivery = true;
    session.requestPinnedExactWindowScrollReceipt = true;
    session.backgroundCoordinateScroll = true;
    session.processGenerationBoundElementMutations = true;
    session.clipboardGuardedExactWindowHotkeys = true;
    session.preparedClipboardGuardedExactWindowHotkeys = true;
    return session;
}

// Hands out the fully capable facade until it is armed, then that many more times, and from then
// on the same facade without result-target binding: the element-mutation check asks the services
// afresh and judges the facade of that moment, not the one the allow-list saw.
class AdmissionRebindingServices final : public FakeServices {
public:
    AdmissionRebindingServices()
        : FakeServices(CapabilityFlags::all()), unbound_(std::make_shared<fakes::CapabilityAutomation>([] {
              auto flags = CapabilityFlags::all();
              flags.setValueResultTargetBinding = false;
              return flags;
          }())) {}

    // Starts the countdown. Until this is called the services stay capable for any number of asks,
    // so a server can be built over them first.
    void arm(std::int64_t capableAsks) { capableAsksLeft_ = capableAsks; }

    std::shared_ptr<automation::UIAutomationServiceProtocol> automation() const override {
        // After `arm(1)` the first ask lowers the count from 1 to 0 and returns the capable
        // facade; the second finds 0 and returns the unbound one, as does every ask after it.
        if (!capableAsksLeft_ || *capableAsksLeft_ > 0) {
            if (capableAsksLeft_) --*capableAsksLeft_;
            return FakeServices::automation();
        }
        return unbound_;
    }

private:
    std::shared_ptr<automation::UIAutomationServiceProtocol> unbound_;
    // Mutable because `automation()` is const yet has to count. Empty means not armed, which is
    // different from zero, where no capable answers are left.
    mutable std::optional<std::int64_t> capableAsksLeft_;
};

TEST_F(AdmissionTest, OperationAccessAnswersTheFirstFailingStep) {
    const auto host = server({}, {});
    // Registered for ScreenCaptureKit ownership but not yet prepared.
    auto ownershipServices = std::make_shared<FakeServices>(CapabilityFlags::all());
    // Set before the server is built over these services.
    ownershipServices->screenCaptureKitOwnership = true;
    const auto unprepared = serverOver(ownershipServices);
    // Makes sure the host really is in the state its row depends on. Without readiness to report,
    // the row could fail for an unrelated reason.
    ASSERT_TRUE(unprepared->screenCaptureKitReadiness().has_value());
    const auto rebinding = std::make_shared<AdmissionRebindingServices>();
    const auto rebound = serverOver(rebinding);
    // The allow-list is read once before the element-mutation check.
    rebinding->arm(1);

    using Thrown = AdmissionThrown;
    struct Case {
        const char* name;
        Access access;
        // The envelope's code; nothing for an admission or for a refusal that is no envelope.
        std::optional<Code> code;
        // Empty for an admission.
        std::string message;
        std::optional<Permission> permission = std::nullopt;
        Thrown thrown = Thrown::envelope;
        // Points at one of the servers above, or is null for the ordinary `host`. Those servers
        // are locals of this test and outlive the loop.
        const std::shared_ptr<TovikBridgeServer>* on = nullptr;
    };
    // A right click needs event posting only when it targets coordinates, so the point in this
    // payload is what makes the posting row meaningful.
    const std::string rightClickAtPoint = R"({"target":{"kind":"coordinates","x":5,"y":6},"clickType":"right","targetProcessIdentifier":77})";
    // Attested on a full 1.43 session so that the earlier gates pass and the missing Accessibility
    // grant is the first failure. `noPosting` is built the same way with Accessibility left in
    // place.
    Access unaccessible{"targetedClick", rightClickAtPoint};
    unaccessible.permissions.accessibility = false;
    unaccessible.attested = true;
    unaccessible.session = fullSession(43);
    Access noPosting{"targetedClick", rightClickAtPoint};
    noPosting.permissions.postEvent = false;
    noPosting.attested = true;
    noPosting.session = fullSession(43);
    Access noScreen{"captureScreen"};
    noScreen.permissions.screenRecording = false;
    // The permissions are intact and only the effective set is empty. The refusal therefore reads
    // like a permission problem but names no permission.
    Access notEffective{"captureScreen"};
    notEffective.effective = std::set<Op>{};
    Access receiptlessScroll{"targetedScroll"};
    // The session has the hotkey flags but is at 1.39, so the version alone causes this refusal.
    // It shows that a flag does not make up for a version that is too low.
    Access oldHotkeySession{"exactWindowTargetedHotkey"};
    oldHotkeySession.attested = true;
    oldHotkeySession.session = fullSession(39);
    // A key naming its snapshot, on a session below the version a host needs to read the name.
    const std::string namedKey = R"({"keys":"cmd,z","holdDuration":0,"expectedWindowIdentity":)" +
                                 bridge::testing::windowIdentityJson() +
                                 R"(,"expectedWindowBounds":[[0,0],[800,600]],"expectedFocusedElement":)"
                                 R"({"processIdentifier":412,"windowID":4294967295,"role":"AXTextField",)"
                                 R"("frame":[[12,40],[400,24]]},"snapshotId":"S1"})";
    // The same key is tried at 1.43 and at 1.44. As both sessions have the same flags, the pair
    // marks the exact version at which naming a snapshot becomes acceptable.
    Access namedKeyOnOldSession{"exactWindowTargetedHotkey", namedKey};
    namedKeyOnOldSession.attested = true;
    namedKeyOnOldSession.session = fullSession(43);
    Access namedKeyOnItsSession = namedKeyOnOldSession;
    namedKeyOnItsSession.session = fullSession(44);
    Access unattestedSetValue{"setValue"};
    Access attestedSetValue{"setValue"};
    attestedSetValue.attested = true;
    attestedSetValue.session = fullSession(43);
    Access attestedObservation{"observeProcessGeneration"};
    attestedObservation.attested = true;
    attestedObservation.session = fullSession(43);
    Session handoffSession = fullSession(43);
    handoffSession.browserConnectionHandoff = true;
    const std::string scopedStatus = R"({"sessionID":"C0FFEE00-1234-4567-89AB-CDEF01234567"})";
    // Everything a hand-off needs except the bound context. The next two cases are copies that add
    // the context: one is then lowered to 1.37, just below the 1.38 floor, and the other gets as
    // far as the caller check.
    Access handoffWithoutContext{"browserStatus", scopedStatus};
    handoffWithoutContext.attested = true;
    handoffWithoutContext.session = handoffSession;
    Access handoffOnOldSession = handoffWithoutContext;
    handoffOnOldSession.handoff = true;
    handoffOnOldSession.session->protocolVersion = {1, 37};
    Access handoff = handoffWithoutContext;
    handoff.handoff = true;
    // One minor version below the 1.42 that text selection requires.
    Access selectionOnOldSession{"selectText"};
    selectionOnOldSession.attested = true;
    selectionOnOldSession.session = fullSession(41);
    Access unboundSetValue = attestedSetValue;
    // Naming the set avoids a question to the services. The single capable answer then goes to the
    // read of the advertised list, and the element mutation check meets the facade without result
    // target binding.
    unboundSetValue.effective = std::set<Op>{Op::setValue};
    Access attestedDialogInput{"exactDialogEnterText"};
    attestedDialogInput.attested = true;
    attestedDialogInput.session = fullSession(43);
    // The session is complete, so this reaches the pinning gate, where the plan asks for a pinned
    // window mutation and this target supplies none.
    Access unpinnedFocus{"focusWindow", R"({"target":{"kind":"index","app":"Safari","index":-1}})"};
    unpinnedFocus.attested = true;
    unpinnedFocus.session = fullSession(43);
    // The rows follow the order of the gates in `validateOperationAccess`, from the handshake to
    // the permission step. A row for a new gate belongs at the matching place.
    for (const Case& c : {
             Case{"handshake", Access{"handshake"}, std::nullopt, ""},
             Case{"AppleScript probe", Access{"appleScriptProbe"}, Code::operationNotSupported,
                  "Operation _appleScriptProbe is not supported by this host"},
             Case{"capture before ScreenCaptureKit is prepared", Access{"captureScreen"}, std::nullopt,
                  "ScreenCaptureKit preparation readiness is unavailable.", std::nullopt, Thrown::readinessDiagnostic,
                  &unprepared},
             Case{"browser execution without its connection receipt", Access{"browserExecute"}, std::nullopt,
                  "Browser execution requires one complete existing-connection-only receipt.", std::nullopt,
                  Thrown::actionFailure},
             Case{"complete root browser execution",
                  Access{"browserExecute", R"({"toolName":"click","arguments":{},)"
                                           R"("connectionPolicy":"require_existing_live_receipt",)"
                                           R"("expectedConnectionReceipt":{"browserURL":"http://127.0.0.1:9222",)"
                                           R"("webSocketDebuggerURL":"ws://127.0.0.1:9222/devtools/browser/b",)"
                                           R"("devToolsBrowserID":"b","browserVersion":"Chrome/131","protocolVersion":"1.3"}})"},
                  std::nullopt, ""},
             Case{"root browser status", Access{"browserStatus"}, std::nullopt, ""},
             Case{"hand-off outside an attested operation", Access{"browserStatus", scopedStatus},
                  Code::operationNotSupported,
                  "Browser handoff requires an authenticated protocol 1.38 capability session"},
             Case{"hand-off without its context", handoffWithoutContext, Code::operationNotSupported,
                  "Browser handoff requires an authenticated protocol 1.38 capability session"},
             Case{"hand-off on a 1.37 session", handoffOnOldSession, Code::operationNotSupported,
                  "Browser handoff requires an authenticated protocol 1.38 capability session"},
             Case{"hand-off to a caller that is not the release-signed client", handoff, Code::unauthorizedClient,
                  "Browser handoff requires an authenticated release-signed Tovik CLI"},
             Case{"certification caller", attestedObservation, Code::unauthorizedClient,
                  "Certification operations require the authenticated Foundation-signed Tovik CLI"},
             Case{"scroll without a session", receiptlessScroll, Code::versionMismatch,
                  "This Bridge session does not support background coordinate scroll."},
             Case{"clipboard-guarded paste on an old session", oldHotkeySession, Code::operationNotSupported,
                  "This Bridge session did not negotiate clipboard-guarded exact-window paste."},
             Case{"a key naming its snapshot on a 1.43 session", namedKeyOnOldSession, Code::operationNotSupported,
                  "This Bridge session did not negotiate keys proven against the snapshot they name."},
             Case{"a key naming its snapshot on a 1.44 session", namedKeyOnItsSession, std::nullopt, ""},
             Case{"element mutation without receipts", unattestedSetValue, Code::operationNotSupported,
                  "Operation setValue requires an authenticated protocol 1.37 process-generation-bound element "
                  "mutation session"},
             Case{"text selection on a 1.41 session", selectionOnOldSession, Code::operationNotSupported,
                  "Text selection requires a capable protocol 1.42 host"},
             Case{"value write on a facade that lost result-target binding", unboundSetValue,
                  Code::operationNotSupported, "Operation setValue requires verifiable result target binding",
                  std::nullopt, Thrown::envelope, &rebound},
             Case{"attested element mutation", attestedSetValue, std::nullopt, ""},
             Case{"attested dialog input without a background dialog provider", attestedDialogInput,
                  Code::operationNotSupported,
                  "Operation exactDialogEnterText is not supported by this host's background dialog provider"},
             Case{"attested window mutation without its receipt", unpinnedFocus, Code::invalidRequest,
                  "Operation focusWindow requires a process-generation window mutation receipt"},
             Case{"click without accessibility", unaccessible, Code::permissionDenied,
                  "Background clicks require Accessibility permission", Permission::accessibility},
             Case{"right click at a point without event posting", noPosting, Code::permissionDenied,
                  "This background click requires Event Synthesizing permission", Permission::postEvent},
             Case{"background delivery of a foreground-only scroll", Access{"scroll"}, Code::invalidRequest,
                  "The scroll operation requires foreground=true; use targetedScroll for background AX input"},
             Case{"capture without screen recording", noScreen, Code::permissionDenied,
                  "Operation captureScreen is not allowed with current permissions", Permission::screenRecording},
             Case{"not among the effective operations", notEffective, Code::permissionDenied,
                  "Operation captureScreen is not allowed with current permissions"},
             Case{"capture", Access{"captureScreen"}, std::nullopt, ""},
         }) {
        SCOPED_TRACE(c.name);
        const auto refused = admissionRefusal(c.on ? **c.on : *host, c.access, signedPeer());
        // An empty message stands for an admission. A mismatch ends the whole test at this row,
        // and the text of the actual refusal is printed to show which gate answered.
        ASSERT_EQ(refused.has_value(), !c.message.empty()) << (refused ? refused->message : "");
        if (!refused) continue;
        EXPECT_EQ(refused->thrown, c.thrown);
        EXPECT_EQ(refused->code, c.code);
        EXPECT_EQ(refused->message, c.message);
        EXPECT_EQ(refused->permission, c.permission);
        // Holds for every refused row: admission takes place before dispatch, so a client must
        // never be led to think that the action may have run.
        EXPECT_FALSE(refused->operationMayHaveCompleted);
    }
}

// Only a build that names its maker's team has a certification caller at all (a throwaway team
// stands in for it here); the right caller is still refused outside an attested operation.
TEST_F(AdmissionTest, ACertificationCallerStillNeedsASignedReceipt) {
    const std::string throwawayMakerTeam = "TESTTEAM01";
    // The override lasts as long as this object and comes before the server and the check, so the
    // throwaway team counts as the maker's throughout.
    const TovikBridgeMakerTeamOverride makerTeam(throwawayMakerTeam);
    const auto host = server({}, {});
    // Both the bundle and the team are changed, since the plain signed peer is refused as a
    // certification caller in the table above. With the two set, the caller check passes and the
    // receipt check is reached.
    auto caller = signedPeer();
    caller.bundleIdentifier = std::string(TovikBridgeConstants::cliBundleIdentifier);
    caller.teamIdentifier = throwawayMakerTeam;
    Access plain{"observeProcessGeneration"};
    // The session is complete but `attested` stays false. The missing attestation is therefore the
    // only thing left to refuse.
    plain.session = fullSession(43);
    const auto refused = admissionRefusal(*host, plain, caller);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code, Code::operationNotSupported);
    EXPECT_EQ(refused->message, "Certification operations require a signed Bridge operation receipt");
}

TEST_F(AdmissionTest, ARefusedSessionFeatureNamesTheFloorOrItsOwnRefusal) {
    const auto host = server({}, {});
    Access hotkey{"exactWindowTargetedHotkey"};
    hotkey.attested = true;
    // The same old session as in the table above. This test looks at the parts of the envelope
    // that the table does not compare: the hint, the context and the details.
    hotkey.session = fullSession(39);
    const auto guarded = accessRefusal(*host, hotkey, signedPeer());
    ASSERT_TRUE(guarded.has_value());
    EXPECT_EQ(guarded->actionFailureHint(),
              "Update and relaunch the selected Tovik host before writing a temporary payload.");
    // The clipboard refusal carries no context, unlike the scroll refusal further down, whose
    // context string is part of what a client receives.
    EXPECT_EQ(guarded->context(), std::nullopt);
    EXPECT_EQ(guarded->details(), std::nullopt);

    // A key naming its snapshot below its version: refused, nothing sent, as a runtime the
    // session cannot serve.
    Access named{"exactWindowTargetedHotkey",
                 R"({"keys":"cmd,z","holdDuration":0,"expectedWindowIdentity":)" + bridge::testing::windowIdentityJson() +
                     R"(,"expectedWindowBounds":[[0,0],[800,600]],"snapshotId":"S1"})"};
    named.attested = true;
    named.session = fullSession(43);
    const auto unnamed = accessRefusal(*host, named, signedPeer());
    ASSERT_TRUE(unnamed.has_value());
    EXPECT_EQ(unnamed->errorCode(), Code::operationNotSupported);
    // Asserted first because the next lines dereference the outcome.
    ASSERT_TRUE(unnamed->actionOutcome().has_value());
    EXPECT_EQ(unnamed->actionOutcome()->refusalReason(), DesktopActionOutcome::RefusalReason::runtimeIncompatible);
    // `None` states that nothing was sent.
    EXPECT_TRUE(unnamed->actionOutcome()->dispatchState().is<DesktopActionOutcome::DispatchState::None>());
    EXPECT_EQ(unnamed->actionFailureHint(), "Handshake at protocol 1.44 or later before sending keys that name a snapshot.");

    // No session and no attestation are needed for this case, since the scroll gate refuses before
    // the general version gate is reached.
    Access scroll{"targetedScroll"};
    const auto refusedScroll = accessRefusal(*host, scroll, signedPeer());
    ASSERT_TRUE(refusedScroll.has_value());
    EXPECT_EQ(refusedScroll->context(), "bridge_exact_scroll_receipt:runtime_incompatible");
    EXPECT_EQ(refusedScroll->actionFailureHint(), "Update and relaunch Tovik before retrying background scroll.");

    // A receiptless peer is held to the version it negotiated.
    // Without a session it has no session capabilities, so a new enough version alone does not
    // unlock a feature that needs one.
    Access click{"targetedClick",
                 R"({"target":{"kind":"elementId","value":"e1"},"clickType":"middle","targetProcessIdentifier":77})"};
    // The two versions fail for different reasons with the same text. 1.2 is below the 1.30 floor;
    // 1.43 is above it, but without a session the flag for stateless click variants reads as
    // false.
    for (const TovikBridgeProtocolVersion version : {TovikBridgeProtocolVersion{1, 2}, TovikBridgeProtocolVersion{1, 43}}) {
        SCOPED_TRACE(version.minor);
        // Records the version for an identical signed peer, so that the check below finds it when
        // it looks for a receiptless version.
        host->recordReceiptlessNegotiation(signedPeer(), version);
        const auto old = accessRefusal(*host, click, signedPeer());
        ASSERT_TRUE(old.has_value());
        EXPECT_EQ(old->errorCode(), Code::operationNotSupported);
        EXPECT_EQ(old->message(), "Operation targetedClick requires its negotiated Bridge protocol 1.30 capability");
    }
    click.attested = true;
    // Exactly the floor: 1.30 is accepted because the comparison refuses only lower versions, and
    // this session has the flag for a middle click.
    click.session = fullSession(30);
    EXPECT_EQ(accessRefusal(*host, click, signedPeer()), std::nullopt);
}

// Calls the static check directly with no server. The first expectation has all three conditions
// met, and each of the others removes one: the legacy engine, the host capability, then the
// allowed operation.
TEST(TovikBridgeServerAdmission, LegacyObservationDefersScreenRecordingOnlyWhereClassicCaptureIsAdvertised) {
    auto observation = *fakes::sampleRequest("desktopObservation").payload<TovikBridgeRequest::DesktopObservation>();
    observation.capture.engine = automation::CaptureEnginePreference::legacy;
    const auto legacy = TovikBridgeRequest::desktopObservation(observation);
    // The two requests differ in the engine alone, so the engine must be the reason for their
    // different results.
    observation.capture.engine = automation::CaptureEnginePreference::auto_;
    const auto automatic = TovikBridgeRequest::desktopObservation(observation);
    const std::set<Op> allowed = {Op::desktopObservation};
    const TovikBridgeServer::HostCapabilities classic = {"classicCaptureWithoutScreenCaptureKit"};
    EXPECT_TRUE(TovikBridgeServer::defersClassicScreenRecordingPermission(legacy, classic, allowed));
    EXPECT_FALSE(TovikBridgeServer::defersClassicScreenRecordingPermission(automatic, classic, allowed));
    EXPECT_FALSE(TovikBridgeServer::defersClassicScreenRecordingPermission(legacy, {}, allowed));
    // An empty allowed set turns the deferral off even though engine and capability fit, so a host
    // cannot defer a permission for an operation it does not allow.
    EXPECT_FALSE(TovikBridgeServer::defersClassicScreenRecordingPermission(legacy, classic, {}));
}

} // namespace
} // namespace tovik::bridge
