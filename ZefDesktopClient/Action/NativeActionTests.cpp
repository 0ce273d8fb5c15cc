// The `action` command from its validated request to its reply, against a scripted bridge that
// records every call it is asked to make.

#include "ZefDesktopClient/Action/NativeAction.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Core/UUID.hpp"
#include "Platform/Testing/BoundsTesting.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "ZefDesktopClient/Action/ActionError.hpp"
#include "ZefDesktopClient/Client/Failure.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ReplyCoding.hpp"

namespace zef::client {
namespace native_action_tests {

namespace automation = tovik::automation;
namespace bridge = tovik::bridge;
using Outcome = tovik::DesktopActionOutcome;
using platform::testing::expectJsonEquals;

// This one reference goes into the request, the stored detection, the coordinate context and the
// lease, so every place that must name the same snapshot is compared with a single value.
const std::string kSnapshotId = "ps1_0123456789abcdef0123456789abcdef";
// Above 2^53, so that only its decimal text carries it exactly.
constexpr std::uint64_t kStart = 9007199254740993;
// The origin is away from zero on purpose of the point cases: the fractions 0.25 and 0.5 give
// (300, 380), while a mapping that forgot to add the origin would give (200, 300). The right edge
// lies at 900 and the bottom edge at 680.
const platform::Rect kBounds(100, 80, 800, 600);
// The window comes first, then the process and its start. The captured bounds equal kBounds,
// because the preflight refuses a snapshot whose captured and observed bounds differ.
const automation::WindowMutationIdentity kIdentity{101, 4194305, kStart, kBounds, false};
// Here the process comes before the window, the reverse of kIdentity, so the two numbers must not
// be copied across in the same order.
const automation::FocusedElementIdentity kFocused{
    4194305, 101, "AXTextField", std::nullopt, std::nullopt, platform::Rect(150, 120, 300, 24)};
// Built from kSnapshotId, so it has to stay below it: the constants of one source file are
// initialized in the order they are written. The scripted finish compares whatever lease it is
// given with this one.
const automation::SnapshotMutationLease kLease{kSnapshotId,
                                               *platform::UUID::make("6F9619FF-8B86-D011-B42D-00CF4FC964FF")};

// Builds a button that differs from the others only in its ID, its enabled state and its
// attributes. The frame ends at (780, 628), inside the window's (900, 680).
automation::DetectedElement element(std::string id, bool enabled,
                                    std::map<std::string, std::string> attributes = {}) {
    return automation::DetectedElement{std::move(id),
                                       tovik::ElementType::button,
                                       std::string("Save"),
                                       std::nullopt,
                                       platform::Rect(700, 600, 80, 28),
                                       enabled,
                                       std::nullopt,
                                       std::move(attributes)};
}

// The detection result of window 101 as `inspect` stored it, pixels and all.
automation::ElementDetectionResult detection() {
    // Process, window and bounds stand here a second time beside the identity that also holds
    // them. The two copies must agree: the preflight cases change one side alone and expect a
    // refusal.
    automation::WindowContext context;
    context.applicationProcessId = 4194305;
    context.windowID = 101;
    context.windowBounds = kBounds;
    context.windowMutationIdentity = kIdentity;
    context.focusedElement = kFocused;
    // The logical bounds equal the window and the image is 800 by 600, so a fraction of the
    // picture is the same fraction of the window. The point cases depend on this match.
    automation::CaptureCoordinateContext coordinates;
    coordinates.referenceID = kSnapshotId;
    coordinates.logicalBounds = kBounds;
    coordinates.deliveredImageSize = platform::Size{800, 600};
    coordinates.window =
        automation::CaptureCoordinateContext::WindowIdentity{101, "Untitled", 0, std::nullopt, std::nullopt};
    automation::DetectedElements elements;
    // "save" is the ordinary target and "off" must be refused as disabled. "unknown" also says it
    // is not enabled, but its attribute marks that state as not known, and the preflight lets it
    // through.
    elements.buttons = {element("save", true), element("off", false),
                        element("unknown", false, {{"axEnabledKnown", "false"}})};
    // The screenshot path has to be filled for a point to be accepted. Clearing it refuses a point
    // click, while a click on an element still goes ahead.
    return automation::ElementDetectionResult{
        kSnapshotId, "/tmp/raw.png", elements,
        automation::DetectionMetadata(0.2, 3, "Ulmark", {}, context, false, std::nullopt, std::nullopt,
                                      std::nullopt, std::nullopt, coordinates)};
}

// The default target carries no focused element although the snapshot has one. Runs that answer
// with it still complete, so the result check does not demand that the focus come back unchanged.
automation::DesktopTargetIdentity
exactWindow(const automation::WindowMutationIdentity& identity = kIdentity,
            const platform::Rect& bounds = kBounds,
            std::optional<automation::FocusedElementIdentity> focused = std::nullopt) {
    // Identity and bounds are separate arguments, so a test can make the receipt's bounds disagree
    // with the bounds captured inside its identity.
    return automation::DesktopTargetIdentity(
        automation::UIAutomationTarget::ExactWindow(identity, bounds, focused));
}

// The outcome of an action that worked: one unit dispatched and its effect confirmed. It is a
// function, so each answer gets a value of its own.
Outcome confirmedChange() {
    return Outcome::confirmedChange(
        Outcome::Route::bridge,
        {Outcome::Delivery::Mechanism::accessibilityAction, Outcome::Delivery::Mode::background},
        Outcome::DispatchUnitCount::make(1));
}

// What the scripted host answers a typed action with.
struct Answer {
    // An Answer left as it is passes the result check, so a test has to change only the part it is
    // about. An empty outcome or a target that is not the snapshot's window makes the check fail.
    std::optional<Outcome> outcome = confirmedChange();
    std::optional<automation::DesktopTargetIdentity> target = exactWindow();
    // Read only for the two calls that return an element result, and then copied into it; the
    // other typed calls drop it.
    std::optional<automation::TextSelectionResult> selection;
};

// The outcome has no default here, so a test that wants none must say std::nullopt, while the
// target falls back to the snapshot's window.
Answer answerOf(std::optional<Outcome> outcome,
                std::optional<automation::DesktopTargetIdentity> target = exactWindow(),
                std::optional<automation::TextSelectionResult> selection = std::nullopt) {
    Answer answer;
    answer.outcome = std::move(outcome);
    answer.target = std::move(target);
    answer.selection = std::move(selection);
    return answer;
}

// Records the calls in order as short words, with the arguments of the typed action.
class ScriptedActionBridge final : public ActionBridge {
public:
    // A call is noted before its scripted error is thrown, so a call that failed is in the list
    // too. A failing ownership question, for example, leaves "owns".
    std::vector<std::string> calls;
    // False plays a desktop that answers properly but no longer knows the snapshot; ownsError
    // plays one that cannot answer the question at all. The two lead to different codes in the
    // reply.
    bool owned = true;
    // A function and not a stored result, so each run starts from a newly built detection and a
    // change made for one run does not pile up in the next.
    std::function<automation::ElementDetectionResult()> detected = [] { return detection(); };
    // Null lets the call pass. Unlike the finish errors these are not used up, so a set error is
    // thrown on every call.
    std::exception_ptr ownsError, detectionError, beginError;
    // Consumed in order; a null entry (or none left) lets the finish pass.
    std::vector<std::exception_ptr> finishErrors;
    // Called once for each typed action. It may throw instead of returning, which is how the tests
    // play a host that refuses, times out or loses its response.
    std::function<Answer()> answer = [] { return Answer{}; };
    // There is no default: a test that sends an insert must set this first, since calling an empty
    // std::function throws std::bad_function_call.
    std::function<automation::LiteralInsertResult()> inserted;

