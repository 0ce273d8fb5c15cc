/*
 * Checks the bridge client without a real desktop host: how it is constructed, how it identifies
 * itself and its host, how it words failures, and which requests it refuses. Clients come from
 * `TovikBridgeClientTesting`, which also sets the capability flags that a handshake would
 * otherwise supply. The host tests install process and signature backends first and then connect
 * to a spawned copy of the test program or to a scripted host in this process. The gate tests run
 * from `request`, which decodes a wire-shaped request, through `gate`, which turns either kind of
 * exception into one comparable `GateRefusal`.
 */
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Linux/CodeManifest.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "Platform/Testing/TestProgram.hpp"
#include "Platform/Testing/TestSigner.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeClientConnection/ScriptedBridgeHost.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientTesting.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeConnectedHostTrust.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/BridgeSocketIO/PeerProcessTesting.hpp"
#include "TovikBridge/BridgeWireModel/ReceiptTestFixtures.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {
namespace {

using Testing = TovikBridgeClientTesting;
using Op = TovikBridgeOperation;
using Outcome = DesktopActionOutcome;
using Flags = TovikBridgeClientInputCapabilities;

// Pins where a client gets its two settings and when. A directory from the caller wins over the
// environment variable, and both settings are settled by the time the constructor returns.
TEST(TovikBridgeClient, ConstructionFixesTrustedTeamsAndExportDirectoryOnce) {
    platform::testing::ScopedEnv env;
    env.set("TOVIK_OPERATION_RECEIPT_DIRECTORY", "/tmp/from-env");
    // The path matters: the expectations below about absent teams hold for a path that is not a
    // standard host socket.
    const auto otherPath = "/tmp/not-a-standard-host.sock";

    // The variable is set to /tmp/from-env at this point, so getting /tmp/from-caller back proves
    // the precedence rather than a lack of alternatives.
    const auto given = Testing::make(otherPath, std::set<std::string>{"TEAMID1234"}, "/tmp/from-caller");
    EXPECT_EQ(given->trustedHostTeamIDs(), std::set<std::string>{"TEAMID1234"});
    EXPECT_EQ(given->operationReceiptExportDirectory(), "/tmp/from-caller");

    // Without a usable set nothing is trusted on a path that is not a standard host socket.
    for (const auto& teams : {std::optional<std::set<std::string>>{}, std::optional{std::set<std::string>{}}}) {
        // An absent set and a set with no members must give the same result, so a caller cannot
        // widen trust by passing an empty set.
        const auto client = Testing::make(otherPath, teams);
        EXPECT_TRUE(client->trustedHostTeamIDs().empty());
        EXPECT_EQ(client->operationReceiptExportDirectory(), "/tmp/from-env");
    }
    // The environment is read at construction and never again.
    const auto early = Testing::make(otherPath);
    // Changing the variable between two constructions tells the cases apart: `early` must keep the
    // value it read, while a client built afterwards must see the change.
    env.set("TOVIK_OPERATION_RECEIPT_DIRECTORY", "");
    EXPECT_EQ(early->operationReceiptExportDirectory(), "/tmp/from-env");
    EXPECT_EQ(Testing::make(otherPath)->operationReceiptExportDirectory(), std::nullopt);

    const auto fresh = Testing::make(otherPath);
    // The starting values other tests measure from: epochs at zero, no handshake token, no input
    // capability granted and no host attested. Until a handshake succeeds, the client claims
    // nothing about its host.
    const auto counters = Testing::counters(*fresh);
    EXPECT_EQ(counters.handshakeEpoch, 0u);
    EXPECT_EQ(counters.operationSessionEpoch, 0u);
    EXPECT_EQ(counters.receiptlessAuthenticationEpoch, 0u);
    EXPECT_EQ(counters.activeHandshakeToken, std::nullopt);
    EXPECT_EQ(fresh->inputCapabilities(), Flags{});
    EXPECT_FALSE(fresh->hasSuccessfulHandshake());
    EXPECT_EQ(fresh->operationAttestation(), std::nullopt);
}

// A relative directory names a place under the working directory of its reading: resolved then,
// receipts land there wherever the process is when they come, instead of every export failing.
TEST(TovikBridgeClient, ARelativeExportDirectoryIsResolvedWhenItIsRead) {
    platform::testing::ScopedEnv env;
    const platform::testing::TempDir working;
    const platform::testing::TempDir elsewhere;
    char previous[4096];
    // The original directory is saved first because `chdir` affects the whole process, including
    // tests that run later.
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(working.path().c_str()), 0);
    env.set("TOVIK_OPERATION_RECEIPT_DIRECTORY", "receipts/here");
    const auto fromEnvironment = Testing::make("/tmp/x.sock");
    // A directory given by the caller follows the same rule as one from the environment: "given"
    // becomes the working directory plus /given.
    const auto fromCaller = Testing::make("/tmp/x.sock", std::nullopt, "given");
    ASSERT_EQ(::chdir(elsewhere.path().c_str()), 0);
    // The variable still holds "receipts/here", but the process has moved, so this client must
    // resolve it under `elsewhere` while the two earlier clients keep paths under `working`.
    const auto afterMove = Testing::make("/tmp/x.sock");
    // Going back before the comparisons is harmless, because the stored paths are absolute by now.
    // It also takes the process out of a temporary directory before that directory's object is
    // destroyed.
    ASSERT_EQ(::chdir(previous), 0);

