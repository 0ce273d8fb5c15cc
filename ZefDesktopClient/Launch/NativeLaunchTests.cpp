/*
 * Exercises performLaunch through its completed, unknown and refused replies with neither a host
 * nor a real desktop. The fixture installs a simulated desktop as the platform's backends, and a
 * scripted bridge answers the inventory and launch calls with receipts that a test can replace.
 * Each reply is encoded to JSON and parsed again, so the expectations cover key names and absent
 * fields as well as values. The scripted bridge also logs its calls, which shows how far a run got
 * before it stopped.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/OperationResultSemantics/ReceiptSemanticsTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "ZefDesktopClient/Launch/LaunchError.hpp"
#include "ZefDesktopClient/Launch/NativeLaunch.hpp"

namespace zef::client {
namespace {

namespace bridge = tovik::bridge;
using LaunchOutcome = tovik::DesktopActionOutcome;
using bridge::TovikBridgeOperation;

// The scripted launch and the receipts share this pid and start by default, so they match until a
// test changes one side.
constexpr std::int32_t kLaunchedPid = 4194307;
constexpr std::uint64_t kLaunchedStart = 1734490000123456;
// The texts are spelled out here and not shared with the implementation, so a changed wording
// there fails these tests.
constexpr const char* kLaunchAppHint = "The app may still open later. Observe desktop_apps before any "
                                       "further action; do not blindly repeat the launch.";
constexpr const char* kOpenItemHint = "The item may still open later. Observe desktop_apps before any "
                                      "further action; do not blindly repeat the open.";
constexpr const char* kUnverified =
    "The launch returned without its matching signed process receipt and outcome.";

// A launch with this outcome is "completed", while an open with it fails.
LaunchOutcome launchConfirmed() {
    return LaunchOutcome::confirmedChange(
        LaunchOutcome::Route::local,
        {LaunchOutcome::Delivery::Mechanism::nativeFramework, LaunchOutcome::Delivery::Mode::foreground},
        LaunchOutcome::DispatchUnitCount::one());
}
// The state and evidence an open requires. A launch accepts it too, but words it "unknown".
LaunchOutcome launchAccepted() {
    return LaunchOutcome::dispatchedUnverified(
        LaunchOutcome::Route::local,
        {LaunchOutcome::Delivery::Mechanism::nativeFramework, LaunchOutcome::Delivery::Mode::foreground},
        LaunchOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        LaunchOutcome::DispatchUnitCount::one());
}

// Builds a receipt for a process target. Without an `outcome` the field stays unset, which the
// launch check rejects but the inventory check does not look at.
bridge::TovikBridgeOperationReceipt launchReceipt(TovikBridgeOperation operation,
                                                  std::optional<LaunchOutcome> outcome = std::nullopt,
                                                  std::int32_t pid = kLaunchedPid,
                                                  std::uint64_t start = kLaunchedStart) {
    bridge::testing::ReceiptFields fields;
    fields.operation = operation;
    fields.target = bridge::TovikBridgeOperationTargetReceipt::process({pid, start});
    if (outcome)
        fields.outcome = LaunchOutcome::Projection(*outcome);
    auto payload = bridge::testing::receiptOf(std::move(fields));
    EXPECT_TRUE(payload.has_value());
    return bridge::TovikBridgeOperationReceipt{*payload, {}};
}

// A host scripted call by call: the inventory's receipt, the launch's result or error and its
// receipt; every call is logged.
class ScriptedLaunchBridge final : public LaunchBridge {
public:
    std::vector<std::string> calls;
    // Valid by default, so a run gets as far as the launch. Resetting it plays a host that cannot
    // attest its targets.
    std::optional<bridge::TovikBridgeOperationReceipt> inventoryReceipt =
        launchReceipt(TovikBridgeOperation::listApplications,
                      LaunchOutcome::confirmedNoChange(LaunchOutcome::Route::local));
    // Feeds both the launch result and the default receipt, so the two agree unless `receipt` is
    // set as well.
    std::optional<LaunchOutcome> outcome = launchConfirmed();
    // When set, runs in place of a result; the throw leaves the inventory's receipt as the last
    // one.
    std::function<void()> launchThrows;
    // Left empty, a matching receipt is built at the time of the call, from whatever `outcome` is
    // by then.
    std::optional<bridge::TovikBridgeOperationReceipt> receipt;
    // Goes into the result alone; the default receipt keeps kLaunchedStart, so a reset here makes
    // the two sides differ.
    std::optional<std::uint64_t> start = kLaunchedStart;

    void listApplicationMutationInventory() override {
        calls.push_back("inventory");
        last_ = inventoryReceipt;
    }
    tovik::DesktopActionResult<tovik::automation::ServiceApplicationInfo>
    launchApplicationResult(const tovik::automation::ApplicationLaunchRequest&) override {
        // Logged before the scripted throw, so a failed launch still counts as one that was sent.
        calls.push_back("launch");
        if (launchThrows)
            launchThrows();
        tovik::automation::ServiceApplicationInfo info;
        info.processIdentifier = kLaunchedPid;
        info.processStartIdentity = start;
        info.name = "Calculator";
        info.bundleIdentifier = "com.example.Calculator";
        info.bundlePath = "/Applications/Calculator.app";
        last_ =
            receipt
                ? receipt
                : std::optional(launchReceipt(TovikBridgeOperation::launchApplicationWithOptions, outcome));
        return {info, outcome};
    }
    std::optional<bridge::TovikBridgeOperationReceipt> lastOperationReceipt() override { return last_; }

private:
    std::optional<bridge::TovikBridgeOperationReceipt> last_;
};

// GoogleTest makes a new fixture for each test, but the runs within one test share the handshake,
// host and desktop. A test that changes one of them must undo it before a run that depends on the
// default.
class NativeLaunchRun : public ::testing::Test {
protected:
    NativeLaunchRun() {
        // The list of enabled operations is left unset, so this entry alone lets a launch through.
        handshake.supportedOperations = {TovikBridgeOperation::launchApplicationWithOptions};
    }

    // The default request is empty, which is enough because the scripted bridge ignores what it is
    // sent.
    platform::json::Value run(
        bool opensItem, const std::function<tovik::automation::ApplicationLaunchRequest()>& read = [] {
            return tovik::automation::ApplicationLaunchRequest{};
        }) {
        const std::string text = platform::json::encode(performLaunch(host, handshake, opensItem, read),
                                                        platform::json::CoderOptions::plain());
        // Kept so that a failed expectation can print the whole reply.
        output = text;
        return platform::json::parse(text);
    }
    static std::string text(const platform::json::Value& value, std::string_view key) {
        const auto* member = value.find(key);
        return member && member->asString() ? *member->asString() : "<none>";
    }
    // Returns a shared null value for a missing key, so lookups can be nested without checks.
    // Absent and null therefore look alike here, and tests that care about absence call `find`
    // instead. The reference points into `value` and must not be used after that reply is
    // replaced.
    static const platform::json::Value& at(const platform::json::Value& value, std::string_view key) {
        static const platform::json::Value none;
        const auto* member = value.find(key);
        return member ? *member : none;
    }

    // Declared before `backends`, which is built from it: members are constructed in this order
    // and destroyed in reverse, so the desktop outlives its installation.
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    bridge::TovikBridgeHandshakeResponse handshake;
    ScriptedLaunchBridge host;
    std::string output;
};

TEST_F(NativeLaunchRun, AVerifiedLaunchCarriesTheApplicationItsTargetAndTheReceipt) {
    const auto reply = run(false);
    const auto& data = at(reply, "data");
    EXPECT_EQ(at(reply, "success"), platform::json::Value(true));
    EXPECT_EQ(text(data, "action"), "launch");
    EXPECT_EQ(text(data, "outcome"), "completed") << output;
    EXPECT_EQ(text(at(data, "native_outcome"), "state"), "confirmed_change");
    // Even a confirmed launch asks for a new observation, because it changed the desktop.
    EXPECT_EQ(at(data, "requires_fresh_observation"), platform::json::Value(true));
    const auto& application = at(data, "application");
    EXPECT_EQ(text(application, "name"), "Calculator");
    EXPECT_EQ(text(application, "bundle_id"), "com.example.Calculator");
    EXPECT_EQ(text(application, "path"), "/Applications/Calculator.app");
    // Compares whole objects, so the target and the receipt must encode the same keys and values,
    // including the null window.
    EXPECT_EQ(at(application, "target"), at(reply, "target_receipt")) << output;
    EXPECT_EQ(text(at(reply, "target_receipt"), "process_start_identity_decimal"),
              std::to_string(kLaunchedStart));
    EXPECT_EQ(at(at(reply, "target_receipt"), "window_id"), platform::json::Value());
    EXPECT_EQ(data.find("message"), nullptr);
    EXPECT_EQ(data.find("error"), nullptr);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"inventory", "launch"}));
}

TEST_F(NativeLaunchRun, EveryUnconfirmedLaunchStateIsUnknownWithoutAnErrorAndAnOpenNeedsAcceptedDelivery) {
    // One scripted outcome serves both runs below: the launch and the open each accept it and
    // report "unknown" with no error.
    host.outcome = launchAccepted();
    auto reply = run(false);
    EXPECT_EQ(text(at(reply, "data"), "outcome"), "unknown") << output;
    EXPECT_EQ(at(reply, "data").find("error"), nullptr);
    EXPECT_NE(at(reply, "data").find("application"), nullptr);

    reply = run(true);
    EXPECT_EQ(text(at(reply, "data"), "outcome"), "unknown") << output;
    EXPECT_EQ(text(at(reply, "data"), "message"),
              "The request to open the item in Calculator was accepted; whether the item opened is "
              "unverified: inspect Calculator before any further action.");

    // A confirmed open cannot be told from its effect: it fails, still naming what it reached.
    host.outcome = launchConfirmed();
    reply = run(true);
    const auto& data = at(reply, "data");
    EXPECT_EQ(text(data, "outcome"), "unknown") << output;
    EXPECT_EQ(text(at(data, "error"), "message"),
              "The native runtime did not distinguish accepted item delivery from "
              "its effect. Inspect the receiving app before acting again.");
    EXPECT_EQ(text(at(data, "error"), "hint"), kOpenItemHint);
    // The process had already been matched to its receipt when the open was turned down, so the
    // application and receipt stay in the reply. The mismatches in the next test lose both.
    EXPECT_NE(data.find("application"), nullptr) << output;
    EXPECT_NE(reply.find("target_receipt"), nullptr) << output;
    EXPECT_EQ(data.find("message"), nullptr);
}

TEST_F(NativeLaunchRun, ALaunchIsBelievedOnlyWithItsOwnReceiptOutcomeAndProcess) {
    struct Case {
        const char* name;
        std::function<void(ScriptedLaunchBridge&)> script;
    };
    // Each case upsets one part of the match. The first two change the host's answer, and "no
    // outcome" also empties the default receipt, which is built from it. The others leave the
    // answer alone and swap the receipt.
    const Case cases[] = {
        {"no start identity", [](ScriptedLaunchBridge& h) { h.start.reset(); }},
        {"no outcome", [](ScriptedLaunchBridge& h) { h.outcome.reset(); }},
        {"the inventory's receipt", [](ScriptedLaunchBridge& h) { h.receipt = h.inventoryReceipt; }},
        {"another outcome",
         [](ScriptedLaunchBridge& h) {
             h.receipt = launchReceipt(TovikBridgeOperation::launchApplicationWithOptions, launchAccepted());
         }},
        {"another pid",
         [](ScriptedLaunchBridge& h) {
             // Pid 9 against the launched 4194307, with the same start and outcome, so the pid
             // alone causes the mismatch.
             h.receipt =
                 launchReceipt(TovikBridgeOperation::launchApplicationWithOptions, launchConfirmed(), 9);
         }},
        {"another generation",
         [](ScriptedLaunchBridge& h) {
             // The same pid with start 1, as when a pid has passed to another process.
             h.receipt = launchReceipt(TovikBridgeOperation::launchApplicationWithOptions, launchConfirmed(),
                                       kLaunchedPid, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh script for each case, so that one case's change does not leak into the next.
        host = ScriptedLaunchBridge{};
        c.script(host);
        const auto reply = run(false);
        const auto& data = at(reply, "data");
        EXPECT_EQ(text(data, "outcome"), "unknown") << output;
        EXPECT_EQ(text(at(data, "error"), "code"), "DESKTOP_ACTION_FAILED");
        EXPECT_EQ(text(at(data, "error"), "message"), kUnverified);
        EXPECT_EQ(text(at(data, "error"), "hint"), kLaunchAppHint);
        EXPECT_EQ(at(data, "requires_fresh_observation"), platform::json::Value(true));
        EXPECT_EQ(data.find("application"), nullptr);
        EXPECT_EQ(reply.find("target_receipt"), nullptr);
        // The host's outcome is reported even though its receipt did not bear it out; it is absent
        // just in the case where the host gave none.
        EXPECT_EQ(data.find("native_outcome") != nullptr, host.outcome.has_value()) << output;
    }
}

TEST_F(NativeLaunchRun, RefusalsBeforeDispatchSendNothingToTheHost) {
    // The capability: listed as supported but not enabled for this session.
    handshake.enabledOperations = std::vector<TovikBridgeOperation>{TovikBridgeOperation::listApplications};
    auto reply = run(false);
    EXPECT_EQ(text(at(at(reply, "data"), "error"), "message"),
              "The desktop runtime does not support attested application launch. Update the runtime before "
              "acting.");
    EXPECT_EQ(text(at(reply, "data"), "outcome"), "refused");
    EXPECT_TRUE(host.calls.empty());
    // Removes the first obstacle; otherwise the runs below would stop at the capability check and
    // never reach their own.
    handshake.enabledOperations.reset();

    // A locked session.
    desktop.setScreenLocked(true);
    reply = run(true);
    // Refers into `reply`, so it is read in full before the next run assigns a new one.
    const auto& data = at(reply, "data");
    EXPECT_EQ(text(data, "outcome"), "refused") << output;
    EXPECT_EQ(text(at(data, "native_outcome"), "state"), "refused");
    EXPECT_EQ(text(at(data, "error"), "message"),
              "The desktop's login session is locked. The opening operation was not dispatched.");
    EXPECT_EQ(text(at(data, "error"), "hint"),
              "Unlock the active user session before choosing a new action.");
    EXPECT_EQ(at(data, "requires_fresh_observation"), platform::json::Value(false));
    EXPECT_TRUE(host.calls.empty());
    desktop.setScreenLocked(false);

    // A request that fails validation.
    reply = run(false, []() -> tovik::automation::ApplicationLaunchRequest {
        // Thrown from `read`, ahead of the capability check and of any bridge call. A LaunchError
        // raised before the send has the shared code and no hint.
        throw LaunchError("Use an exact application bundle ID for launch.");
    });
    EXPECT_EQ(text(at(at(reply, "data"), "error"), "code"), "DESKTOP_ACTION_FAILED");
    EXPECT_EQ(at(at(reply, "data"), "error").find("hint"), nullptr);
    EXPECT_TRUE(host.calls.empty());

    // A host that cannot attest its application targets never gets the launch.
    host.inventoryReceipt.reset();
    reply = run(false);
    EXPECT_EQ(
        text(at(at(reply, "data"), "error"), "message"),
        "The native runtime cannot attest application targets. Update the desktop runtime before acting.");
    EXPECT_EQ(text(at(reply, "data"), "outcome"), "refused");
    // The run stops between its two bridge calls: the inventory was asked for, the launch was not.
    EXPECT_EQ(host.calls, std::vector<std::string>{"inventory"});
}

TEST_F(NativeLaunchRun, ALaunchCallThatFailsIsUnknownUnlessItsFailureDispatchedNothing) {
    host.launchThrows = [] {
        throw bridge::TovikBridgeErrorEnvelope(bridge::TovikBridgeErrorCode::internalError,
                                               "The host went away.");
    };
    auto reply = run(true);
    // A copy, unlike the references in the other tests, because `reply` and `data` are both
    // assigned again below.
    auto data = at(reply, "data");
    EXPECT_EQ(text(data, "outcome"), "unknown") << output;
    EXPECT_EQ(text(at(data, "error"), "code"), "internalError");
    EXPECT_EQ(text(at(data, "error"), "message"), "The host went away.");
    EXPECT_EQ(text(at(data, "error"), "hint"), kOpenItemHint);
    // The call threw before it returned a result, so there is no outcome to report.
    EXPECT_EQ(data.find("native_outcome"), nullptr);
    EXPECT_EQ(at(data, "requires_fresh_observation"), platform::json::Value(true));

    host.launchThrows = [] {
        // The launch was sent, yet this failure states that nothing was dispatched, so the reply
        // is "refused" and keeps the failure's own hint.
        throw tovik::DesktopActionFailure::preDispatchRefusal(
            LaunchOutcome::Route::bridge, LaunchOutcome::RefusalReason::invalidRequest,
            "Refused by the host.", "Correct the request.", std::nullopt, std::nullopt);
    };
    reply = run(false);
    data = at(reply, "data");
    EXPECT_EQ(text(data, "outcome"), "refused") << output;
    EXPECT_EQ(text(at(data, "error"), "hint"), "Correct the request.");
    EXPECT_EQ(at(data, "requires_fresh_observation"), platform::json::Value(false));

    host.launchThrows = [] {
        // A lost response counts as dispatched, so "Look first." gives way to the fixed hint about
        // observing before a repeat.
        throw tovik::DesktopActionFailure::indeterminate(LaunchOutcome::Route::bridge, std::nullopt,
                                                         LaunchOutcome::IndeterminateEvidence::responseLost,
                                                         std::nullopt, "Lost.", "Look first.", std::nullopt);
    };
    reply = run(false);
    data = at(reply, "data");
    EXPECT_EQ(text(data, "outcome"), "unknown") << output;
    EXPECT_EQ(text(at(data, "error"), "hint"), kLaunchAppHint);
    EXPECT_EQ(text(at(data, "native_outcome"), "state"), "indeterminate");
}

} // namespace
} // namespace zef::client