    // The arguments of the typed call, as sent.
    std::optional<automation::ClickTarget> clickTarget;
    // The recorded arguments are empty until their call is made and are then overwritten by each
    // later one. A test that runs two actions on one bridge must check the first before it starts
    // the second.
    std::optional<tovik::ClickType> clickType;
    std::optional<automation::ExactWindowClickEvidence> clickEvidence;
    std::optional<bool> allowsValueDelivery;
    std::optional<automation::UIElementValue> value;
    std::optional<std::string> keys;
    std::optional<std::int64_t> hold;
    std::optional<automation::ExactWindowKeyboardTarget> keyboardTarget;
    std::optional<automation::TextSelectionRequest> selection;
    std::optional<automation::ScrollRequest> scroll;
    std::optional<automation::ExactWindowDragRequest> drag;
    std::optional<std::string> elementTarget;
    // Written by the insert, click, value, key and selection calls. Scroll and drag carry the
    // snapshot inside their own request, so for them this keeps its earlier value.
    std::optional<std::string> sentSnapshot;

    // The first question a run asks the host. With owned set to false the run ends here, and
    // "owns" is the whole list of calls.
    bool ownsSnapshot(const std::string&) override {
        calls.push_back("owns");
        if (ownsError)
            std::rethrow_exception(ownsError);
        return owned;
    }
    automation::ElementDetectionResult getDetectionResult(const std::string&) override {
        calls.push_back("detection");
        if (detectionError)
            std::rethrow_exception(detectionError);
        return detected();
    }
    // Hands out the same lease every time, so a later finish can be checked by plain equality.
    // When it throws there is no lease, and the run must not try to finish one.
    automation::SnapshotMutationLease beginSnapshotMutation(const std::string&) override {
        calls.push_back("begin");
        if (beginError)
            std::rethrow_exception(beginError);
        return kLease;
    }
    // The flag tells the host whether the action may have changed the window. It is written into
    // the recorded word, so the expected call lists prove its value as well as the order.
    void finishSnapshotMutation(const automation::SnapshotMutationLease& lease,
                                bool requiresFreshObservation) override {
        EXPECT_EQ(lease, kLease);
        calls.push_back(requiresFreshObservation ? "finish(true)" : "finish(false)");
        if (finishErrors.empty())
            return;
        // The error is copied out before its entry is erased, since erasing destroys the element.
        // With one entry the first finish throws and a second passes, which the case of a finish
        // refused after success needs.
        const std::exception_ptr error = finishErrors.front();
        finishErrors.erase(finishErrors.begin());
        // A null entry uses up one finish without failing it, so a test can let the first pass and
        // fail the next.
        if (error)
            std::rethrow_exception(error);
    }
    // Takes a snapshot but no lease, unlike the begin and finish pair. The text becomes part of
    // the recorded word, so "insert Bye" proves what was sent as well as when.
    automation::LiteralInsertResult literalInsert(const std::string& snapshot,
                                                  const std::string& text) override {
        calls.push_back("insert " + text);
        sentSnapshot = snapshot;
        return inserted();
    }
    // Each typed call works in the same order: note the word, keep the arguments, then ask for the
    // answer. The arguments therefore stay readable even when the answer throws.
    automation::UIAutomationActionResult<>
    clickWithOutcome(const automation::ClickTarget& target, tovik::ClickType type,
                     const std::optional<std::string>& snapshotId,
                     const automation::ExactWindowClickEvidence& evidence, bool allows) override {
        calls.push_back("click");
        clickTarget = target;
        clickType = type;
        clickEvidence = evidence;
        allowsValueDelivery = allows;
        sentSnapshot = snapshotId;
        return plain();
    }
    automation::UIAutomationActionResult<automation::ElementActionResult>
    setValueWithOutcome(const std::string& target, const automation::UIElementValue& newValue,
                        const std::optional<std::string>& snapshotId) override {
        calls.push_back("setValue");
        elementTarget = target;
        value = newValue;
        sentSnapshot = snapshotId;
        return elementResult();
    }
    // The chord arrives as one comma-separated text, modifiers first, such as "shift,cmd,a". The
    // target holds the focused element too, which a key needs and a click does not.
    automation::UIAutomationActionResult<>
    hotkeyWithOutcome(const std::string& chord, std::int64_t holdDuration,
                      const automation::ExactWindowKeyboardTarget& target, const std::string& snapshotId) override {
        calls.push_back("hotkey");
        keys = chord;
        hold = holdDuration;
        keyboardTarget = target;
        sentSnapshot = snapshotId;
        return plain();
    }
    automation::UIAutomationActionResult<automation::ElementActionResult>
    selectText(const std::string& target, const automation::TextSelectionRequest& request,
               const std::optional<std::string>& snapshotId) override {
        calls.push_back("selectText");
        elementTarget = target;
        selection = request;
        sentSnapshot = snapshotId;
        return elementResult();
    }
    // The whole request is kept, so a test compares it in one step and notices a changed default
    // as well as a changed argument.
    automation::UIAutomationActionResult<>
    scrollWithOutcome(const automation::ScrollRequest& request) override {
        calls.push_back("scroll");
        scroll = request;
        return plain();
    }
    automation::UIAutomationActionResult<>
    dragExactWindow(const automation::ExactWindowDragRequest& request) override {
        calls.push_back("drag");
        drag = request;
        return plain();
    }

private:
    // Shared by the calls that return no value of their own, for which std::monostate stands in.
    // An exception from the answer passes straight through to the run under test.
    automation::UIAutomationActionResult<> plain() {
        const Answer given = answer();
        return automation::UIAutomationActionResult<>(std::monostate{}, given.outcome, given.target);
    }
    // Shared by the value and the selection call. Only the selection is filled in; the rest of the
    // element result keeps its defaults.
    automation::UIAutomationActionResult<automation::ElementActionResult> elementResult() {
        const Answer given = answer();
        automation::ElementActionResult result;
        result.textSelection = given.selection;
        return automation::UIAutomationActionResult<automation::ElementActionResult>(result, given.outcome,
                                                                                     given.target);
    }
};

// Requests are decoded from JSON and not built by hand, so the tests also cover how a missing
// member differs from an empty one. Text that does not decode throws in the test itself.
ActionRequest requestOf(const std::string& json) {
    return platform::json::decode<ActionRequest>(json, platform::json::CoderOptions::plain());
}
// `{"op":op, "snapshot":…, rest}`.
ActionRequest requestOf(const std::string& op, const std::string& rest) {
    // The rest is spliced in as it stands, without escaping, so it must already be valid JSON
    // members. For "click" and "element":"save" the result has op, snapshot and element in that
    // order; an empty rest adds no comma.
    return requestOf("{\"op\":\"" + op + "\",\"snapshot\":\"" + kSnapshotId + "\"" +
                     (rest.empty() ? "" : "," + rest) + "}");
}

// Turns the recorded calls into one text, so that a single comparison covers which calls were
// made, how many and in what order. No calls at all give an empty text.
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words)
        text += (text.empty() ? "" : ",") + word;
    return text;
}

const ActionMessage& errorOf(const ActionReply& reply) {
    static const ActionMessage none{"<none>", "<none>", std::nullopt, std::nullopt};
    return reply.data.error ? *reply.data.error : none;
}

// Wrapped in an exception pointer so that a table can hold the error and the bridge can throw it
// later with its type intact. The reply takes both its code and its message from the envelope.
std::exception_ptr envelope(bridge::TovikBridgeErrorCode code, const std::string& message) {
    return std::make_exception_ptr(bridge::TovikBridgeErrorEnvelope(code, message));
}

// Expected when the window itself cannot be established: context, identity or bounds are missing,
// or the window or process number disagrees with the identity. Those replies carry no receipt,
// because there is no proven window to name.
const char* kNoExactTarget = "This observation has no exact-window action target. Inspect the window again.";
// Expected when the host did answer but its answer does not prove the action on this window. The
// outcome is then "unknown" and not "refused", since something may have been dispatched.
const char* kCheckFailed =
    "The action returned without its expected outcome and exact-window receipt. Inspect before retrying.";