    EXPECT_EQ(fromEnvironment->operationReceiptExportDirectory(), working.path() + "/receipts/here");
    EXPECT_EQ(fromCaller->operationReceiptExportDirectory(), working.path() + "/given");
    EXPECT_EQ(afterMove->operationReceiptExportDirectory(), elsewhere.path() + "/receipts/here");
}

TEST(TovikBridgeClient, OwnProcessIdentityNamesThisGenerationAndItsLiveHash) {
    // The list names the signing anchors to trust. It is empty here because the client's own
    // identity needs a hash, not a trusted signature.
    const platform::ScopedBackends installed(testing::peerBackends({}));
    const auto client = Testing::make("/tmp/x.sock");
    const auto identity = client->operationClientProcessIdentity();
    EXPECT_EQ(identity.processIdentifier, static_cast<std::int32_t>(::getpid()));
    EXPECT_EQ(identity.processStartIdentity,
              automation::SystemIdentityResolver::processStartIdentity(identity.processIdentifier));
    // Guards the comparison above, which would also hold if both sides were zero.
    EXPECT_NE(identity.processStartIdentity, 0u);
    // Twenty bytes written as hexadecimal give 40 digits, and the next check requires them to be
    // lower case, so two hashes can be compared as plain strings.
    EXPECT_EQ(identity.codeSignatureHash.size(), 40u);
    EXPECT_EQ(identity.codeSignatureHash.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// The live host authentication against real hosts: copies of the test program signed with
// throwaway keys or left unsigned, checked by a code identity that trusts the signer's anchor.
TEST(TovikBridgeClientHostAuthentication, LiveNamesTheHostProcessAndReadsOnlyASignatureBoundToIt) {
    constexpr const char* commit = "0123456789abcdef0123456789abcdef01234567";
    platform::testing::TempDir dir;
    platform::testing::TestSigner signer("TEAMA12345");
    // Trust is limited to this signer's public key. That is what makes the copy signed under
    // another anchor look unsigned further down.
    const platform::ScopedBackends installed(testing::peerBackends({signer.anchorPublicKey()}));
    const auto& live = TovikBridgeClientHostAuthentication::live();

    // The commit is embedded in the signed copy as `TovikSourceCommit`, so it can be read back
    // from the signature and need not be taken from what the host says about itself.
    const std::string path =
        signer.signedCopy(platform::testing::testProgramPath(), dir.path(), "host", "app.tovik.host",
                          platform::json::parse(std::string(R"({"TovikSourceCommit":")") + commit + "\"}"));
    testing::ConnectedPeer signedHost = testing::connectPeer(dir, path);
    const auto identity = live.liveIdentity(signedHost.connection.get());
    // The expected hash is computed from the file on disk, independently of the live lookup, so
    // agreement shows that the running process is tied to this very executable.
    const std::string hash = platform::crypto::hexEncode(platform::linux_::CodeManifest::read(path)->codeHash);
    EXPECT_EQ(identity.processIdentifier, signedHost.processIdentifier());
    EXPECT_EQ(identity.effectiveUserIdentifier, ::geteuid());
    EXPECT_EQ(identity.processStartIdentity,
              automation::SystemIdentityResolver::processStartIdentity(signedHost.processIdentifier()));
    EXPECT_EQ(identity.codeSignatureHash, hash);
    const auto audit = identity.auditIdentity();
    // Stops the test here if there is no audit identity, since the next line dereferences it.
    ASSERT_TRUE(audit.has_value());
    const auto signing = live.signingIdentity(*audit);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces. The same trick is used for other braced values in this file.
    EXPECT_EQ(signing, (TovikBridgeHost::PeerSigningIdentity{"app.tovik.host", "TEAMA12345", hash, commit}));
    // What the client reads is what its trust check accepts.
    EXPECT_NO_THROW(TovikBridgeConnectedHostTrust::validate(TovikBridgeConnectedHostIdentity{identity, signing}, path,
                                                            {"TEAMA12345"}));

    // Unsigned, or signed under an anchor this identity does not trust: no signature at all.
    platform::testing::copyFile(platform::testing::testProgramPath(), dir.path("unsigned"), 0755);
    testing::ConnectedPeer unsignedHost = testing::connectPeer(dir, dir.path("unsigned"));
    // Same program and same identifier as the accepted host, with a different anchor. The signing
    // identity must therefore be refused because of the anchor and not because of the name.
    testing::ConnectedPeer foreignHost = testing::connectPeer(
        dir, signer.withOtherAnchor().signedCopy(platform::testing::testProgramPath(), dir.path(), "foreign",
                                                 "app.tovik.host"));
    for (const testing::ConnectedPeer* host : {&unsignedHost, &foreignHost}) {
        const auto other = live.liveIdentity(host->connection.get());
        // The process is still identified correctly, so the missing signature below cannot be
        // blamed on looking at the wrong peer.
        EXPECT_EQ(other.processIdentifier, host->processIdentifier());
        EXPECT_EQ(live.signingIdentity(*other.auditIdentity()), std::nullopt) << host->processIdentifier();
    }

    // A host that has ended is no identity: the kernel's error passes through.
    signedHost.letGo();
    // Written as try and catch rather than `EXPECT_THROW` because the error's symbol has to be
    // checked as well as its type.
    try {
        (void)live.liveIdentity(signedHost.connection.get());
        ADD_FAILURE() << "identified a host that ended";
    } catch (const platform::PosixError& error) {
        // ESRCH is the POSIX error for a process that does not exist. Seeing it here shows that
        // the original error was not replaced by a general authentication failure.
        EXPECT_EQ(error.symbol(), "ESRCH");
    }
}

TEST(TovikBridgeClientHostAuthentication, AClientBuiltForProductionRefusesAnUnsignedHost) {
    // The scripted host runs in this unsigned test process, which the public constructor's live
    // authentication reads from the kernel.
    const platform::ScopedBackends installed(testing::peerBackends({}));
    const platform::testing::TempDir dir;
    const std::string socketPath = dir.path() + "/bridge.sock";
    // This overload takes no authentication argument, so the client checks its host as it would in
    // production. The trusted set is not empty, which rules out a refusal for lack of configured
    // teams.
    const auto client = Testing::make(socketPath, std::set<std::string>{"TEAMA12345"});
    // The canned reply is itself an error, with the code `versionMismatch`. If the client acted on
    // it, the envelope caught below would carry that text instead of the authentication context.
    testing::ScriptedBridgeHost host(socketPath, [](const std::string&, std::int64_t) {
        return testing::errorReply(TovikBridgeErrorCode::versionMismatch, "never read");
    });
    try {
        (void)client->handshake(TovikBridgeClientIdentity{"app.tovik.cli", "TEAMA12345", 1, std::nullopt}, std::nullopt,
                                TovikBridgeConstants::protocolVersion, 60);
        ADD_FAILURE() << "handshake passed";
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        // The context is what tells an authentication refusal from an error sent by the host,
        // since both arrive as the same envelope type.
        EXPECT_EQ(envelope.context(), "connectedHostAuthentication");
        EXPECT_TRUE(envelope.message().starts_with("Bridge host authentication failed at '" + socketPath + "'"))
            << envelope.message();
        // The message has to name this process, because the peer the kernel reports for the socket
        // is the test itself.
        EXPECT_NE(envelope.message().find(" (PID " + std::to_string(::getpid()) +
                                          "): Apple-anchored signing identity could not be bound to the live peer. "),
                  std::string::npos)
            << envelope.message();
    }
    host.finish();
    // The host did receive the request, so the client connected and sent it; the refusal is not a
    // failed connection. A single entry also shows that the client did not try again.
    EXPECT_EQ(host.requests().size(), 1u);
    // A refused host must leave no trace of success, because later calls may rely on this flag.
    EXPECT_FALSE(client->hasSuccessfulHandshake());
}

// The dividing line is dispatch. The first two builders describe requests that did not leave the
// client, so they report no dispatch and a safe retry. The third describes a request that was sent
// and got no answer, so the action may have happened and a retry is unsafe.
TEST(TovikBridgeClient, FailureBuildersSayWhetherTheRequestMayHaveReachedTheHost) {
    const auto cancelled = TovikBridgeClient::preTransportRequestCancelledFailure(Op::exactWindowTargetedClick);
    EXPECT_EQ(cancelled.message(), "Bridge cancelled exactWindowTargetedClick before dispatch.");
    EXPECT_EQ(cancelled.outcome().refusalReason(), Outcome::RefusalReason::requestCancelled);
    EXPECT_EQ(cancelled.outcome().route(), Outcome::Route::bridge);
    EXPECT_TRUE(cancelled.outcome().dispatchState().is<Outcome::DispatchState::None>());
    EXPECT_EQ(cancelled.outcome().retrySafety(), Outcome::RetrySafety::safe);
    EXPECT_EQ(cancelled.hint(), std::nullopt);
    EXPECT_EQ(cancelled.causeDescription(), std::nullopt);

    // The cause arrives as an exception pointer, and the message of the envelope inside it,
    // "gone", becomes the cause description. The headline stays about the session, and the
    // escalation asks for a reconnect.
    const auto unavailable = TovikBridgeClient::preTransportSessionUnavailableFailure(
        Op::click, std::make_exception_ptr(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError, "gone")));
    EXPECT_EQ(unavailable.message(), "Bridge could not establish an operation session before click dispatch.");
    EXPECT_EQ(unavailable.hint(), "Establish a fresh Bridge handshake before retrying.");
    EXPECT_EQ(unavailable.causeDescription(), "gone");
    EXPECT_EQ(unavailable.outcome().refusalReason(), Outcome::RefusalReason::transportSessionUnavailable);
    EXPECT_TRUE(unavailable.outcome().dispatchState().is<Outcome::DispatchState::None>());
    EXPECT_EQ(unavailable.outcome().retrySafety(), Outcome::RetrySafety::safe);
    EXPECT_EQ(unavailable.outcome().escalation(), Outcome::Escalation::reconnectSession);
    EXPECT_EQ(unavailable.standardErrorCode(), std::nullopt);

    // The identifier is given in upper case and expected in lower case in the message, so a search
    // of logs has to use the lower-case form.
    const auto requestID = *platform::UUID::make("6F1D2C3B-4A59-4E8F-9D0C-1B2A3F4E5D6C");
    const auto lost = TovikBridgeClient::responseLostFailure(Op::setValue, "socket reset", requestID);
    EXPECT_EQ(lost.message(), "Bridge response was lost after setValue was dispatched; outcome is indeterminate; "
                              "do not retry; request_id=6f1d2c3b-4a59-4e8f-9d0c-1b2a3f4e5d6c");
    EXPECT_EQ(lost.hint(), "Observe the target before retrying this operation.");
    EXPECT_EQ(lost.causeDescription(), "socket reset");
    // Compares the whole outcome, so a field added to the indeterminate case later is covered here
    // too. The two checks after it spell out the consequences a caller acts on.
    EXPECT_EQ(lost.outcome(), Outcome::indeterminate(Outcome::Route::bridge, std::nullopt,
                                                     Outcome::IndeterminateEvidence::responseLost, std::nullopt));
    EXPECT_EQ(lost.outcome().retrySafety(), Outcome::RetrySafety::unsafe);
    EXPECT_EQ(lost.outcome().escalation(), Outcome::Escalation::observeBeforeRetry);
    // Without an identifier the whole "; request_id=" part goes away, so the message does not end
    // in a dangling label.
    EXPECT_EQ(TovikBridgeClient::responseLostFailure(Op::setValue, "x", std::nullopt).message(),
              "Bridge response was lost after setValue was dispatched; outcome is indeterminate; do not retry");

    const auto error = std::make_exception_ptr(TovikBridgeOperationReceiptError::replayedRequest());
    // The reason is taken from the error itself instead of being typed out here, so this test
    // fixes the sentence around it and does not break when the reason is reworded.
    const std::string reason = platform::localizedDescriptionOf(error);
    const std::string client = "; client build " + TovikBridgeConstants::buildIdentifier();
    // A host build is quoted as given, for example "1.2 (345)"; when it is missing the text says
    // "unknown". The client's own build is appended in each case so that a mismatch can be seen in
    // one message.
    for (const auto& [build, named] : std::vector<std::pair<std::optional<std::string>, std::string>>{
             {"1.2 (345)", "1.2 (345)"}, {"", "unknown"}, {std::nullopt, "unknown"}}) {
        EXPECT_EQ(TovikBridgeClient::receiptValidationFailureDescription(error, build),
                  "Bridge operation receipt validation failed: " + reason + "; host build " + named + client);
    }
}

// Builds a handshake reply on major version 1 with just the fields the probes read. Leaving out
// `enabled` means the host sent no enabled list, which differs from sending an empty one.
TovikBridgeHandshakeResponse reply(std::int64_t minor, std::vector<std::string> words, std::vector<Op> supported,
                                   std::optional<std::vector<Op>> enabled = std::nullopt) {
    TovikBridgeHandshakeResponse response;
    response.negotiatedVersion = {1, minor};
    response.hostCapabilities = std::move(words);
    response.supportedOperations = std::move(supported);
    response.enabledOperations = std::move(enabled);
    return response;
}

// The offer depends on the whole version, major before minor. Version 2.0 gets the full list
// although its minor number is 0, and 0.99 gets nothing although 99 is above every threshold.
// Comparing minor numbers alone would get both wrong.
TEST(TovikBridgeClient, OfferedCapabilitiesGrowWithTheProposedVersion) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(TovikBridgeClient::offeredCapabilities({1, 28}), Words{});
    EXPECT_EQ(TovikBridgeClient::offeredCapabilities({1, 29}), Words{"screenCaptureKitOwnershipDiagnostics"});
    // The browser handoff word is still missing at 1.37 and is present at 2.0. The lists are
    // compared in order, so a new word has to be placed where the client emits it.
    EXPECT_EQ(TovikBridgeClient::offeredCapabilities({1, 37}),
              (Words{"screenCaptureKitOwnershipDiagnostics", "producerBoundSnapshotReferences",
                     "targetedClickAccessibilityValueDelivery", "setValueVerification"}));
    EXPECT_EQ(TovikBridgeClient::offeredCapabilities({2, 0}),
              (Words{"screenCaptureKitOwnershipDiagnostics", "producerBoundSnapshotReferences",
                     "targetedClickAccessibilityValueDelivery", "setValueVerification", "browserConnectionHandoff"}));
    EXPECT_EQ(TovikBridgeClient::offeredCapabilities({0, 99}), Words{});
}

