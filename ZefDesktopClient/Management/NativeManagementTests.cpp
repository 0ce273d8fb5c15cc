/*
 * Runs `performManagement` against a scripted bridge and checks three things: the reply, the calls
 * that reached the bridge and the identities those calls were pinned to. Request text is decoded
 * inside the run, the target is looked up in the scripted inventory, one mutation may follow, and
 * the receipt that mutation leaves is compared with the request. The fixture's bridge, handshake
 * and lock flag are shared state that the case lambdas change by reference. Looping tests
 * therefore reset that state first, apply the case's set-up next and run last. The reply words
 * split on dispatch: a failure before the mutation is "refused", while one after it that leaves
 * the result open is "unknown".
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/OperationResultSemantics/ReceiptSemanticsTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "ZefDesktopClient/Management/NativeManagement.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ManagementError.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ReplyCoding.hpp"

namespace zef::client {
namespace native_management_tests {

using namespace tovik::automation;
using tovik::DesktopActionFailure;
using tovik::bridge::TovikBridgeOperation;
using tovik::bridge::TovikBridgeOperationTargetReceipt;
using Outcome = tovik::DesktopActionOutcome;
using Op = TovikBridgeOperation;

// These values appear again as text in `kApplicationTarget` and `kWindowTarget`. Change both
// places together, or the requests stop matching the scripted inventory and receipts.
constexpr std::int32_t kPid = 4194306;
constexpr std::uint64_t kStart = 77;
constexpr std::int64_t kWindow = 202;
const platform::Rect kBounds{{760, 200}, {560, 400}};

const ApplicationProcessIdentity kProcess{kPid, kStart};
// Built from the same pid, generation and bounds as the request text, so a pinned identity can be
// compared as a whole. The final `false` is the minimized flag.
const WindowMutationIdentity kWindowIdentity{kWindow, kPid, kStart, kBounds, false};

// The bridge's default answer. A confirmed change gives the word "completed" and still asks for a
// fresh observation, because the desktop is no longer what was listed.
Outcome confirmed() {
    return Outcome::confirmedChange(Outcome::Route::bridge,
                                    Outcome::Delivery{Outcome::Delivery::Mechanism::accessibilityAction,
                                                      Outcome::Delivery::Mode::background},
                                    Outcome::DispatchUnitCount::one());
}
// Shares route, delivery and unit count with `confirmed()`, so when one stands in the receipt and
// the other in the answer, the mismatch comes from the state and evidence alone. On its own it
// gives the word "unknown".
Outcome unverified() {
    return Outcome::dispatchedUnverified(Outcome::Route::bridge,
                                         Outcome::Delivery{Outcome::Delivery::Mechanism::accessibilityAction,
                                                           Outcome::Delivery::Mode::background},
                                         Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                         Outcome::DispatchUnitCount::one());
}

// The start value selects the inventory scenario for the same pid: 77 matches the request, 78 is a
// process that took the pid later, and nullopt is a listing that cannot name the generation. The
// last two must both be refused.
ServiceApplicationInfo listedViewer(std::optional<std::uint64_t> start = kStart) {
    ServiceApplicationInfo info;
    info.name = "Viewer";
    info.processIdentifier = kPid;
    info.processStartIdentity = start;
    return info;
}

// One builder serves both kinds of receipt: the inventory passes no outcome and a global target, a
// mutation passes its outcome and the exact process or window.
tovik::bridge::TovikBridgeOperationReceipt signedReceipt(Op operation, std::optional<Outcome> outcome,
                                                         TovikBridgeOperationTargetReceipt target) {
    tovik::bridge::testing::ReceiptFields fields;
    fields.operation = operation;
    fields.target = std::move(target);
    // The receipt holds the projection of an outcome, not the outcome itself, so the code under
    // test has to compare across the two forms.
    if (outcome)
        fields.outcome = Outcome::Projection(*outcome);
    return tovik::bridge::TovikBridgeOperationReceipt{*tovik::bridge::testing::receiptOf(std::move(fields)),
                                                      {}};
}

// A host that answers the inventory and the one mutation as scripted, keeping the latest
// receipt as a bridge client does; it logs every call in order.
class ScriptedManagementBridge final : public ManagementBridge {
public:
    // Calls are logged before any scripted error is thrown, so a failed call still counts as made.
    // Mutations are logged under the raw value of their operation, the two reading calls under
    // their method names.
    std::vector<std::string> calls;
    // One application whose generation matches the request, so an unchanged bridge passes the
    // target check.
    std::vector<ServiceApplicationInfo> inventory{listedViewer()};
    // The operation the inventory's receipt claims. Another operation makes the inventory
    // unattested; an empty value leaves no receipt at all on a new bridge.
    std::optional<Op> inventoryReceiptOperation = Op::listApplications;
    std::exception_ptr inventoryError;

    // The mutation's answer and the receipt it leaves.
    std::optional<Outcome> outcome = confirmed();
    // Returned by activation and focus, and ignored by the other calls. It starts empty, so a test
    // that expects either of those two to complete must set it.
    std::optional<DesktopTargetIdentity> targetIdentity;
    // Read by quit alone and kept apart from `outcome`, so a confirmed request can be paired with
    // an application that is still running.
    bool terminated = true;
    // Thrown once the call is logged but before a receipt is stored, as when a host fails in the
    // middle of a mutation.
    std::exception_ptr mutationError;
    std::optional<Op> receiptOperation;                             // the request's own when absent
    std::optional<Outcome> receiptOutcome;                          // the answer's when absent
    std::optional<TovikBridgeOperationTargetReceipt> receiptTarget; // the request's own when absent
    // When false, the slot still holds the inventory's receipt. The run then reads a stale receipt
    // of another operation rather than none, and must notice that.
    bool leavesReceipt = true;

    // What the mutation was called with.
    std::optional<WindowMutationIdentity> pinnedWindow;
    std::optional<ApplicationProcessIdentity> pinnedProcess;
    std::optional<platform::Point> movedTo;
    std::optional<platform::Size> resizedTo;
    // Optional so that a close that passed `false` differs from no close at all.
    std::optional<bool> fallback;

    // The order is log, throw, then store the receipt, so a scripted failure leaves the receipt
    // slot as it was.
    DesktopTargetPlanning::Inventory<ServiceApplicationInfo> listApplicationMutationInventory() override {
        calls.push_back("listApplicationMutationInventory");
        if (inventoryError)
            std::rethrow_exception(inventoryError);
        if (inventoryReceiptOperation)
            last_ = signedReceipt(*inventoryReceiptOperation, std::nullopt,
                                  TovikBridgeOperationTargetReceipt::global());
        // Marked complete even when the list is empty, so an absent pid means the application is
        // not listed, not that the listing was cut short.
        return DesktopTargetPlanning::Inventory<ServiceApplicationInfo>::complete(inventory);
    }
    // Reading does not clear the slot. Asking twice gives the same receipt until a later call
    // replaces it, which is why a run has to read it again after the mutation and check its
    // operation.
    std::optional<tovik::bridge::TovikBridgeOperationReceipt> lastOperationReceipt() override {
        calls.push_back("lastOperationReceipt");
        return last_;
    }
    UIAutomationActionResult<>
    activateApplicationTargetedResult(const ApplicationActivationRequest& request) override {
        // The requested identity is dereferenced to form the default receipt, so an activation
        // must arrive with `expectedIdentity` set.
        mutated(Op::activateApplication,
                TovikBridgeOperationTargetReceipt::process(*request.expectedIdentity));
        pinnedProcess = request.expectedIdentity;
        // The application is addressed by pid, here "PID:4194306", and the generation travels
        // beside it in `expectedIdentity`.
        EXPECT_EQ(request.identifier, "PID:" + std::to_string(kPid));
        return UIAutomationActionResult<>{std::monostate{}, outcome, targetIdentity};
    }
    tovik::DesktopActionResult<bool> quitApplicationResult(const ApplicationQuitRequest& request,
                                                           bool supportsPinnedQuit) override {
        // A scripted error leaves `mutated` by exception, so `pinnedProcess` stays empty for a
        // quit that failed.
        mutated(Op::quitApplication, TovikBridgeOperationTargetReceipt::process(*request.expectedIdentity));
        pinnedProcess = request.expectedIdentity;
        // These two expectations hold for every quit that gets this far: it is pinned to a
        // generation and it is not forced.
        EXPECT_TRUE(supportsPinnedQuit);
        EXPECT_FALSE(request.force);
        return tovik::DesktopActionResult<bool>(terminated, outcome);
    }
    tovik::DesktopActionResult<> closeWindowResult(const WindowTarget& target,
                                                   const WindowMutationIdentity& identity,
                                                   bool allowForegroundFallback) override {
        // Recorded before the shared window path, which may throw, so the flag is known for a
        // failed close too.
        fallback = allowForegroundFallback;
        return windowCall(Op::backgroundCloseWindow, target, identity);
    }
    // The one window call that also reports which target it reached. It takes the outcome from the
    // shared window path and adds the scripted identity.
    UIAutomationActionResult<> focusWindowResult(const WindowTarget& target,
                                                 const WindowMutationIdentity& identity) override {
        return UIAutomationActionResult<>{
            std::monostate{}, windowCall(Op::focusWindow, target, identity).outcome, targetIdentity};
    }
    tovik::DesktopActionResult<> minimizeWindowResult(const WindowTarget& target,
                                                      const WindowMutationIdentity& identity) override {
        return windowCall(Op::minimizeWindow, target, identity);
    }
    tovik::DesktopActionResult<> restoreWindowResult(const WindowTarget& target,
                                                     const WindowMutationIdentity& identity) override {
        return windowCall(Op::restoreWindow, target, identity);
    }
    tovik::DesktopActionResult<> moveWindowResult(const WindowTarget& target,
                                                  const WindowMutationIdentity& identity,
                                                  const platform::Point& to) override {
        // Stored exactly as received, so a test can show that coordinates reach the bridge without
        // rounding or clamping.
        movedTo = to;
        return windowCall(Op::moveWindow, target, identity);
    }
    tovik::DesktopActionResult<> resizeWindowResult(const WindowTarget& target,
                                                    const WindowMutationIdentity& identity,
                                                    const platform::Size& to) override {
        resizedTo = to;
        return windowCall(Op::resizeWindow, target, identity);
    }

private:
    // Every window operation passes through here. The target must name the same window as the
    // pinned identity. The default receipt is built from the identity received, so it describes
    // what was actually sent, not what the test hoped for.
    tovik::DesktopActionResult<> windowCall(Op operation, const WindowTarget& target,
                                            const WindowMutationIdentity& identity) {
        EXPECT_EQ(target, WindowTarget::windowId(identity.windowID));
        pinnedWindow = identity;
        mutated(operation, TovikBridgeOperationTargetReceipt::window(identity));
        return tovik::DesktopActionResult<>(outcome);
    }
    // The order matters: the call is logged first, a scripted error ends it next, and a receipt
    // replaces the inventory's only if neither the error nor `leavesReceipt` prevents it.
    void mutated(Op operation, TovikBridgeOperationTargetReceipt requested) {
        calls.push_back(std::string(platform::rawValue(operation)));
        if (mutationError)
            std::rethrow_exception(mutationError);
        // Each receipt field falls back on its own to the truth of the call, so a case can falsify
        // one field and keep the rest matching. With both outcomes empty, the receipt has no
        // outcome either.
        if (leavesReceipt)
            last_ =
                signedReceipt(receiptOperation.value_or(operation), receiptOutcome ? receiptOutcome : outcome,
                              receiptTarget.value_or(std::move(requested)));
    }

    // A single slot, written by the inventory and then by the mutation. What it holds depends on
    // how far the run got.
    std::optional<tovik::bridge::TovikBridgeOperationReceipt> last_;
};

// Quit is listed as supported in every handshake, so a refused quit must come from the version or
// the enabled list. No window operation is listed, yet the window cases expect to complete, so
// preparation must not depend on this list for them. An absent `enabled` sets no restriction in
// these tests.
tovik::bridge::TovikBridgeHandshakeResponse
handshakeAt(tovik::bridge::TovikBridgeProtocolVersion version,
            std::optional<std::vector<Op>> enabled = std::nullopt) {
    tovik::bridge::TovikBridgeHandshakeResponse handshake;
    handshake.negotiatedVersion = version;
    handshake.supportedOperations = {Op::listApplications, Op::activateApplication, Op::quitApplication};
    handshake.enabledOperations = std::move(enabled);
    return handshake;
}

// The start identity is a decimal string because it spans 64 bits, and a JSON number read as a
// double is exact only up to 2^53. The text must also be canonical: "77" is accepted, "077" is
// refused.
const std::string kApplicationTarget = R"({"pid":4194306,"process_start_identity_decimal":"77"})";
// The text form of `kWindowIdentity`: window 202 of the same process, with its bounds and
// minimized flag.
const std::string kWindowTarget =
    R"({"pid":4194306,"process_start_identity_decimal":"77","window_id":202,)"
    R"("bounds":{"x":760,"y":200,"width":560,"height":400},"is_minimized":false})";

// GoogleTest builds a new fixture for each test but not for each turn of a loop inside one, so
// loops have to reset the members they change.
class NativeManagement : public ::testing::Test {
protected:
    ManagementReply run(const std::string& requestText) {
        return performManagement(bridge, handshake,
                                 ManagementInputs{[&] {
                                                      // Decoding happens inside the callback, so malformed
                                                      // text throws within the run, which must turn it
                                                      // into a reply. Decoding before the call would let
                                                      // the exception escape into the test.
                                                      return platform::json::decode<ManagementRequest>(
                                                          requestText, platform::json::CoderOptions::plain());
                                                  },
                                                  [&] { return locked; }});
    }
    // Plain concatenation, so `extra` must bring its own leading comma. For a move,
    // `,"position":{"x":1,"y":2}` lands after the target and before the closing brace.
    static std::string request(const std::string& op, const std::string& target,
                               const std::string& extra = "") {
        return R"({"op":")" + op + R"(","target":)" + target + extra + "}";
    }
    // The reply as it is printed.
    static std::string printed(const ManagementReply& reply) { return encodeReply(reply); }
    // Anything other than the two reading calls counts as a mutation. A further reading method on
    // the bridge would have to be added to this condition.
    bool mutationSent() const {
        for (const auto& call : bridge.calls)
            if (call != "listApplicationMutationInventory" && call != "lastOperationReceipt")
                return true;
        return false;
    }

    ScriptedManagementBridge bridge;
    // At 1.43 pinned quit is available; the tests drop to 1.15 to take it away.
    tovik::bridge::TovikBridgeHandshakeResponse handshake = handshakeAt({1, 43});
    // Captured by reference in `run`, so setting it before a run is enough.
    bool locked = false;
};

// Covers the full success path for the eight operations. The exact call list shows that nothing is
// sent twice, and that the receipt is read straight after the call it has to prove.
TEST_F(NativeManagement, EachOperationSendsItsOnePinnedCallAndIsProvenByItsReceipt) {
    struct Case {
        std::string op;
        std::string extra;
        Op call;
        // Selects three things at once: the target text, the kind of identity the bridge reports
        // back and which pinned identity is checked.
        bool window;
    };
    // Resize has to stay last, because its size is checked on the bridge left over after the loop.
    // The fractions 150.5 and 0.5 show that geometry need not be whole numbers.
    const std::vector<Case> cases{
        {"activate", "", Op::activateApplication, false},
        {"quit", "", Op::quitApplication, false},
        {"close", "", Op::backgroundCloseWindow, true},
        {"focus", "", Op::focusWindow, true},
        {"minimize", "", Op::minimizeWindow, true},
        {"restore", "", Op::restoreWindow, true},
        {"move", R"(,"position":{"x":200,"y":150.5})", Op::moveWindow, true},
        {"resize", R"(,"size":{"width":0.5,"height":300})", Op::resizeWindow, true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.op);
        // A new bridge empties the call log and the pinned identities, so nothing recorded by the
        // previous operation can satisfy this one.
        bridge = ScriptedManagementBridge{};
        // Activation must report the process and focus the exact window. For the other operations
        // this value has no effect.
        bridge.targetIdentity = testCase.window ? DesktopTargetIdentity(UIAutomationTarget::ExactWindow(
                                                      kWindowIdentity, kBounds, std::nullopt))
                                                : DesktopTargetIdentity(kProcess);
        const auto reply =
            run(request(testCase.op, testCase.window ? kWindowTarget : kApplicationTarget, testCase.extra));
        // The inventory and its receipt, then the one call and its receipt, read right after it.
        EXPECT_EQ(bridge.calls, (std::vector<std::string>{
                                    "listApplicationMutationInventory", "lastOperationReceipt",
                                    std::string(platform::rawValue(testCase.call)), "lastOperationReceipt"}));
        EXPECT_EQ(reply.data.outcome, "completed");
        EXPECT_EQ(reply.data.action, testCase.op);
        EXPECT_EQ(reply.data.native_outcome, confirmed());
        EXPECT_TRUE(reply.data.requires_fresh_observation);
        EXPECT_FALSE(reply.data.error.has_value());
        EXPECT_FALSE(reply.data.message.has_value());
        ASSERT_TRUE(reply.target_receipt.has_value());
        EXPECT_EQ(reply.target_receipt->pid, kPid);
        EXPECT_EQ(reply.target_receipt->processStartIdentityDecimal, "77");
        // The reply's receipt names a window for window operations alone; for an application it
        // stops at the pid and generation.
        if (testCase.window) {
            EXPECT_EQ(reply.target_receipt->windowID, std::optional<std::int64_t>(kWindow));
            EXPECT_EQ(bridge.pinnedWindow, kWindowIdentity);
        } else {
            EXPECT_FALSE(reply.target_receipt->windowID.has_value());
            EXPECT_EQ(bridge.pinnedProcess, kProcess);
        }
        // Termination is meaningful for quit alone, so elsewhere the member must be absent rather
        // than false.
        EXPECT_EQ(reply.data.terminated, testCase.op == "quit" ? std::optional<bool>(true) : std::nullopt);
    }
    // This bridge is the one from the last case of the loop. A width of 0.5 arrives unrounded.
    EXPECT_EQ(bridge.resizedTo, (platform::Size{0.5, 300}));
    bridge = ScriptedManagementBridge{};
    // A negative x is a valid place on macOS, where a display left of the main one has negative
    // coordinates, so it must be passed on unchanged.
    run(request("move", kWindowTarget, R"(,"position":{"x":-1200,"y":0})"));
    EXPECT_EQ(bridge.movedTo, (platform::Point{-1200, 0}));
    bridge = ScriptedManagementBridge{};
    // Close must explicitly decline the foreground fallback. Comparing with an optional holding
    // `false` also fails if no close was sent.
    run(request("close", kWindowTarget));
    EXPECT_EQ(bridge.fallback, std::optional<bool>(false));
}

// The refusals fall into two groups, before and after the inventory is fetched, and
// `inventoryCalled` pins each check to its side. In both groups no mutation may leave, so the
// reply carries no native outcome and asks for no fresh observation.
TEST_F(NativeManagement, PreparationRefusesInItsOrderBeforeAnyMutationIsSent) {
    struct Case {
        std::string label;
        std::string text;
        std::function<void()> setUp;
        // "management" stands in when the text cannot be decoded and no operation is known. A
        // request that fails later in its checks still reports its own operation.
        std::string action;
        // Empty means the text is not compared, used where the message comes from the JSON
        // decoder.
        std::string message;
        bool inventoryCalled;
    };
    const auto nothing = [] {};
    // One message covers three situations: another generation under the same pid, a listing
    // without a generation, and a pid that is not listed. In none of them is the observed process
    // proven to be the running one.
    const std::string generation =
        "The observed application generation could not be verified. List the running applications again "
        "(`apps`) and retry with the target it gives.";
    const std::vector<Case> cases{
        {"not JSON", "{", nothing, "management", "", false},
        {"geometry on focus", request("focus", kWindowTarget, R"(,"position":{"x":1,"y":2})"), nothing,
         "focus", "Only move or resize accepts requested window geometry.", false},
        {"start identity not canonical",
         request("activate", R"({"pid":4194306,"process_start_identity_decimal":"077"})"), nothing,
         "activate",
         "The process_start_identity_decimal \"077\" is not one apps prints: decimal digits from 1 to "
         "18446744073709551615, without a sign, a space or a leading zero. List the running applications again "
         "(`apps`) and retry with the target it gives.",
         false},
        {"move on an application target", request("move", kApplicationTarget, R"(,"position":{"x":1,"y":2})"),
         nothing, "move",
         "The target has no window_id: a window request takes the whole target windows prints for the window "
         "(window_id, bounds and is_minimized beside the pid and process_start_identity_decimal). List the "
         "application's windows again (`windows`) and retry with the target it gives.",
         false},
        {"activate on a window target", request("activate", kWindowTarget), nothing, "activate",
         "Activation and quit take an application target from desktop_apps.", false},
        {"quit before pinned quit", request("quit", kApplicationTarget),
         [&] {
             // The version alone blocks quit here, since the handshake still lists it as
             // supported. The refusal comes before the inventory call.
             handshake = handshakeAt({1, 15});
         },
         "quit",
         "The desktop runtime does not support process-generation-pinned quit. Update the runtime before "
         "acting.",
         false},
        {"quit not enabled", request("quit", kApplicationTarget),
         [&] {
             // The version is high enough and quit is supported, but the enabled list leaves it
             // out, and that list decides.
             handshake = handshakeAt({1, 43}, std::vector<Op>{Op::listApplications});
         },
         "quit",
         "The desktop runtime does not support process-generation-pinned quit. Update the runtime before "
         "acting.",
         false},
        {"inventory not attested", request("minimize", kWindowTarget),
         [&] { bridge.inventoryReceiptOperation = Op::listWindows; }, "minimize",
         "The native runtime cannot attest exact management targets. Update the desktop runtime before "
         "acting.",
         true},
        {"inventory without receipt", request("minimize", kWindowTarget),
         [&] { bridge.inventoryReceiptOperation.reset(); }, "minimize",
         "The native runtime cannot attest exact management targets. Update the desktop runtime before "
         "acting.",
         true},
        {"restarted since listing", request("activate", kApplicationTarget),
         [&] { bridge.inventory = {listedViewer(kStart + 1)}; }, "activate", generation, true},
        {"generation unknown", request("activate", kApplicationTarget),
         [&] { bridge.inventory = {listedViewer(std::nullopt)}; }, "activate", generation, true},
        {"not listed", request("activate", kApplicationTarget), [&] { bridge.inventory.clear(); }, "activate",
         generation, true},
        {"inventory call failed", request("activate", kApplicationTarget),
         [&] {
             // The envelope's own code and message pass into the reply. The word stays "refused"
             // because the failure struck before the mutation; the same envelope thrown by the
             // mutation itself gives "unknown".
             bridge.inventoryError = std::make_exception_ptr(tovik::bridge::TovikBridgeErrorEnvelope(
                 tovik::bridge::TovikBridgeErrorCode::serverBusy, "Bridge host is busy"));
         },
         "activate", "Bridge host is busy", true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        bridge = ScriptedManagementBridge{};
        // An earlier case may have replaced the handshake, so it is restored along with the
        // bridge. The case's own set-up must run after both resets or it would be wiped out.
        handshake = handshakeAt({1, 43});
        testCase.setUp();
        const auto reply = run(testCase.text);
        EXPECT_EQ(reply.data.action, testCase.action);
        EXPECT_EQ(reply.data.outcome, "refused");
        EXPECT_FALSE(reply.data.requires_fresh_observation);
        EXPECT_FALSE(reply.data.native_outcome.has_value());
        EXPECT_FALSE(reply.target_receipt.has_value());
        ASSERT_TRUE(reply.data.error.has_value());
        EXPECT_EQ(reply.data.error->code,
                  testCase.label == "inventory call failed" ? "serverBusy" : "DESKTOP_ACTION_FAILED");
        if (!testCase.message.empty()) {
            EXPECT_EQ(reply.data.error->message, testCase.message);
        }
        // The advice to list again before a retry belongs to errors where the action may have
        // happened. Here nothing was sent, so there is no hint.
        EXPECT_FALSE(reply.data.error->hint.has_value());
        // An empty log for the early checks shows that they run before anything at all is asked of
        // the host.
        EXPECT_EQ(!bridge.calls.empty(), testCase.inventoryCalled);
        EXPECT_FALSE(mutationSent());
    }
    // An activate against the host without pinned quit goes on.
    bridge = ScriptedManagementBridge{};
    // The counterpart of the quit refusal at the same version: the version requirement applies to
    // quit and must not block activation.
    handshake = handshakeAt({1, 15});
    bridge.targetIdentity = DesktopTargetIdentity(kProcess);
    EXPECT_EQ(run(request("activate", kApplicationTarget)).data.outcome, "completed");
}

// The lock check comes ahead of the inventory, so the log must be empty even though each request
// is valid. Unlike the other refusals before dispatch, this reply carries a native outcome, a hint
// and a demand for fresh observation.
TEST_F(NativeManagement, ALockedSessionRefusesEveryOperationWithoutAnyBridgeCall) {
    locked = true;
    for (const std::string op :
         {"activate", "quit", "close", "focus", "minimize", "restore", "move", "resize"}) {
        SCOPED_TRACE(op);
        bridge = ScriptedManagementBridge{};
        const bool application = op == "activate" || op == "quit";
        // Move and resize get the geometry they need, so the lock is the one reason left for a
        // refusal.
        const std::string extra = op == "move"     ? R"(,"position":{"x":1,"y":2})"
                                  : op == "resize" ? R"(,"size":{"width":1,"height":2})"
                                                   : "";
        const auto reply = run(request(op, application ? kApplicationTarget : kWindowTarget, extra));
        EXPECT_TRUE(bridge.calls.empty());
        // The whole printed reply is compared, and `success` is true even for a refusal. The
        // expected `native_outcome` is encoded from the reply itself and so proves nothing alone;
        // the state and reason are checked separately below.
        platform::testing::expectJsonEquals(
            printed(reply),
            R"({"success":true,"data":{"outcome":"refused","action":")" + op + R"(","native_outcome":)" +
                platform::json::encode(*reply.data.native_outcome, platform::json::CoderOptions::plain()) +
                R"(,"requires_fresh_observation":true,"error":{"code":"DESKTOP_ACTION_FAILED",)"
                R"("message":"The macOS GUI session is locked. Desktop management was not dispatched.",)"
                R"("hint":"Unlock the active user session, then list the applications (`apps`) or their windows )"
                R"((`windows`) again before choosing a new action."}}})");
        EXPECT_EQ(reply.data.native_outcome->state(), Outcome::State::refused);
        EXPECT_EQ(reply.data.native_outcome->refusalReason(), Outcome::RefusalReason::targetUnavailable);
    }
}

// The mutation has been sent in all these cases, so a mismatch cannot be called a refusal. It
// becomes "unknown" with the hint to list again, since the action may have taken effect.
TEST_F(NativeManagement, WhatCameBackIsCheckedAgainstTheRequestAndItsReceipt) {
    // Used when the receipt's operation or outcome does not fit the answer, or when the answer has
    // no outcome.
    const std::string unmatched =
        "The management action returned without its matching verified operation receipt and outcome.";
    // Used when operation and outcome agree but the receipt names something other than the
    // requested target.
    const std::string signedTarget =
        "The management action's signed target did not match the original inventory target.";
    // One unit of x, 761 against 760, is enough to make it a different observation of the same
    // window.
    auto moved = kWindowIdentity;
    moved.capturedBounds = platform::Rect{{761, 200}, {560, 400}};
    // The opposite rule: a receipt that differs only in this flag is accepted, as a window's
    // minimized state can change through the very action it proves.
    auto minimizedFlag = kWindowIdentity;
    minimizedFlag.isMinimized = true;
    struct Case {
        std::string label;
        std::string op;
        std::function<void()> setUp;
        std::string message; // empty: accepted
    };
    // Each case falsifies one thing and leaves the rest matching. With no outcome, the answer and
    // its receipt agree with each other, yet the run must still reject them because nothing states
    // what happened.
    const std::vector<Case> cases{
        {"receipt of another operation", "move", [&] { bridge.receiptOperation = Op::resizeWindow; },
         unmatched},
        {"no receipt of the call", "move", [&] { bridge.leavesReceipt = false; }, unmatched},
        {"receipt outcome differs", "move", [&] { bridge.receiptOutcome = unverified(); }, unmatched},
        {"no outcome", "move", [&] { bridge.outcome.reset(); }, unmatched},
        {"window receipt at other bounds", "move",
         [&] { bridge.receiptTarget = TovikBridgeOperationTargetReceipt::window(moved); }, signedTarget},
        {"window receipt differing only in the minimized flag", "move",
         [&] { bridge.receiptTarget = TovikBridgeOperationTargetReceipt::window(minimizedFlag); }, ""},
        {"process receipt for a window operation", "minimize",
         [&] { bridge.receiptTarget = TovikBridgeOperationTargetReceipt::process(kProcess); }, signedTarget},
        {"window receipt for an application operation", "quit",
         [&] { bridge.receiptTarget = TovikBridgeOperationTargetReceipt::window(kWindowIdentity); },
         signedTarget},
        {"global receipt", "quit",
         [&] { bridge.receiptTarget = TovikBridgeOperationTargetReceipt::global(); }, signedTarget},
        {"process receipt of another generation", "quit",
         [&] {
             // Same pid with start 78 instead of 77, so comparing the pid alone would wrongly
             // accept it.
             bridge.receiptTarget = TovikBridgeOperationTargetReceipt::process({kPid, kStart + 1});
         },
         signedTarget},
        {"activation naming a window", "activate",
         [&] {
             // The receipt itself is correct here; the fault lies in the identity returned beside
             // it. Activation must name the process and nothing narrower.
             bridge.targetIdentity = DesktopTargetIdentity(
                 UIAutomationTarget::ExactWindow(kWindowIdentity, kBounds, std::nullopt));
         },
         "Activation returned no matching application-only receipt."},
        {"activation of another generation", "activate",
         [&] {
             bridge.targetIdentity = DesktopTargetIdentity(ApplicationProcessIdentity{kPid, kStart + 1});
         },
         "Activation returned no matching application-only receipt."},
        {"activation without target", "activate", [&] { bridge.targetIdentity.reset(); },
         "Activation returned no matching application-only receipt."},
        {"focus naming the process", "focus",
         [&] { bridge.targetIdentity = DesktopTargetIdentity(kProcess); },
         "Focus returned no matching exact-window receipt."},
        {"focus naming the window moved", "focus",
         [&] {
             // The window ID is right but the bounds are one unit off, so focus is held to the
             // exact window as observed.
             bridge.targetIdentity = DesktopTargetIdentity(
                 UIAutomationTarget::ExactWindow(moved, *moved.capturedBounds, std::nullopt));
         },
         "Focus returned no matching exact-window receipt."},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        bridge = ScriptedManagementBridge{};
        // Gives each operation the identity it needs to succeed, before the set-up breaks it.
        // Calls other than activation and focus ignore it.
        bridge.targetIdentity = testCase.op == "focus"
                                    ? DesktopTargetIdentity(UIAutomationTarget::ExactWindow(
                                          kWindowIdentity, kBounds, std::nullopt))
                                    : DesktopTargetIdentity(kProcess);
        testCase.setUp();
        const bool application = testCase.op == "activate" || testCase.op == "quit";
        const auto reply = run(request(testCase.op, application ? kApplicationTarget : kWindowTarget,
                                       testCase.op == "move" ? R"(,"position":{"x":200,"y":150})" : ""));
        // The accepted case is checked on its own and skips the failure expectations below.
        if (testCase.message.empty()) {
            EXPECT_EQ(reply.data.outcome, "completed");
            ASSERT_TRUE(reply.target_receipt.has_value());
            EXPECT_EQ(reply.target_receipt->windowID, std::optional<std::int64_t>(kWindow));
            continue;
        }
        EXPECT_EQ(reply.data.outcome, "unknown");
        EXPECT_TRUE(reply.data.requires_fresh_observation);
        ASSERT_TRUE(reply.data.error.has_value());
        EXPECT_EQ(reply.data.error->code, "DESKTOP_ACTION_FAILED");
        EXPECT_EQ(reply.data.error->message, testCase.message);
        EXPECT_EQ(reply.data.error->hint, std::optional<std::string>(std::string(kManagementHandedOverHint)));
        // The reply's own outcome stays visible when the call brought one.
        EXPECT_EQ(reply.data.native_outcome, bridge.outcome);
        // An unproven target must not appear as a receipt, and the bridge's termination flag is
        // withheld as well, even for a quit that answered true.
        EXPECT_FALSE(reply.target_receipt.has_value());
        EXPECT_FALSE(reply.data.terminated.has_value());
    }
}

// Receipts match throughout, so these cases isolate how an outcome becomes a reply word. Quit and
// close get an extra message when their end is not confirmed, because an unsaved-work dialog may
// be holding the window open.
TEST_F(NativeManagement, QuitAndCloseAreCompletedOnlyWhenTheirEndIsConfirmed) {
    const std::string quitMessage = "The normal quit request was accepted, but termination was not "
                                    "confirmed. Inspect remaining windows for unsaved "
                                    "work or other dialogs; do not blindly retry or force quit.";
    const std::string closeMessage =
        "The close request was not confirmed complete. Inspect remaining windows for "
        "unsaved work or other dialogs; do not blindly retry close.";
    const Outcome noChange = Outcome::confirmedNoChange(Outcome::Route::bridge);
    const Outcome refused =
        Outcome::refused(Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable);
    // Still running is a dispatched but unverified state, so it maps to "unknown" just as accepted
    // delivery does.
    const Outcome stillRunning = Outcome::dispatchedUnverified(
        Outcome::Route::bridge,
        Outcome::Delivery{Outcome::Delivery::Mechanism::accessibilityAction,
                          Outcome::Delivery::Mode::background},
        Outcome::DispatchedUnverifiedEvidence::operationStillRunning, Outcome::DispatchUnitCount::one());
    struct Case {
        std::string op;
        Outcome outcome;
        bool terminated;
        std::string word;
        std::optional<std::string> message;
        // Follows whether something may have changed: false for a confirmed no-change and for a
        // refusal, true for confirmed changes and for anything unverified.
        bool fresh;
    };
    // The second quit is the telling one: its outcome is a confirmed change, yet `terminated` is
    // false, so the word drops to "unknown". An unverified minimize gets the same word but no
    // message, since the advice about dialogs belongs to quit and close.
    const std::vector<Case> cases{
        {"quit", confirmed(), true, "completed", std::nullopt, true},
        {"quit", confirmed(), false, "unknown", quitMessage, true},
        {"close", unverified(), true, "unknown", closeMessage, true},
        {"close", noChange, true, "completed", std::nullopt, false},
        {"close", refused, true, "refused", closeMessage, false},
        {"minimize", unverified(), true, "unknown", std::nullopt, true},
        {"focus", noChange, true, "completed", std::nullopt, false},
        {"restore", stillRunning, true, "unknown", std::nullopt, true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.op + " " + testCase.word);
        bridge = ScriptedManagementBridge{};
        bridge.outcome = testCase.outcome;
        bridge.terminated = testCase.terminated;
        // Needed by the focus case; the other operations here ignore it.
        bridge.targetIdentity =
            DesktopTargetIdentity(UIAutomationTarget::ExactWindow(kWindowIdentity, kBounds, std::nullopt));
        const auto reply =
            run(request(testCase.op, testCase.op == "quit" ? kApplicationTarget : kWindowTarget));
        EXPECT_EQ(reply.data.outcome, testCase.word);
        EXPECT_EQ(reply.data.message, testCase.message);
        EXPECT_EQ(reply.data.requires_fresh_observation, testCase.fresh);
        EXPECT_EQ(reply.data.native_outcome, testCase.outcome);
        // An unconfirmed end is reported through `message`, leaving `error` for runs that failed
        // or could not be proven.
        EXPECT_FALSE(reply.data.error.has_value());
    }
}

// Here the mutation throws instead of answering, so no receipt of the call exists. What the reply
// can still say depends on what the error itself carries.
TEST_F(NativeManagement, ErrorsOfTheCallItselfAreHandedOverAndOnlyACloseKeepsItsWindowReceipt) {
    struct Case {
        std::string label;
        std::string op;
        std::exception_ptr error;
        std::string outcome;
        std::string code;
        std::optional<std::string> hint;
        bool keepsReceipt;
    };
    // Builds a failure with an indeterminate outcome and a receipt of its own. The pid and
    // generation are always the requested ones, so the window number alone decides a match: 202
    // fits the request, 203 does not.
    const auto namedFailure = [](std::int64_t window) {
        return std::make_exception_ptr(*DesktopActionFailure::make(
            Outcome::indeterminate(Outcome::Route::bridge, std::nullopt,
                                   Outcome::IndeterminateEvidence::completionUnknown, std::nullopt),
            "The close could not be confirmed.", std::nullopt, std::nullopt, std::nullopt,
            tovik::DesktopActionTargetReceipt{kPid, kStart, window}));
    };
    const auto busy = std::make_exception_ptr(tovik::bridge::TovikBridgeErrorEnvelope(
        tovik::bridge::TovikBridgeErrorCode::serverBusy, "Bridge host is busy"));
    // The envelope brings no outcome and gains the general hint, while a desktop failure keeps its
    // own outcome and its absent hint. The receipt survives under two conditions together: the
    // operation is close, and the failure names the requested window.
    const std::vector<Case> cases{
        {"envelope from the call", "restore", busy, "unknown", "serverBusy",
         std::string(kManagementHandedOverHint), false},
        {"close failure naming the window", "close", namedFailure(kWindow), "unknown",
         "DESKTOP_ACTION_FAILED", std::nullopt, true},
        {"close failure naming another window", "close", namedFailure(kWindow + 1), "unknown",
         "DESKTOP_ACTION_FAILED", std::nullopt, false},
        {"minimize failure naming the window", "minimize", namedFailure(kWindow), "unknown",
         "DESKTOP_ACTION_FAILED", std::nullopt, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        bridge = ScriptedManagementBridge{};
        bridge.mutationError = testCase.error;
        const auto reply = run(request(testCase.op, kWindowTarget));
        EXPECT_EQ(reply.data.outcome, testCase.outcome);
        EXPECT_TRUE(reply.data.requires_fresh_observation);
        ASSERT_TRUE(reply.data.error.has_value());
        EXPECT_EQ(reply.data.error->code, testCase.code);
        EXPECT_EQ(reply.data.error->hint, testCase.hint);
        // The code tells the two error kinds apart: a desktop failure brings a native outcome, an
        // envelope has none to give.
        EXPECT_EQ(reply.data.native_outcome.has_value(), testCase.code == "DESKTOP_ACTION_FAILED");
        if (testCase.keepsReceipt) {
            ASSERT_TRUE(reply.target_receipt.has_value());
            EXPECT_EQ(reply.target_receipt->windowID, std::optional<std::int64_t>(kWindow));
            // The generation is turned back into decimal text, so the printed receipt has the same
            // form as a request target.
            EXPECT_EQ(reply.target_receipt->processStartIdentityDecimal, "77");
        } else {
            EXPECT_FALSE(reply.target_receipt.has_value());
        }
    }
}

// Absent members must vanish rather than print as null: the expected text has no `error`,
// `message` or `window_id`. Quit is used because its reply also carries `terminated`.
TEST_F(NativeManagement, TheReplyIsPrintedWithSnakeCaseKeysAndNoAbsentMembers) {
    bridge.targetIdentity = DesktopTargetIdentity(kProcess);
    const auto reply = run(request("quit", kApplicationTarget));
    platform::testing::expectJsonEquals(
        printed(reply), R"({"success":true,"data":{"outcome":"completed","action":"quit","native_outcome":)" +
                            platform::json::encode(confirmed(), platform::json::CoderOptions::plain()) +
                            R"(,"terminated":true,"requires_fresh_observation":true},)"
                            R"("target_receipt":{"pid":4194306,"process_start_identity_decimal":"77"}})");
}

} // namespace native_management_tests
} // namespace zef::client