// Goes with the errors after dispatch that bring no advice of their own, such as an envelope or a
// failed check. A typed action failure keeps its own hint, even when that is empty.
const char* kHint = "Inspect the target before retrying; the action may already have happened.";

TEST(NativeAction, ThePreflightRefusesBeforeTheLeaseAndSaysWhatItKnows) {
    using Detect = std::function<void(automation::ElementDetectionResult&)>;
    // Narrows a change to the window context. It dereferences the optional without a test, which
    // holds because detection() fills the context in.
    const auto context = [](const std::function<void(automation::WindowContext&)>& change) -> Detect {
        return
            [change](automation::ElementDetectionResult& result) { change(*result.metadata.windowContext); };
    };
    // One row is a request, a way to prepare the bridge and all that the reply must say. An empty
    // message means that the text is not compared; the code and the calls still are.
    struct Case {
        std::string name;
        ActionRequest request;
        std::function<void(ScriptedActionBridge&)> script;
        std::string outcome;
        // False only in the validation row, where no host was asked. Every later row expects the
        // caller to inspect the window again, the completed ones because the click or the typing
        // changed it.
        bool fresh;
        std::string code;
        std::string message;
        // Turns true once the snapshot has named a consistent window. Refusals after that point,
        // such as a disabled element, can still say which window they were about.
        bool receipt;
        std::string calls;
    };
    // Makes a script that alters the stored detection. The change is captured by value at both
    // levels, because the inner function runs long after this lambda has returned.
    const auto detect = [](Detect change) {
        return [change](ScriptedActionBridge& bridge) {
            bridge.detected = [change] {
                auto result = detection();
                change(result);
                return result;
            };
        };
    };
    const auto none = [](ScriptedActionBridge&) {};
    const std::string clickSave = R"("element":"save")";
    // The rows follow the order of the run: the request's own rules, ownership, detection, the
    // window, then element, focus and coordinates, and last the lease. The calls show how far each
    // one came, and only a row whose window passed reaches "begin".
    const std::vector<Case> cases = {
        {"validation", requestOf("click", clickSave + R"(,"modifiers":[])"), none, "refused", false,
         "DESKTOP_ACTION_FAILED", "Only key presses accept modifiers.", false, ""},
        {"not owned", requestOf("click", clickSave), [](ScriptedActionBridge& b) { b.owned = false; },
         "refused", true, "DESKTOP_ACTION_FAILED",
         "This observation no longer belongs to the running desktop. Inspect the window again.", false,
         "owns"},
        {"not a reference", requestOf("click", clickSave),
         [](ScriptedActionBridge& b) {
             // The ownership question itself fails here, so the reply shows the envelope's code
             // and message and not the general text about an observation that no longer belongs to
             // the desktop.
             b.ownsError = envelope(bridge::TovikBridgeErrorCode::invalidRequest,
                                    "Invalid producer-bound snapshot reference");
         },
         "refused", true, "invalidRequest", "Invalid producer-bound snapshot reference", false, "owns"},
        {"detection gone", requestOf("click", clickSave),
         [](ScriptedActionBridge& b) {
             // The snapshot was owned but its detection cannot be fetched. "owns,detection" shows
             // that the run stops before a lease is taken, so there is nothing to hand back.
             b.detectionError = envelope(bridge::TovikBridgeErrorCode::notFound, "gone");
         },
         "refused", true, "notFound", "gone", false, "owns,detection"},
        {"no context", requestOf("click", clickSave),
         detect([](automation::ElementDetectionResult& r) { r.metadata.windowContext.reset(); }), "refused",
         true, "DESKTOP_ACTION_FAILED", kNoExactTarget, false, "owns,detection"},
        {"no identity", requestOf("insert", R"("text":"x")"),
         detect(context([](automation::WindowContext& c) { c.windowMutationIdentity.reset(); })), "refused",
         true, "DESKTOP_ACTION_FAILED", kNoExactTarget, false, "owns,detection"},
        {"no bounds", requestOf("click", clickSave),
         detect(context([](automation::WindowContext& c) { c.windowBounds.reset(); })), "refused", true,
         "DESKTOP_ACTION_FAILED", kNoExactTarget, false, "owns,detection"},
        {"other window id", requestOf("click", clickSave),
         detect(context([](automation::WindowContext& c) { c.windowID = 102; })), "refused", true,
         "DESKTOP_ACTION_FAILED", kNoExactTarget, false, "owns,detection"},
        {"other pid", requestOf("click", clickSave),
         detect(context([](automation::WindowContext& c) { c.applicationProcessId = 4194306; })), "refused",
         true, "DESKTOP_ACTION_FAILED", kNoExactTarget, false, "owns,detection"},
        {"element of other case", requestOf("click", R"("element":"Save")"), none, "refused", true,
         "DESKTOP_ACTION_FAILED", "The element ID is not in this snapshot. Inspect the window again.", true,
         "owns,detection"},
        {"disabled", requestOf("type", R"("element":"off","text":"")"), none, "refused", true,
         "DESKTOP_ACTION_FAILED", "The observed element is disabled.", true, "owns,detection"},
        {"key without focus", requestOf("key", R"("key":"a")"),
         detect(context([](automation::WindowContext& c) { c.focusedElement.reset(); })), "refused", true,
         "DESKTOP_ACTION_FAILED",
         "The snapshot has no exact focused control. Click a control, then inspect the window again.", true,
         "owns,detection"},
        {"insert without focus", requestOf("insert", R"("text":"x")"),
         detect(context([](automation::WindowContext& c) { c.focusedElement.reset(); })), "refused", true,
         "DESKTOP_ACTION_FAILED",
         "The snapshot has no exact focused control. Click a control, then inspect the window again.", true,
         "owns,detection"},
        {"stale captured bounds", requestOf("click", clickSave),
         detect(context([](automation::WindowContext& c) {
             // The captured bounds (0, 0, 5, 5) contradict the observed (100, 80, 800, 600).
             // Identity and process still match, so the refusal carries a receipt.
             c.windowMutationIdentity->capturedBounds = platform::Rect(0, 0, 5, 5);
         })),
         "refused", true, "DESKTOP_ACTION_FAILED", "", true, "owns,detection"},
        {"scroll focus elsewhere", requestOf("scroll", clickSave + R"(,"direction":"down","amount":3)"),
         detect(context([](automation::WindowContext& c) { c.focusedElement->windowID = 102; })), "refused",
         true, "DESKTOP_ACTION_FAILED", "", true, "owns,detection"},
        {"point without pixels", requestOf("click", R"("point":{"x":0.5,"y":0.5})"),
         detect([](automation::ElementDetectionResult& r) { r.screenshotPath.clear(); }), "refused", true,
         "DESKTOP_ACTION_FAILED",
         "This observation has no pixel-backed coordinate authority for its exact window.", true,
         "owns,detection"},
        {"point beyond logical bounds", requestOf("click", R"("point":{"x":0.5,"y":0.5})"),
         detect([](automation::ElementDetectionResult& r) {
             // The logical bounds now run from 90 to 910 across, while the window runs from 100 to
             // 900. The middle of both is 500, so the refusal cannot come from where the point
             // lands: it comes from bounds that no longer match the window.
             automation::CaptureViewport viewport;
             viewport.sourceLogicalBounds = kBounds;
             r.metadata.captureCoordinateContext->viewport = viewport;
             r.metadata.captureCoordinateContext->logicalBounds = platform::Rect(90, 80, 820, 600);
         }),
         "refused", true, "DESKTOP_ACTION_FAILED",
         "This observation has no pixel-backed coordinate authority for its exact window.", true,
         "owns,detection"},
        {"lease refused", requestOf("click", clickSave),
         [](ScriptedActionBridge& b) {
             // The host turns the lease down after all local checks have passed. "begin" is the
             // last call, with neither a click nor a finish after it.
             b.beginError =
                 envelope(bridge::TovikBridgeErrorCode::invalidRequest, "Snapshot already drove a mutation");
         },
         "refused", true, "invalidRequest", "Snapshot already drove a mutation", true,
         "owns,detection,begin"},
        // The receipt cannot pin an exact window without the captured bounds.
        {"drag without captured bounds",
         requestOf("drag", R"("from":{"x":0.25,"y":0.5},"to":{"x":0.75,"y":0.5})"),
         detect(
             context([](automation::WindowContext& c) { c.windowMutationIdentity->capturedBounds.reset(); })),
         "refused", true, "DESKTOP_ACTION_FAILED",
         "Target receipt has incomplete exact-window identity or bounds evidence.", true, "owns,detection"},
        // What passes: an enabled state that is not known, a type without focus, an element
        // click without pixels.
        {"enabled unknown", requestOf("click", R"("element":"unknown")"), none, "completed", true, "<none>",
         "<none>", true, "owns,detection,begin,click,finish(true)"},
        {"type without focus", requestOf("type", R"("element":"save","text":"")"),
         detect(context([](automation::WindowContext& c) { c.focusedElement.reset(); })), "completed", true,
         "<none>", "<none>", true, "owns,detection,begin,setValue,finish(true)"},
        {"element without pixels", requestOf("click", clickSave),
         detect([](automation::ElementDetectionResult& r) { r.screenshotPath.clear(); }), "completed", true,
         "<none>", "<none>", true, "owns,detection,begin,click,finish(true)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bridge for each row, so that calls and scripted errors from one row cannot leak
        // into the next.
        ScriptedActionBridge scripted;
        c.script(scripted);
        const ActionReply reply = performAction(scripted, c.request);
        // Success is true for refusals as well. It says that a proper reply was made; what became
        // of the action is told by the outcome in the data.
        EXPECT_TRUE(reply.success);
        EXPECT_EQ(reply.data.outcome, c.outcome);
        EXPECT_EQ(reply.data.action, std::string(platform::rawValue(c.request.op)));
        EXPECT_EQ(reply.data.snapshot_id, kSnapshotId);
        EXPECT_EQ(reply.data.requires_fresh_observation, c.fresh);
        EXPECT_EQ(errorOf(reply).code, c.code);
        if (!c.message.empty()) {
            EXPECT_EQ(errorOf(reply).message, c.message);
        }
        // A preflight refusal gives no hint: nothing was dispatched, so there is no warning that
        // the action may already have happened.
        EXPECT_EQ(errorOf(reply).hint, std::nullopt);
        EXPECT_EQ(reply.target_receipt.has_value(), c.receipt);
        // The refusal was decided on this side, before any typed call, so there is no outcome from
        // the host to report.
        if (c.outcome == "refused") {
            EXPECT_EQ(reply.data.native_outcome, std::nullopt);
        }
        EXPECT_EQ(joined(scripted.calls), c.calls);
    }
}

TEST(NativeAction, TheReceiptNamesTheSnapshotsWindowWithItsStartIdentityInDecimal) {
    ScriptedActionBridge scripted;
    // The encoded document is examined here and not the reply object, because the rule is about
    // what a reader of the JSON receives.
    const std::string document =
        encodeReply(performAction(scripted, requestOf("click", R"("element":"save")")));
    const auto parsed = platform::json::parse(document);
    // 9007199254740993 is 2^53 + 1, and a reader that holds numbers as doubles would get
    // 9007199254740992. The quoted decimal text keeps the last digit. Comparing the whole object
    // also fails on an additional numeric member.
    expectJsonEquals(
        platform::json::encode(*parsed.find("target_receipt"), platform::json::CoderOptions::plain()),
        R"({"pid":4194305,"window_id":101,"process_start_identity_decimal":"9007199254740993"})");
    const auto& data = *parsed.find("data");
    EXPECT_EQ(*data.find("outcome")->asString(), "completed");
    EXPECT_EQ(*data.find("native_outcome")->find("state")->asString(), "confirmed_change");
    // Parts that do not apply are left out of the document and not written as null: a lookup that
    // finds nothing gives a null pointer.
    EXPECT_EQ(data.find("error"), nullptr);
    EXPECT_EQ(data.find("selection"), nullptr);
    EXPECT_EQ(data.find("clipboard_changed"), nullptr);
}

TEST(NativeAction, AClickWithModifiersIsRefusedWithoutReceiptOrOutcome) {
    ScriptedActionBridge scripted;
    // Even an empty list of modifiers breaks the rule for a click. What counts is that the member
    // is present, not how many entries it has.
    const ActionRequest request = requestOf("click", R"("element":"save","modifiers":[])");
    // The full expected document. A missing receipt or native outcome has to be absent altogether,
    // and no fresh observation is asked for because the window was not touched.
    const std::string refused =
        R"({"success":true,"data":{"outcome":"refused","action":"click","snapshot_id":")" + kSnapshotId +
        R"(","requires_fresh_observation":false,"error":{"code":"DESKTOP_ACTION_FAILED","message":"Only key presses accept modifiers."}}})";
    expectJsonEquals(encodeReply(performAction(scripted, request)), refused);
    // The refusal comes before the ownership question, so the snapshot stays as it was and the
    // corrected request can still use it.
    EXPECT_TRUE(scripted.calls.empty());
    // The same reply, made before any host is reached.
    const auto beforeHost = actionRequestRefusal(request);
    // An ASSERT and not an EXPECT, since the optional is dereferenced right after it.
    ASSERT_TRUE(beforeHost.has_value());
    expectJsonEquals(encodeReply(*beforeHost), refused);
}