// A probe answers from the handshake reply alone, so no client or socket is needed. Each row is
// chosen to vary one condition: the version, the words, the supported operations or the enabled
// ones.
TEST(TovikBridgeClient, FeatureProbesNeedVersionWordsAndOperations) {
    using Probe = bool (*)(const TovikBridgeHandshakeResponse&);
    const std::vector<Op> clicks{Op::targetedClick, Op::exactWindowTargetedClick};
    struct Case {
        const char* label;
        // A plain function pointer is enough because the probes are static members, so a row can
        // name the one it tests.
        Probe probe;
        TovikBridgeHandshakeResponse response;
        bool granted;
    };
    // Stateless clicks show the pattern: 1.30 with both operations and no enabled list passes,
    // 1.29 fails on version, and 1.43 with one operation enabled fails on the other. The probes
    // differ on the enabled list: set-value and native browser binding pass even when it is empty,
    // while stateless clicks and composite typing honor it. Composite typing accepts a single
    // typing operation but also needs the `attestedOperationReceipts` word.
    const std::vector<Case> cases{
        {"stateless clicks", &TovikBridgeClient::supportsStatelessClickVariants,
         reply(30, {"statelessClickVariants"}, clicks), true},
        {"stateless clicks, one not enabled", &TovikBridgeClient::supportsStatelessClickVariants,
         reply(43, {"statelessClickVariants"}, clicks, std::vector<Op>{Op::targetedClick}), false},
        {"stateless clicks at 1.29", &TovikBridgeClient::supportsStatelessClickVariants,
         reply(29, {"statelessClickVariants"}, clicks), false},
        {"agent trace without words", &TovikBridgeClient::supportsAgentExecutionTrace,
         reply(43, {}, {Op::agentExecutionTrace}), false},
        {"set value ignores the enabled list", &TovikBridgeClient::supportsSetValueResultTargetBinding,
         reply(32, {"setValueResultTargetBinding"}, {Op::setValue}, std::vector<Op>{}), true},
        {"element mutations need no operation", &TovikBridgeClient::supportsProcessGenerationBoundElementMutations,
         reply(37, {"processGenerationBoundElementMutations"}, {}), true},
        {"composite typing through one operation", &TovikBridgeClient::supportsCompositeTypeDelivery,
         reply(36, {"attestedOperationReceipts", "compositeTypeDelivery"}, {Op::exactWindowPixelFocusType}), true},
        {"composite typing needs receipts", &TovikBridgeClient::supportsCompositeTypeDelivery,
         reply(43, {"compositeTypeDelivery"}, {Op::exactWindowPixelFocusType}), false},
        {"composite typing, supported one not enabled", &TovikBridgeClient::supportsCompositeTypeDelivery,
         reply(43, {"attestedOperationReceipts", "compositeTypeDelivery"}, {Op::targetedTypeActions},
               std::vector<Op>{Op::click}),
         false},
        {"native browser binding ignores the enabled list", &TovikBridgeClient::supportsNativeBrowserConnectionBinding,
         reply(34, {"nativeBrowserConnectionBinding"},
               {Op::browserStatus, Op::browserConnect, Op::browserDisconnect, Op::browserExecute}, std::vector<Op>{}),
         true},
        {"producer-bound snapshots", &TovikBridgeClient::supportsProducerBoundSnapshotReferences,
         reply(34, {"attestedOperationReceipts", "producerBoundSnapshotReferences"}, {Op::ownsSnapshot}), true},
    };
    for (const auto& testCase : cases) {
        // The label is attached to failures inside the loop, which would otherwise point at the
        // same line for each row.
        SCOPED_TRACE(testCase.label);
        EXPECT_EQ(testCase.probe(testCase.response), testCase.granted);
    }
    auto noCapabilities = reply(43, {}, {Op::setValue});
    // The helper fills in an empty list, so the field has to be reset to imitate a host that sends
    // no capability list. Version 43 and a supported `setValue` leave the missing list as the
    // reason for refusal.
    noCapabilities.hostCapabilities.reset();
    EXPECT_FALSE(TovikBridgeClient::supportsSetValueResultTargetBinding(noCapabilities));
}

// Three sources feed the result. Identifier, team and commit match the signature, version and
// build match what the host advertises, and the rest comes from the signed listener. The
// advertised name "app.tovik" and the hashes "ff" and "ee" must not appear in it.
TEST(TovikBridgeClient, AuthenticatedHostIdentityNeedsTheSignedSourceCommit) {
    const auto listener = testing::signedListener();
    const TovikBridgeHostIdentity advertised(1, 2, "app.tovik", "1.0", "100", "ff", "abc123");
    const TovikBridgeHost::PeerSigningIdentity signing{"app.tovik.host", "TEAMID1234", "ee", "abc123"};
    // The start identity is the largest unsigned 64-bit value, so storing it in a signed or
    // narrower type on the way would show up here.
    EXPECT_EQ(TovikBridgeClient::authenticatedHostIdentity(advertised, listener, signing),
              (TovikBridgeAuthenticatedHostIdentity{501, 18446744073709551615u, "app.tovik.host", "TEAMID1234",
                                                    "a1b2c3d4e5f60718293a4b5c6d7e8f9001122334", "abc123", "1.0",
                                                    "100"}));
    // Each variant below changes one thing from the accepted signature. A different commit, a
    // missing team and a missing commit must all give no identity instead of a partly filled one.
    auto otherCommit = signing;
    otherCommit.sourceCommit = "def456";
    auto noTeam = signing;
    noTeam.teamIdentifier.reset();
    auto noCommit = signing;
    noCommit.sourceCommit.reset();
    for (const auto& refused : {otherCommit, noTeam, noCommit})
        EXPECT_EQ(TovikBridgeClient::authenticatedHostIdentity(advertised, listener, refused), std::nullopt);
    // The commit has to be present on both sides. Here the signature still has it but the host
    // advertises none, and that is refused as well.
    const TovikBridgeHostIdentity silent(1, 2, "app.tovik", "1.0", "100", "ff", std::nullopt);
    EXPECT_EQ(TovikBridgeClient::authenticatedHostIdentity(silent, listener, signing), std::nullopt);
}