TEST(NativeAction, OnlyARequestThatBreaksItsOwnRulesIsRefusedBeforeTheHost) {
    // An empty result means only that the request keeps its own rules. Whether the element exists
    // or is enabled is decided later, from the snapshot.
    EXPECT_FALSE(actionRequestRefusal(requestOf("click", R"("element":"save")")).has_value());
    EXPECT_FALSE(actionRequestRefusal(requestOf("key", R"("key":"a","modifiers":["command"])")).has_value());
    // The same modifier twice makes a chord that cannot be parsed. That can be told from the
    // request alone, so it is refused here with no bridge in play.
    const auto chord = actionRequestRefusal(requestOf("key", R"("key":"a","modifiers":["command","command"])"));
    ASSERT_TRUE(chord.has_value());
    EXPECT_EQ(chord->data.outcome, "refused");
    EXPECT_EQ(chord->data.requires_fresh_observation, false);
}

TEST(NativeAction, EachOperationSendsItsArgumentsFromTheRequestAndTheSnapshot) {
    {
        // Each group uses its own bridge, so that an argument left over from another operation
        // cannot satisfy a check.
        ScriptedActionBridge scripted;
        (void)performAction(scripted, requestOf("click", R"("element":"save")"));
        EXPECT_EQ(scripted.clickTarget, automation::ClickTarget::elementId("save"));
        EXPECT_EQ(scripted.clickType, tovik::ClickType::single);
        ASSERT_TRUE(scripted.clickEvidence);
        // The evidence is the identity and bounds stored with the snapshot, so the host can
        // compare them with the live window before it acts.
        EXPECT_EQ(scripted.clickEvidence->identity, kIdentity);
        EXPECT_EQ(scripted.clickEvidence->bounds, kBounds);
        EXPECT_EQ(scripted.allowsValueDelivery, true);
        EXPECT_EQ(scripted.sentSnapshot, kSnapshotId);
    }
    {
        // The point is a fraction of the captured window: (100 + 800 × 0.25, 80 + 600 × 0.5).
        ScriptedActionBridge scripted;
        (void)performAction(scripted, requestOf("click", R"("point":{"x":0.25,"y":0.5},"kind":"double")"));
        EXPECT_EQ(scripted.clickTarget, automation::ClickTarget::coordinates(platform::Point{300, 380}));
        // The request's "double" maps to its own click type. The first click gave no kind and was
        // sent as a single one.
        EXPECT_EQ(scripted.clickType, tovik::ClickType::double_);
        // The top-left edge is inside.
        (void)performAction(scripted, requestOf("click", R"("point":{"x":0,"y":0})"));
        EXPECT_EQ(scripted.clickTarget, automation::ClickTarget::coordinates(platform::Point{100, 80}));
    }
    {
        ScriptedActionBridge scripted;
        (void)performAction(scripted, requestOf("type", R"("element":"save","text":"")"));
        EXPECT_EQ(scripted.elementTarget, "save");
        // Empty text is sent as an empty string value and not treated as missing, so typing
        // nothing into an element is still an action.
        EXPECT_EQ(scripted.value, automation::UIElementValue::string(""));
    }
    {
        ScriptedActionBridge scripted;
        (void)performAction(scripted, requestOf("key", R"("key":"a","modifiers":["shift","command"])"));
        // The modifiers stay in the order of the request and the key comes last. "command" is
        // written "cmd" in the chord; sorting the modifiers would put "cmd" before "shift" and
        // fail here.
        EXPECT_EQ(scripted.keys, "shift,cmd,a");
        EXPECT_EQ(scripted.hold, 0);
        // A key press has no element in its request, so the snapshot's focused element is what
        // ties it to one control.
        EXPECT_EQ(scripted.keyboardTarget,
                  (automation::ExactWindowKeyboardTarget{kIdentity, kBounds, kFocused}));
        // The key names the snapshot whose focused element it is aimed at.
        EXPECT_EQ(scripted.sentSnapshot, kSnapshotId);
        (void)performAction(scripted, requestOf("key", R"("key":"delete","modifiers":["option"])"));
        // The request's "delete" erases forward and therefore becomes "forwarddelete", and
        // "option" is written "alt".
        EXPECT_EQ(scripted.keys, "alt,forwarddelete");
        (void)performAction(scripted, requestOf("key", R"("key":"backspace")"));
        // The names cross over: the request's "backspace" is the chord's "delete". Passing the
        // request's word through unchanged would erase in the wrong direction for a "delete"
        // request.
        EXPECT_EQ(scripted.keys, "delete");
    }
    {
        ScriptedActionBridge scripted;
        (void)performAction(scripted, requestOf("select", R"("element":"save","text":"world","prefix":"")"));
        // The empty prefix arrives as a present but empty string, while the member that the
        // request leaves out stays nullopt. A request that names no selection kind selects the
        // text itself.
        EXPECT_EQ(scripted.selection,
                  (automation::TextSelectionRequest{"world", std::string(), std::nullopt,
                                                    automation::TextSelectionType::text}));
        (void)performAction(
            scripted, requestOf("select", R"("element":"save","text":"world","selection":"cursor_after")"));
        // "cursor_after" changes only the kind of selection asked for; the text to find is given
        // in the same way.
        EXPECT_EQ(scripted.selection->selectionType, automation::TextSelectionType::cursorAfter);
    }
    {
        ScriptedActionBridge scripted;
        (void)performAction(
            scripted, requestOf("scroll", R"("point":{"x":0.5,"y":0.5},"direction":"down","amount":3)"));
        // Scroll and drag send the focused element inside their window target, whereas the
        // evidence for a click holds only identity and bounds.
        const automation::UIAutomationTarget::ExactWindow withFocus(kIdentity, kBounds, kFocused);
        // The middle of the picture maps to (100 + 800 × 0.5, 80 + 600 × 0.5) = (500, 380). With a
        // point given, the element stays empty.
        EXPECT_EQ(scripted.scroll, (automation::ScrollRequest(tovik::ScrollDirection::down, 3, std::nullopt,
                                                              platform::Point{500, 380}, false, 0,
                                                              kSnapshotId, withFocus, false)));
        (void)performAction(scripted,
                            requestOf("scroll", R"("element":"save","direction":"up","amount":20)"));
        // The other way round: the element is sent by its ID and no point is made up for it.
        EXPECT_EQ(scripted.scroll,
                  (automation::ScrollRequest(tovik::ScrollDirection::up, 20, std::string("save"),
                                             std::nullopt, false, 0, kSnapshotId, withFocus, false)));
    }
    {
        ScriptedActionBridge scripted;
        (void)performAction(scripted,
                            requestOf("drag", R"("from":{"x":0.25,"y":0.5},"to":{"x":0.75,"y":0.5})"));
        // Both ends are mapped in the same way: 100 + 800 × 0.25 = 300 and 100 + 800 × 0.75 = 700,
        // each at 80 + 600 × 0.5 = 380. A request without a button or duration gets the values 500
        // and 20 and the left button.
        EXPECT_EQ(scripted.drag,
                  (automation::ExactWindowDragRequest{
                      kSnapshotId, automation::UIAutomationTarget::ExactWindow(kIdentity, kBounds, kFocused),
                      platform::Point{300, 380}, platform::Point{700, 380}, 500, 20,
                      automation::ExactWindowHeldPointerButton::left}));
        (void)performAction(
            scripted,
            requestOf(
                "drag",
                R"("from":{"x":0.25,"y":0.5},"to":{"x":0.75,"y":0.5},"button":"right","duration_ms":300)"));
        EXPECT_EQ(scripted.drag->button, automation::ExactWindowHeldPointerButton::right);
        // A duration in the request replaces the default and passes through unchanged.
        EXPECT_EQ(scripted.drag->durationMilliseconds, 300);
    }
}