// --- Capability gates.

TovikBridgeRequest request(const std::string& name, std::string payload = {}) {
    // Without a payload of its own, a request takes the shared sample for its name. A name that
    // has no sample therefore needs an explicit payload.
    if (payload.empty()) payload = testing::requestPayloads().at(name);
    // Decoding wire text instead of building the object means the gates see what a real message
    // would produce. For example, `getDetectionResult` with snapshot S1 becomes
    // {"getDetectionResult":{"_0":{"snapshotId":"S1"}}}.
    return platform::json::decode<TovikBridgeRequest>(R"({")" + name + R"(":{"_0":)" + payload + "}}",
                                                      platform::json::CoderOptions::bridge());
}

// Starts from the default flags and turns on those listed. A flag added to the client has to be
// added here too; otherwise it keeps its default, and a request that depends on it may be refused
// in the pass that expects no refusals.
Flags allFlags() {
    Flags flags;
    for (bool* flag : {&flags.exactWindowHeldPointerLifecycleEnabled, &flags.exactWindowDragEnabled,
                       &flags.exactWindowHeldPointerTerminalCleanupEnabled, &flags.statelessClickVariantPayloadsEnabled,
                       &flags.statelessClickVariantsEnabled, &flags.agentExecutionTraceEnabled,
                       &flags.processGenerationObservationEnabled, &flags.certificationProducerAttestationEnabled,
                       &flags.setValueResultTargetBindingEnabled, &flags.textSelectionEnabled,
                       &flags.processGenerationBoundElementMutationsEnabled,
                       &flags.foregroundModifierClickSnapshotLeaseEnabled, &flags.nativeBrowserConnectionBindingEnabled,
                       &flags.browserConnectionHandoffEnabled, &flags.producerBoundSnapshotReferencesEnabled,
                       &flags.targetedClickAccessibilityValueDeliveryEnabled,
                       &flags.requestPinnedExactWindowScrollReceiptEnabled, &flags.backgroundCoordinateScrollEnabled,
                       &flags.compositeTypeDeliveryEnabled, &flags.clipboardGuardedExactWindowHotkeysEnabled,
                       &flags.preparedClipboardGuardedExactWindowHotkeysEnabled,
                       &flags.snapshotNamedExactWindowHotkeysEnabled,
                       &flags.desktopObservationInlinePixelsEnabled,
                       &flags.desktopObservationFreshAccessibilityTreeEnabled})
        *flag = true;
    return flags;
}

// One shape for the two exceptions a gate can throw. `hintOrDetails` holds the hint of an action
// failure or the details of an envelope. `reason` is meaningful just for an action failure, since
// an envelope leaves it at the default.
struct GateRefusal {
    std::string message;
    std::optional<std::string> hintOrDetails;
    bool isEnvelope = false;
    Outcome::RefusalReason reason = Outcome::RefusalReason::runtimeIncompatible;
};

// The gate's error, or nothing when the request passes.
std::optional<GateRefusal> gate(const Flags& flags, const TovikBridgeRequest& request) {
    // A new client for each call keeps flags from one case out of the next.
    const auto client = Testing::make("/tmp/gates.sock");
    Testing::setInputCapabilities(*client, flags);
    try {
        Testing::requireNegotiatedInputCapabilities(*client, request);
    } catch (const DesktopActionFailure& failure) {
        // Checked on every action failure that passes through here: a gate refuses before anything
        // is sent, so the outcome must say that no dispatch took place.
        EXPECT_TRUE(failure.outcome().dispatchState().is<Outcome::DispatchState::None>());
        EXPECT_EQ(failure.causeDescription(), std::nullopt);
        EXPECT_EQ(failure.standardErrorCode(), std::nullopt);
        return GateRefusal{failure.message(), failure.hint(), false, *failure.outcome().refusalReason()};
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::operationNotSupported);
        EXPECT_EQ(envelope.context(), std::nullopt);
        // The envelope's counterpart of the dispatch check above: the caller must not be led to
        // think that the operation may have run.
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
        return GateRefusal{envelope.message(), envelope.details(), true};
    }
    // Reaching this point means that nothing was thrown, so the request passed.
    return std::nullopt;
}