TEST(NativeAction, AMappedPointOnTheFarEdgeOfTheWindowIsOutside) {
    // Far from the origin the last fraction below 1 rounds onto the right edge.
    const platform::Rect far(1000000, 80, 3, 600);
    // The identity has to capture the same far bounds. With the old ones the preflight would
    // refuse the snapshot as stale and would not get as far as the point.
    const automation::WindowMutationIdentity identity{101, 4194305, kStart, far, false};
    ScriptedActionBridge scripted;
    scripted.detected = [&] {
        auto result = detection();
        result.metadata.windowContext->windowBounds = far;
        result.metadata.windowContext->windowMutationIdentity = identity;
        // The focused element lies near the origin and has no place in the far window. A click
        // needs no focus, so removing it leaves the position as the one ground for refusal.
        result.metadata.windowContext->focusedElement.reset();
        result.metadata.captureCoordinateContext->logicalBounds = far;
        return result;
    };
    // Checks the premise before the behavior. Near one million, neighboring doubles are about
    // 0.0000000001 apart, far more than the 0.0000000000000003 missing from 3, so the sum becomes
    // exactly 1000003. That is the right edge, which counts as outside although the fraction is
    // below 1.
    ASSERT_GE(1000000 + 3 * 0.9999999999999999, 1000003.0);
    const ActionReply reply =
        performAction(scripted, requestOf("click", R"("point":{"x":0.9999999999999999,"y":0.5})"));
    EXPECT_EQ(errorOf(reply).message, "The screenshot point is outside its exact captured window.");
    // The point is mapped and judged before the lease is taken, so this refusal costs the snapshot
    // nothing.
    EXPECT_EQ(joined(scripted.calls), "owns,detection");
}