// Turns off one flag at a time with the rest on, so the message that comes back belongs to that
// flag. One request can depend on several flags: `exactWindowTargetedHotkey` and `selectText`
// appear in more than one row with different messages.
TEST(TovikBridgeClient, CapabilityGatesRefuseWhatTheHostCannotServeExactly) {
    struct Case {
        const char* label;
        TovikBridgeRequest request;
        // A pointer to member, so a row can name the flag that the loop clears on its own copy of
        // the flags.
        bool Flags::*flag;
        std::string message;
        std::optional<std::string> hint;
        bool isEnvelope = false;
    };
    // Shared by the rows that need a window identity inside a hand-written payload.
    const std::string window = testing::windowIdentityJson();
    // Some gates depend on what the payload contains, not just on the operation. A click policy
    // sent as `false` is still an explicit policy and needs its flag, and a `snapshotId` on a
    // hotkey brings in a gate of its own. A triple click aimed at process 42 is gated by a
    // different flag from a middle click with no target process.
    const std::vector<Case> cases{
        {"prepared paste", request("exactWindowTargetedHotkey"), &Flags::preparedClipboardGuardedExactWindowHotkeysEnabled,
         "The selected Bridge session cannot prepare a background window for clipboard-guarded paste.",
         "Update and relaunch the selected host before writing a temporary clipboard payload."},
        {"key naming its snapshot",
         request("exactWindowTargetedHotkey", R"({"keys":"cmd,z","holdDuration":0,"expectedWindowIdentity":)" + window +
                                                  R"(,"expectedWindowBounds":[[0,0],[800,600]],"snapshotId":"S1"})"),
         &Flags::snapshotNamedExactWindowHotkeysEnabled,
         "The selected Bridge session cannot prove a key against the snapshot it names.",
         "Update and relaunch the selected host before sending keys to a snapshot's focused element."},
        {"guarded paste", request("exactWindowTargetedHotkey"), &Flags::clipboardGuardedExactWindowHotkeysEnabled,
         "The selected Bridge session cannot fence exact-window paste with a retained clipboard claim.",
         "Update and relaunch Tovik on the selected host before writing a temporary clipboard payload."},
        {"fresh tree", request("desktopObservation"), &Flags::desktopObservationFreshAccessibilityTreeEnabled,
         "Bridge host does not advertise desktopObservationFreshAccessibilityTree. Update and relaunch the host before "
         "requesting a fresh observation.",
         std::nullopt, true},
        {"inline pixels", request("desktopObservation"), &Flags::desktopObservationInlinePixelsEnabled,
         "Bridge host does not advertise desktopObservationInlinePixels. Update and relaunch Tovik on the selected host "
         "before requesting inline capture pixels.",
         std::nullopt, true},
        {"browser handoff",
         request("browserStatus", R"({"sessionID":"C0FFEE00-1234-4567-89AB-CDEF01234567"})"),
         &Flags::browserConnectionHandoffEnabled,
         "Bridge protocol 1.38 authenticated browser handoff is unavailable", std::nullopt, true},
        {"owns snapshot", request("ownsSnapshot"), &Flags::producerBoundSnapshotReferencesEnabled,
         "Bridge protocol 1.34 producer-bound snapshot ownership is unavailable", std::nullopt, true},
        {"set value binding", request("setValue"), &Flags::setValueResultTargetBindingEnabled,
         "This Bridge host cannot return a verifiable set-value result.",
         "Update and relaunch Tovik before retrying set-value."},
        {"select text", request("selectText"), &Flags::textSelectionEnabled,
         "This Bridge host does not support receipted text selection.",
         "Update and relaunch Tovik before retrying select-text."},
        {"select text generation", request("selectText"), &Flags::processGenerationBoundElementMutationsEnabled,
         "This Bridge host cannot bind element mutations to one process generation.",
         "Update and relaunch Tovik before retrying this element mutation."},
        {"certification attestation", request("certificationProducerAttestation"),
         &Flags::certificationProducerAttestationEnabled,
         "Bridge protocol 1.32 certification producer attestation is unavailable",
         "The host must advertise and enable certificationProducerAttestation before use.", true},
        {"observe generation", request("observeProcessGeneration"), &Flags::processGenerationObservationEnabled,
         "Bridge protocol 1.32 signed process-generation observation is unavailable",
         "The host must advertise and enable observeProcessGeneration before use.", true},
        {"agent trace", request("agentExecutionTrace"), &Flags::agentExecutionTraceEnabled,
         "Bridge protocol 1.31 signed Agent execution is unavailable",
         "The host must advertise and enable agentExecutionTrace before launch.", true},
        {"modifier click", request("foregroundModifierClick"), &Flags::foregroundModifierClickSnapshotLeaseEnabled,
         "This Bridge host cannot lease modifier-click snapshots at the execution leaf.",
         "Update and relaunch Tovik before retrying modifier-click."},
        {"coordinate scroll", request("targetedScroll"), &Flags::backgroundCoordinateScrollEnabled,
         "This Bridge host does not support background coordinate scroll.",
         "Update and relaunch Tovik before retrying coordinate scroll."},
        {"pinned scroll receipt",
         request("targetedScroll", R"({"request":{"direction":"down","amount":3,"smooth":false,"delay":0,)"
                                   R"("foreground":false,"expectedWindow":{"identity":)" +
                                       window + R"(,"bounds":[[0,0],[800,600]]}}})"),
         &Flags::requestPinnedExactWindowScrollReceiptEnabled,
         "This Bridge host cannot preserve an exact-window scroll receipt.",
         "Update and relaunch Tovik before retrying background scroll."},
        {"composite typing", request("exactWindowPixelFocusType"), &Flags::compositeTypeDeliveryEnabled,
         "This Bridge host cannot return truthful composite background typing receipts.",
         "Update and relaunch Tovik before retrying background typing."},
        {"drag", request("exactWindowDrag"), &Flags::exactWindowDragEnabled,
         "Bridge protocol 1.39 exact-window drag support is unavailable.",
         "Update the selected host; no foreground fallback was attempted."},
        {"begin hold", request("beginExactWindowHeldPointer"), &Flags::exactWindowHeldPointerLifecycleEnabled,
         "Bridge protocol 1.30 exact-window held-pointer support is unavailable.",
         "Update or relaunch the Tovik Bridge host before retrying."},
        {"release hold", request("releaseExactWindowHeldPointer"), &Flags::exactWindowHeldPointerTerminalCleanupEnabled,
         "Bridge protocol 1.30 exact-window held-pointer cleanup is unavailable.",
         "Reconnect to the Bridge host that owns the active hold before retrying."},
        {"middle click payload",
         request("click", R"({"target":{"kind":"elementId","value":"e1"},"clickType":"middle"})"),
         &Flags::statelessClickVariantPayloadsEnabled,
         "Bridge protocol 1.30 middle/triple-click payload support is unavailable.",
         "Update or relaunch the Tovik Bridge host before retrying."},
        {"background triple click",
         request("targetedClick", R"({"target":{"kind":"elementId","value":"e1"},"clickType":"triple",)"
                                  R"("targetProcessIdentifier":42})"),
         &Flags::statelessClickVariantsEnabled,
         "Bridge protocol 1.30 background middle/triple-click support is unavailable.",
         "Use explicit foreground delivery or update and relaunch the Tovik Bridge host."},
        {"explicit value delivery, even false",
         request("targetedClick", R"({"target":{"kind":"elementId","value":"e1"},"clickType":"single",)"
                                  R"("targetProcessIdentifier":42,"allowsAccessibilityValueDelivery":false})"),
         &Flags::targetedClickAccessibilityValueDeliveryEnabled,
         "This Bridge host cannot honor an explicit accessibility-value click policy.",
         "Update and relaunch Tovik before retrying the snapshot-backed click."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        // A fresh set for each row, so the flag cleared by the previous row is on again.
        auto flags = allFlags();
        flags.*testCase.flag = false;
        const auto refusal = gate(flags, testCase.request);
        // An assertion rather than an expectation, because the lines below dereference the
        // refusal.
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->message, testCase.message);
        EXPECT_EQ(refusal->hintOrDetails, testCase.hint);
        EXPECT_EQ(refusal->isEnvelope, testCase.isEnvelope);
    }
    // With every flag the same requests pass; a targeted scroll still needs its window.
    for (const auto& testCase : cases) {
        // The sample scroll carries no window, so it is refused even with its flag on. In the loop
        // above it was still refused with the coordinate-scroll message, which shows that the flag
        // is checked before the window receipt. The label is converted to a string so that text is
        // compared and not pointers.
        if (std::string(testCase.label) == "coordinate scroll") continue;
        SCOPED_TRACE(testCase.label);
        // Shows that the refusals above came from the cleared flag and not from a malformed
        // payload, which would be refused here as well.
        EXPECT_EQ(gate(allFlags(), testCase.request).has_value(), false);
    }
}

TEST(TovikBridgeClient, TargetedScrollAlwaysNeedsItsExactWindowReceipt) {
    // With all listed flags on, what is left to refuse is the request itself, which names no
    // window.
    const auto unpinned = gate(allFlags(), request("targetedScroll"));
    ASSERT_TRUE(unpinned.has_value());
    EXPECT_EQ(unpinned->message, "Background scroll has no complete capture-owned exact-window receipt.");
    EXPECT_EQ(unpinned->hintOrDetails, "Capture the exact window again and retry with its fresh snapshot.");
    // The reason is `targetUnavailable`, not a host that is too old: capturing the window again
    // can help, while updating the host would not.
    EXPECT_EQ(unpinned->reason, Outcome::RefusalReason::targetUnavailable);

    // A targeted click without an explicit delivery policy, or a plain read, is not gated.
    EXPECT_FALSE(gate(Flags{}, request("targetedClick", R"({"target":{"kind":"elementId","value":"e1"},)"
                                                        R"("clickType":"single","targetProcessIdentifier":42})"))
                     .has_value());
    // Uses the default flags, so this read passes for a client that has negotiated no input
    // capability.
    EXPECT_FALSE(gate(Flags{}, request("getDetectionResult", R"({"snapshotId":"S1"})")).has_value());
    // A wrapper is gated by what it carries.
    const auto wrapped =
        request("attestedOperation", testing::attestedRequestJson(R"({"ownsSnapshot":{"_0":{"snapshotId":"S1"}}})"));
    // The wrapper has to report the operation it carries. If it reported its own, the refusal
    // below would say nothing about the gate on `ownsSnapshot`.
    ASSERT_EQ(wrapped.operation(), Op::ownsSnapshot);
    // Same default flags as the read above, which passed, so the difference lies in the wrapped
    // operation. Without this, wrapping a request would be a way past its gate.
    EXPECT_TRUE(gate(Flags{}, wrapped).has_value());
}

} // namespace
} // namespace tovik::bridge