TEST(NativeAction, TheResultCheckAndTheLeaseFollowWhatCameBack) {
    // Keeps the typed failure behind an exception pointer, so that one value can serve as an
    // answer's error in some rows and as a finish error in others.
    const auto failure = [](tovik::DesktopActionFailure value) {
        return std::make_exception_ptr(std::move(value));
    };
    // A refusal from the host before it dispatched anything. The lease is finished with false, as
    // the action changed nothing, yet the reply asks for a new observation because the target
    // itself is gone.
    const auto unavailable = tovik::DesktopActionFailure::preDispatchRefusal(
        Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable, "Window is gone", "Inspect again.",
        std::nullopt, tovik::StandardErrorCode::windowNotFound);
    // The opposite case: nobody can tell whether the action took place. The lease is finished with
    // true, and the word is "unknown".
    const auto lost = tovik::DesktopActionFailure::indeterminate(
        Outcome::Route::bridge, std::nullopt, Outcome::IndeterminateEvidence::responseLost, std::nullopt,
        "Response lost", std::nullopt, std::nullopt);
    // A normal return whose effect is not proven. It gives "unknown" without an error, since the
    // answer itself was in order.
    const Outcome stillRunning = Outcome::dispatchedUnverified(
        Outcome::Route::bridge,
        {Outcome::Delivery::Mechanism::accessibilityAction, Outcome::Delivery::Mode::background},
        Outcome::DispatchedUnverifiedEvidence::operationStillRunning, std::nullopt);
    // Differs from the snapshot's identity only in being minimized. An action may well change
    // that, so the result check has to accept it.
    auto minimized = kIdentity;
    minimized.isMinimized = true;
    // Without captured bounds the preflight has nothing to compare the observed ones with. That
    // lets a row pass the preflight and meet the result check with bounds that differ.
    auto uncaptured = kIdentity;
    uncaptured.capturedBounds.reset();
    struct Case {
        std::string name;
        std::function<Answer()> answer;
        // Used up one for each finish, in order. An empty list means that each finish in the row
        // succeeds.
        std::vector<std::exception_ptr> finishErrors;
        std::string outcome;
        bool fresh;
        std::string message;
        std::optional<std::string> hint;
        // Whether the host's own outcome is kept in the reply. It is kept even when the check
        // fails or the finish throws, so the caller does not lose what is known; it is missing
        // only where the host supplied none.
        bool nativeOutcome;
        // Holds only what follows the lease. A plain "click" means that the lease was not
        // finished, as happens when the check fails or the host answers with an envelope.
        std::string calls;
    };
    // Errors from the finish are handled by kind. An envelope ends the run as "unknown", a typed
    // refusal leads to a second finish with false, and an error while cleaning up after a lost
    // response is dropped in favor of the first one.
    const std::vector<Case> cases = {
        {"confirmed change",
         [] { return Answer{}; },
         {},
         "completed",
         true,
         "<none>",
         std::nullopt,
         true,
         "click,finish(true)"},
        {"confirmed no change",
         [] { return answerOf(Outcome::confirmedNoChange(Outcome::Route::bridge)); },
         {},
         "completed",
         false,
         "<none>",
         std::nullopt,
         true,
         "click,finish(false)"},
        {"still running",
         [&] { return answerOf(stillRunning); },
         {},
         "unknown",
         true,
         "<none>",
         std::nullopt,
         true,
         "click,finish(true)"},
        {"minimized and focus moved",
         [&] { return answerOf(confirmedChange(), exactWindow(minimized, kBounds, kFocused)); },
         {},
         "completed",
         true,
         "<none>",
         std::nullopt,
         true,
         "click,finish(true)"},
        {"no outcome",
         [] { return answerOf(std::nullopt); },
         {},
         "unknown",
         true,
         kCheckFailed,
         kHint,
         false,
         "click"},
        {"process target",
         [] {
             // The process number and its start are right, but a process may own several windows.
             // Such an answer does not prove which one was acted on, so it fails the check.
             return answerOf(confirmedChange(), automation::DesktopTargetIdentity(
                                                    automation::ApplicationProcessIdentity{4194305, kStart}));
         },
         {},
         "unknown",
         true,
         kCheckFailed,
         kHint,
         true,
         "click"},
        {"bounds moved",
         [&] {
             // Only the height differs, 601 against 600. A single unit is enough to fail, as the
             // check allows no tolerance.
             return answerOf(confirmedChange(), exactWindow(uncaptured, platform::Rect(100, 80, 800, 601)));
         },
         {},
         "unknown",
         true,
         kCheckFailed,
         kHint,
         true,
         "click"},
        {"captured bounds where none were",
         [&] { return answerOf(confirmedChange(), exactWindow(kIdentity)); },
         {},
         "unknown",
         true,
         kCheckFailed,
         kHint,
         true,
         "click"},
        {"refused for a gone target",
         [&]() -> Answer { std::rethrow_exception(failure(unavailable)); },
         {},
         "refused",
         true,
         "Window is gone",
         std::string("Inspect again."),
         true,
         "click,finish(false)"},
        {"response lost",
         [&]() -> Answer { std::rethrow_exception(failure(lost)); },
         {},
         "unknown",
         true,
         "Response lost",
         std::nullopt,
         true,
         "click,finish(true)"},
        {"response lost and the finish fails",
         [&]() -> Answer { std::rethrow_exception(failure(lost)); },
         {envelope(bridge::TovikBridgeErrorCode::timeout, "finish timed out")},
         "unknown",
         true,
         "Response lost",
         std::nullopt,
         true,
         "click,finish(true)"},
        {"host envelope",
         []() -> Answer { std::rethrow_exception(envelope(bridge::TovikBridgeErrorCode::timeout, "late")); },
         {},
         "unknown",
         true,
         "late",
         kHint,
         false,
         "click"},
        {"finish fails after success",
         [] { return Answer{}; },
         {envelope(bridge::TovikBridgeErrorCode::serverBusy, "busy")},
         "unknown",
         true,
         "busy",
         kHint,
         true,
         "click,finish(true)"},
        {"finish refused after success",
         [] { return Answer{}; },
         {failure(unavailable)},
         "refused",
         true,
         "Window is gone",
         std::string("Inspect again."),
         true,
         "click,finish(true),finish(false)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedActionBridge scripted;
        scripted.answer = c.answer;
        scripted.finishErrors = c.finishErrors;
        // Bounds that moved without a captured identity to refuse them are for the check alone.
        if (c.name == "captured bounds where none were" || c.name == "bounds moved")
            scripted.detected = [&] {
                auto result = detection();
                // The snapshot has no captured bounds here. An answer that brings them fails
                // although its numbers equal the observed ones, because the identities must agree
                // on whether bounds were captured.
                result.metadata.windowContext->windowMutationIdentity = uncaptured;
                return result;
            };
        const ActionReply reply = performAction(scripted, requestOf("click", R"("element":"save")"));
        EXPECT_EQ(reply.data.outcome, c.outcome);
        EXPECT_EQ(reply.data.requires_fresh_observation, c.fresh);
        EXPECT_EQ(errorOf(reply).message, c.message);
        EXPECT_EQ(errorOf(reply).hint, c.hint);
        EXPECT_EQ(reply.data.native_outcome.has_value(), c.nativeOutcome);
        // Every row passed the preflight, so the window is known and is named in the reply even
        // when the outcome is not.
        EXPECT_TRUE(reply.target_receipt.has_value());
        // Skips "owns,detection,begin". This relies on the run having passed the preflight: with
        // fewer than three calls the iterator would start beyond the end of the list.
        std::vector<std::string> afterLease(scripted.calls.begin() + 3, scripted.calls.end());
        EXPECT_EQ(joined(afterLease), c.calls);
    }
}

// The returned window must be the snapshot's at its observed bounds, all four numbers: the
// same area drawn from its other edge fails the check, whether in the receipt's bounds or in its
// identity's captured bounds.
TEST(NativeAction, TheResultCheckHoldsTheWindowToItsBoundsAsObserved) {
    // Each pair holds the bounds the snapshot recorded and the bounds the host presents, with a
    // flag for whether they are equal in all numbers. The flag alone decides which result is
    // expected.
    for (const platform::testing::BoundsPair& pair :
         platform::testing::finiteBoundsPairs(platform::Rect(0, 80, 800, 600))) {
        auto observed = kIdentity;
        // Identity and observed bounds are given the same recorded values, so the preflight passes
        // and a difference can be found only by the check after the click.
        observed.capturedBounds = pair.recorded;
        auto presentedIdentity = observed;
        presentedIdentity.capturedBounds = pair.presented;
        // The snapshot's window at the recorded bounds; the host answers with the presented ones,
        // once as the receipt's bounds and once as its identity's captured bounds.
        const std::vector<std::pair<std::string, Answer>> answers = {
            {"receipt bounds", answerOf(confirmedChange(), exactWindow(observed, pair.presented))},
            {"captured bounds", answerOf(confirmedChange(), exactWindow(presentedIdentity, pair.recorded))},
        };
        // Only one of the two places is wrong at a time, so a check that looked at the receipt's
        // bounds alone, or at the captured ones alone, would fail half of these runs.
        for (const auto& [where, answer] : answers) {
            SCOPED_TRACE(pair.name + " in the " + where);
            ScriptedActionBridge scripted;
            scripted.detected = [&] {
                auto result = detection();
                result.metadata.windowContext->windowBounds = pair.recorded;
                result.metadata.windowContext->windowMutationIdentity = observed;
                // The window, its identity and the coordinate context move together, so that the
                // snapshot stays consistent with itself.
                result.metadata.captureCoordinateContext->logicalBounds = pair.recorded;
                return result;
            };
            scripted.answer = [&] { return answer; };
            const ActionReply reply = performAction(scripted, requestOf("click", R"("element":"save")"));
            EXPECT_EQ(reply.data.outcome, pair.exactlyEqual ? "completed" : "unknown");
            EXPECT_EQ(errorOf(reply).message, pair.exactlyEqual ? std::string("<none>") : kCheckFailed);
            // A passed check finishes the lease. A failed one leaves "click" as the last call,
            // because the run cannot say whether the window changed.
            EXPECT_EQ(joined(std::vector<std::string>(scripted.calls.begin() + 3, scripted.calls.end())),
                      pair.exactlyEqual ? "click,finish(true)" : "click");
        }
    }
}

TEST(NativeAction, FailureCodesComeFromTheFailureOrTheEnvelope) {
    ScriptedActionBridge scripted;
    // This failure brings no standard code, so the reply falls back to the general one.
    scripted.answer = []() -> Answer {
        throw tovik::DesktopActionFailure::preDispatchRefusal(
            Outcome::Route::bridge, Outcome::RefusalReason::permissionDenied, "No access", std::nullopt,
            std::nullopt, std::nullopt);
    };
    const ActionReply refused = performAction(scripted, requestOf("click", R"("element":"save")"));
    EXPECT_EQ(errorOf(refused).code, "DESKTOP_ACTION_FAILED");
    // A missing permission says nothing against the snapshot, so it can be used again. A target
    // that is unavailable asks for a new observation instead, although both are refusals before
    // dispatch.
    EXPECT_FALSE(refused.data.requires_fresh_observation);
    EXPECT_EQ(errorOf(refused).hint, std::nullopt);

    // The same bridge is used again with another answer. Here the failure names a standard code,
    // and that code takes the place of the general one.
    scripted.answer = []() -> Answer {
        throw tovik::DesktopActionFailure::preDispatchRefusal(
            Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable, "Gone", std::nullopt,
            std::nullopt, tovik::StandardErrorCode::windowNotFound);
    };
    EXPECT_EQ(errorOf(performAction(scripted, requestOf("click", R"("element":"save")"))).code,
              "WINDOW_NOT_FOUND");
    // An envelope keeps its own spelling, so the code is "timeout" and not a word in capitals like
    // the standard codes.
    scripted.answer = []() -> Answer {
        throw bridge::TovikBridgeErrorEnvelope(bridge::TovikBridgeErrorCode::timeout, "t");
    };
    EXPECT_EQ(errorOf(performAction(scripted, requestOf("click", R"("element":"save")"))).code, "timeout");
}

TEST(NativeAction, ASelectionIsKeptWhenItsLeaseCannotBeHandedBack) {
    // The factory returns an optional, which is dereferenced at once, so the numbers given must
    // form a valid range. Location 6 with length 5 is, for example, "world" in "hello world".
    const auto range = [](std::int64_t location, std::int64_t length) {
        return *automation::TextSelectionRange::make(location, length);
    };
    const auto selected =
        automation::TextSelectionResult::make(range(6, 5), automation::TextSelectionType::text);
    ASSERT_TRUE(selected);
    ScriptedActionBridge scripted;
    scripted.answer = [&] { return answerOf(confirmedChange(), exactWindow(), selected); };
    const ActionReply completed =
        performAction(scripted, requestOf("select", R"("element":"save","text":"world")"));
    EXPECT_EQ(completed.data.outcome, "completed");
    EXPECT_EQ(completed.data.selection, selected);

    // The first run has finished without an error, so this entry meets the finish of the second
    // run. It is used up there and does not reach the third.
    scripted.finishErrors = {envelope(bridge::TovikBridgeErrorCode::serverBusy, "busy")};
    const ActionReply unfinished =
        performAction(scripted, requestOf("select", R"("element":"save","text":"world")"));
    EXPECT_EQ(unfinished.data.outcome, "unknown");
    // The text was selected before the finish failed. Dropping the range would hide an effect that
    // the host has already reported.
    EXPECT_EQ(unfinished.data.selection, selected);
    EXPECT_EQ(unfinished.data.native_outcome, confirmedChange());
    EXPECT_EQ(errorOf(unfinished).hint, kHint);
    EXPECT_TRUE(unfinished.data.requires_fresh_observation);

    // A failed check keeps what the answer brought too.
    auto uncaptured = kIdentity;
    // Removing the captured bounds lets the snapshot through the preflight, so that the differing
    // height, 599 against 600, is found by the result check.
    uncaptured.capturedBounds.reset();
    scripted.detected = [&] {
        auto result = detection();
        result.metadata.windowContext->windowMutationIdentity = uncaptured;
        return result;
    };
    scripted.answer = [&] {
        return answerOf(confirmedChange(), exactWindow(uncaptured, platform::Rect(100, 80, 800, 599)),
                        selected);
    };
    const ActionReply unchecked =
        performAction(scripted, requestOf("select", R"("element":"save","text":"world")"));
    // Even with the check failed, the range is passed on beside the error, so the caller can
    // compare it with what the next inspection shows.
    EXPECT_EQ(errorOf(unchecked).message, kCheckFailed);
    EXPECT_EQ(unchecked.data.selection, selected);
}

// An insert is a paste through the clipboard with the window in front, unlike the background
// accessibility action of the other answers.
const Outcome::Delivery kPasted{Outcome::Delivery::Mechanism::clipboardTransaction,
                                Outcome::Delivery::Mode::foreground};

// Builds a host's insert result around the receipt, the part that most cases vary. The defaults
// describe a paste that was confirmed and a clipboard that was put back.
automation::LiteralInsertResult
insertedInto(std::optional<automation::LiteralInsertReceipt> receipt,
             std::optional<automation::LiteralInsertError> error = std::nullopt,
             std::optional<Outcome> outcome = Outcome::confirmedChange(Outcome::Route::local, kPasted,
                                                                      Outcome::DispatchUnitCount::make(1)),
             std::string word = "completed") {
    // The arguments go by position. The three words are the clipboard's cleanup, its ownership and
    // the consumption, and the tests read them back under those names, so swapping two would still
    // compile but fail there.
    return automation::LiteralInsertResult(std::move(word), std::move(outcome), std::move(receipt), true, "restored",
                                           "released", "observed", true, std::move(error));
}

TEST(NativeAction, ALiteralInsertTakesNoLeaseAndIsBelievedOnlyWithTheWindowsReceipt) {
    {
        // The host that does not serve literal inserts yet refuses before dispatching anything.
        ScriptedActionBridge scripted;
        // Thrown from inside the insert call, so the call is recorded although nothing was pasted.
        scripted.inserted = []() -> automation::LiteralInsertResult {
            throw tovik::DesktopActionFailure::preDispatchRefusal(
                Outcome::Route::bridge, Outcome::RefusalReason::operationUnsupported,
                "Operation literalInsert is not supported by this host",
                "Use a host that supports this operation.", std::nullopt, std::nullopt);
        };
        const ActionReply reply = performAction(scripted, requestOf("insert", R"("text":"Bye")"));
        EXPECT_EQ(reply.data.outcome, "refused");
        // An operation that the host does not support leaves the window as it was, so the snapshot
        // remains good for another action.
        EXPECT_FALSE(reply.data.requires_fresh_observation);
        EXPECT_EQ(errorOf(reply).message, "Operation literalInsert is not supported by this host");
        EXPECT_EQ(errorOf(reply).hint, "Use a host that supports this operation.");
        // Neither "begin" nor "finish" appears: the same ownership and detection steps as
        // elsewhere, then the insert directly.
        EXPECT_EQ(joined(scripted.calls), "owns,detection,insert Bye");
        EXPECT_TRUE(reply.target_receipt.has_value());
    }
    {
        ScriptedActionBridge scripted;
        scripted.inserted = [] {
            // The receipt names the right process, window and start, so the host's account is
            // believed, including the error it reports about the clipboard.
            return insertedInto(
                automation::LiteralInsertReceipt(4194305, 101, std::to_string(kStart)),
                automation::LiteralInsertError("CLIPBOARD_RESTORE_FAILED", "Kept", std::nullopt, "why"));
        };
        const ActionReply reply = performAction(scripted, requestOf("insert", R"("text":"Bye")"));
        EXPECT_EQ(reply.data.outcome, "completed");
        EXPECT_TRUE(reply.data.requires_fresh_observation);
        // A completed insert can carry an error. The text went in but the clipboard was not
        // restored, and the reply tells both without lowering the outcome.
        EXPECT_EQ(reply.data.error, (ActionMessage{"CLIPBOARD_RESTORE_FAILED", "Kept", std::nullopt, "why"}));
        EXPECT_EQ(reply.data.clipboard_cleanup, "restored");
        EXPECT_EQ(reply.data.consumption, "observed");
        EXPECT_EQ(joined(scripted.calls), "owns,detection,insert Bye");
    }
    // No receipt, one with a leading zero in the start, and one for window 102.
    // "09007199254740993" has the same numeric value but is not the same text, so the start is
    // compared as written.
    for (const auto& receipt :
         {std::optional<automation::LiteralInsertReceipt>(),
          std::optional(automation::LiteralInsertReceipt(4194305, 101, "0" + std::to_string(kStart))),
          std::optional(automation::LiteralInsertReceipt(4194305, 102, std::to_string(kStart)))}) {
        ScriptedActionBridge scripted;
        scripted.inserted = [&] {
            // The host's own error is replaced by the one about the receipt, because an unproven
            // window matters more than what the host says about it.
            return insertedInto(receipt, automation::LiteralInsertError("HOST", "host's own"));
        };
        const ActionReply reply = performAction(scripted, requestOf("insert", R"("text":"Bye")"));
        EXPECT_EQ(reply.data.outcome, "unknown");
        EXPECT_EQ(
            errorOf(reply).message,
            "Literal insertion returned without its expected exact-window receipt. Inspect before retrying.");
        EXPECT_EQ(errorOf(reply).code, "DESKTOP_ACTION_FAILED");
        EXPECT_EQ(errorOf(reply).hint, kHint);
        // The outcome and the clipboard facts are kept although the window is not proven. The
        // caller needs them to know that the clipboard was changed.
        EXPECT_TRUE(reply.data.native_outcome.has_value());
        EXPECT_EQ(reply.data.clipboard_changed, true);
        EXPECT_EQ(reply.data.clipboard_ownership, "released");
        EXPECT_EQ(joined(scripted.calls), "owns,detection,insert Bye");
    }
}

// An insert's word is what its native outcome says, whatever word the host put beside it: only
// a confirmed change (or one found already made) is "completed", a refusal "refused", and every
// state that leaves the paste unproven "unknown", as for every other action. The host's word is
// the opposite of the right one in each row, so a copied word fails every row.
TEST(NativeAction, AnInsertsWordFollowsItsNativeOutcome) {
    const auto one = Outcome::DispatchUnitCount::make(1);
    struct Row {
        std::string name;
        // Empty for a host that gives no native outcome. Such an insert counts as "unknown" even
        // with a correct receipt.
        std::optional<Outcome> native;
        std::string hostWord;
        std::string word;
    };
    // The two confirmed states are the only ones that give "completed". A refusal gives "refused",
    // and the rest, from accepted delivery to a partial paste, give "unknown".
    const std::vector<Row> rows{
        {"confirmed change", Outcome::confirmedChange(Outcome::Route::local, kPasted, one), "unknown", "completed"},
        {"confirmed no change", Outcome::confirmedNoChange(Outcome::Route::local), "unknown", "completed"},
        {"dispatched unverified",
         Outcome::dispatchedUnverified(Outcome::Route::local, kPasted,
                                       Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, one),
         "completed", "unknown"},
        {"suspected no-op", Outcome::suspectedNoop(Outcome::Route::local, kPasted, one), "completed", "unknown"},
        {"partial", Outcome::partial(Outcome::Route::local, kPasted, one), "completed", "unknown"},
        {"indeterminate",
         Outcome::indeterminate(Outcome::Route::local, kPasted, Outcome::IndeterminateEvidence::completionUnknown,
                                one),
         "completed", "unknown"},
        {"refused", Outcome::refused(Outcome::Route::local, Outcome::RefusalReason::targetUnavailable), "completed",
         "refused"},
        {"no native outcome", std::nullopt, "completed", "unknown"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedActionBridge scripted;
        scripted.inserted = [&] {
            // The receipt is right in every row, so the receipt check cannot be the cause of an
            // "unknown"; only the native outcome can.
            return insertedInto(automation::LiteralInsertReceipt(4194305, 101, std::to_string(kStart)),
                                std::nullopt, row.native, row.hostWord);
        };
        const ActionReply reply = performAction(scripted, requestOf("insert", R"("text":"Bye")"));
        EXPECT_EQ(reply.data.outcome, row.word);
        // The native outcome itself is passed on unchanged, so the caller can still tell a partial
        // paste from a suspected no-op, which share one word.
        EXPECT_EQ(reply.data.native_outcome, row.native);
        EXPECT_EQ(joined(scripted.calls), "owns,detection,insert Bye");
    }
}

TEST(NativeAction, AnOversizedRequestEscapesAsTheGenericFailure) {
    platform::testing::TempDir directory;
    const std::string path = directory.path("big.json");
    // 65537 is 64 × 1024 + 1, one byte over the limit. The stream is a temporary that is destroyed
    // at the end of the statement, so the file is written out and closed before it is opened for
    // reading.
    std::ofstream(path, std::ios::binary) << std::string(65537, ' ');
    const platform::fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // Spaces alone are not a JSON document either, so the expected message also proves that the
    // size is judged before the text is parsed.
    try {
        (void)readAction(fd.get());
        // Without this the test would pass silently if the request were accepted.
        ADD_FAILURE() << "accepted";
    } catch (const ActionError&) {
        // Unlike a refusal, this has success false and no data, since no request was read that a
        // reply could refer to. The document is made inside the handler because
        // std::current_exception gives null once the exception is no longer being handled.
        EXPECT_EQ(
            failureDocument(std::current_exception()),
            R"({"success":false,"error":{"code":"DESKTOP_ERROR","message":"The desktop action request exceeds 64 KiB."}})");
    }
}

} // namespace native_action_tests
} // namespace zef::client
