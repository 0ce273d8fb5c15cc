/*
 * Checks how the bridge server backs up what it claims about a window mutation or a desktop
 * observation. In the first group a request goes with an outcome into windowMutationResponse,
 * which reads the window back through a fake window service and either answers with a response or
 * throws a DesktopActionFailure. The second group calls static checks of the server directly and
 * builds no server. Both bind usesAttestedOperationResultSemantics around calls whose strictness
 * depends on it. Tests set the window list and the work area first, because the server fetches
 * them through callbacks while it answers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerObservationTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {
namespace {

using namespace automation;
using Request = TovikBridgeRequest;
using Response = TovikBridgeResponse;
using Outcome = DesktopActionOutcome;
using Target = DesktopObservationTargetRequest;

// The same rectangle as capturedBounds in kPinnedIdentity, as origin (120,90) and size 720 by 520.
// Change both together, or a focus read back here no longer matches its pin.
const platform::Rect kPinnedBounds(120, 90, 720, 520);
// Process 812, start identity 777 and the false minimized flag are repeated in readBack. If they
// drift apart, read-backs stop matching for reasons the tests do not mean to show.
const std::string kPinnedIdentity = R"({"windowID":42,"ownerProcessIdentifier":812,"ownerProcessStartIdentity":777,)"
                                    R"("capturedBounds":[[120,90],[720,520]],"isMinimized":false})";
const Outcome::Delivery kWindowDelivery{Outcome::Delivery::Mechanism::accessibilityAction,
                                        Outcome::Delivery::Mode::background};

// Answers the read-back of window 42 with what the test lists; every mutation is out of reach.
class ReadbackWindows final : public WindowManagementServiceProtocol {
public:
    using WindowManagementServiceProtocol::closeWindow;
    using WindowManagementServiceProtocol::maximizeWindow;
    using WindowManagementServiceProtocol::minimizeWindow;
    using WindowManagementServiceProtocol::moveWindow;
    using WindowManagementServiceProtocol::resizeWindow;
    using WindowManagementServiceProtocol::setWindowBounds;
    // Must be set before a read is expected, since calling an empty std::function throws
    // std::bad_function_call. It runs at each read, so a test can swap it between two answers.
    std::function<std::vector<ServiceWindowInfo>()> listed;
    // Lets a test show that no read-back took place, which the response alone would not tell.
    std::int64_t reads = 0;

    std::vector<ServiceWindowInfo> listWindows(const WindowTarget& target) override {
        // Counted before `listed` runs, so a read that ends in a throw is counted as well.
        ++reads;
        // An EXPECT and not an ASSERT, because a fatal assertion needs a function returning void.
        // A wrong target is reported and the list is still returned.
        EXPECT_EQ(target, WindowTarget::windowId(42));
        return listed();
    }
    // An override hides any base overloads of the same name, so the using declarations above bring
    // those back into view.
    void closeWindow(const WindowTarget&) override { unreached(); }
    void minimizeWindow(const WindowTarget&) override { unreached(); }
    void maximizeWindow(const WindowTarget&) override { unreached(); }
    void moveWindow(const WindowTarget&, platform::Point) override { unreached(); }
    void resizeWindow(const WindowTarget&, platform::Size) override { unreached(); }
    void setWindowBounds(const WindowTarget&, platform::Rect) override { unreached(); }
    void focusWindow(const WindowTarget&) override { unreached(); }
    // Answers "none" instead of throwing. The focus test hands its window to the server as
    // focusReadback, not through this method.
    std::optional<ServiceWindowInfo> getFocusedWindow() override { return std::nullopt; }

private:
    [[noreturn]] static void unreached() { throw TovikError::invalidInput("not reached in this test"); }
};

// Window 42 of process 812 read back at `bounds`, its receipt captured there.
ServiceWindowInfo readBack(platform::Rect bounds) {
    ServiceWindowInfo window;
    window.windowID = 42;
    window.title = "Untitled";
    window.bounds = bounds;
    // The receipt repeats the pinned window, process, start identity and minimized flag, and takes
    // its bounds from the argument. Bounds are therefore the only part that can differ from the
    // pin: readBack at (130,90) differs by 10 in x and nothing else.
    window.mutationIdentity = WindowMutationIdentity{42, 812, 777, bounds, false};
    return window;
}

// The window request `operation` pinned to window 42 (none: unpinned), with its own fields.
Request windowRequest(const std::string& operation, const std::string& fields = "", bool pinned = true) {
    // The object is left open after the target so that each optional part can bring its own
    // leading comma. `fields` is bare JSON members without braces: "position":[200,100] for
    // moveWindow gives
    // {"moveWindow":{"_0":{"target":…,"expectedIdentity":…,"position":[200,100]}}}.
    std::string payload = R"({"target":{"kind":"windowId","windowId":42})";
    if (pinned) payload += R"(,"expectedIdentity":)" + kPinnedIdentity;
    if (!fields.empty()) payload += "," + fields;
    payload += "}";
    return platform::json::decode<Request>(R"({")" + operation + R"(":{"_0":)" + payload + "}}",
                                           platform::json::CoderOptions::bridge());
}

// GoogleTest builds a new fixture for each test, so the read count, the list and the work area
// start afresh every time.
class MutationProof : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake goes into the services before the parameters are made from them, so the server
        // is built with it in place.
        services->windowService = windows;
        auto parameters = fakes::serverParameters(services, temp);
        // Captures the fixture and reads `workArea` at each call, so a test may change it after
        // the server is built. The rectangle asked about is ignored.
        parameters.maximizedVisibleWorkAreaProvider = [this](platform::Rect) { return workArea; };
        server = fakes::makeServer(std::move(parameters));
    }

    Response answer(const Request& request, const std::optional<Outcome>& outcome, bool attested = true,
                    const std::optional<ServiceWindowInfo>& focusReadback = std::nullopt) {
        // The attested flag is bound only while the lambda runs, so one test can ask both ways
        // without one call affecting the next.
        return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(
            attested, [&] { return server->windowMutationResponse(request, outcome, focusReadback); });
    }

    // The indeterminate failure a claim that cannot be proven ends with; its cause.
    std::string unproven(const Request& request, const Outcome& outcome,
                         const std::optional<ServiceWindowInfo>& focusReadback = std::nullopt) {
        // Only a DesktopActionFailure is caught. Any other exception leaves this helper and fails
        // the test, so a crash in the read-back cannot pass for an unproven claim.
        try {
            (void)answer(request, outcome, true, focusReadback);
            // Reached only if the call returned. It records the failure and carries on to the
            // empty return below.
            ADD_FAILURE() << "proven";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(), "The confirmed window mutation could not prove its requested postcondition.");
            EXPECT_EQ(failure.hint(), "Observe the window before retrying.");
            // The claim came in as confirmed and must go out as indeterminate, yet keep its own
            // delivery and unit count: for confirmed() that is kWindowDelivery and one unit.
            EXPECT_EQ(failure.outcome().state(), Outcome::State::indeterminate);
            EXPECT_EQ(failure.outcome().route(), Outcome::Route::local);
            EXPECT_EQ(failure.outcome().delivery(), outcome.delivery());
            EXPECT_EQ(failure.outcome().dispatchState().unitCount(), outcome.dispatchState().unitCount());
            // The cause tells which check stopped the proof. A failure without a cause gives an
            // empty string, so a test that only needs some cause compares against "".
            return failure.causeDescription().value_or("");
        }
        return "";
    }

    static Outcome confirmed() {
        return Outcome::confirmedChange(Outcome::Route::local, kWindowDelivery, Outcome::DispatchUnitCount::one());
    }

    // Members are destroyed in reverse order, so the fixture lets go of the server, declared last,
    // before the work area its callback reads and before this folder.
    platform::testing::TempDir temp;
    std::shared_ptr<fakes::ObservationServices> services = std::make_shared<fakes::ObservationServices>();
    std::shared_ptr<ReadbackWindows> windows = std::make_shared<ReadbackWindows>();
    std::optional<platform::Rect> workArea;
    std::shared_ptr<TovikBridgeServer> server;
};

// The move asks for x = 200. Read back at 201 it is 1 point off and proven; at 201.5 it is 1.5 off
// and unproven.
TEST_F(MutationProof, AConfirmedMoveIsProvenWithinOnePoint) {
    const auto move = windowRequest("moveWindow", R"("position":[200,100])");
    windows->listed = [] { return std::vector{readBack(platform::Rect(201, 100, 720, 520))}; };
    const auto proven = answer(move, confirmed());
    ASSERT_TRUE(proven.is<Response::Window>());
    // The whole window is compared, so the reply must carry what was read back, at x = 201, and
    // not the position that was asked for.
    EXPECT_EQ(proven.as<Response::Window>()->value, readBack(platform::Rect(201, 100, 720, 520)));

    windows->listed = [] { return std::vector{readBack(platform::Rect(201.5, 100, 720, 520))}; };
    EXPECT_EQ(unproven(move, confirmed()), "Bridge operation receipt does not match post-mutation window postcondition");
}

TEST_F(MutationProof, NothingIsReadBackWhenNothingIsClaimedOrAttested) {
    // The list holds no window to prove the move with, so an Ok below cannot rest on a lucky
    // read-back.
    windows->listed = [] { return std::vector<ServiceWindowInfo>{}; };
    const auto move = windowRequest("moveWindow", R"("position":[200,100])");
    struct Case {
        const char* name;
        std::optional<Outcome> outcome;
        bool attested;
    };
    // The first case has a confirmed claim but no attestation. The others are attested but carry
    // no confirmed change. Each thus lacks one of the two conditions for a read-back.
    const Case cases[] = {
        {"not attested", confirmed(), false},
        {"no outcome", std::nullopt, true},
        {"partial", Outcome::partial(Outcome::Route::local, kWindowDelivery, Outcome::DispatchUnitCount::one()), true},
        {"suspected no-op", Outcome::suspectedNoop(Outcome::Route::local, kWindowDelivery, std::nullopt), true},
        {"refused", Outcome::refused(Outcome::Route::local, Outcome::RefusalReason::invalidRequest), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(answer(move, c.outcome, c.attested).is<Response::Ok>());
    }
    // The count runs over all the cases together, so a single read in any of them fails here.
    EXPECT_EQ(windows->reads, 0);
}

TEST_F(MutationProof, AClosedWindowIsProvenGoneWhenNoLongerListed) {
    const auto close = windowRequest("closeWindow");
    // The service may report a closed window in two ways, by an empty list or by throwing
    // windowNotFound, and both must count as gone.
    for (const auto& listed : std::vector<std::function<std::vector<ServiceWindowInfo>()>>{
             [] { return std::vector<ServiceWindowInfo>{}; },
             []() -> std::vector<ServiceWindowInfo> { throw TovikError::windowNotFound("window 42"); }}) {
        windows->listed = listed;
        const auto gone = answer(close, confirmed());
        ASSERT_TRUE(gone.is<Response::Window>());
        // A proven close is still a Window response, but with no window in it, which tells it
        // apart from the plain Ok given when nothing was proven.
        EXPECT_FALSE(gone.as<Response::Window>()->value.has_value());
    }
    // A window still listed after a confirmed close contradicts the claim, even at its pinned
    // bounds.
    windows->listed = [] { return std::vector{readBack(kPinnedBounds)}; };
    EXPECT_EQ(unproven(close, confirmed()), "Bridge operation receipt does not match post-mutation window postcondition");
    // Only a close takes a missing window as proof.
    windows->listed = []() -> std::vector<ServiceWindowInfo> { throw TovikError::windowNotFound("window 42"); };
    // Only the presence of a cause is checked here, not its wording.
    EXPECT_NE(unproven(windowRequest("minimizeWindow"), confirmed()), "");
}

TEST_F(MutationProof, AMaximizeIsJudgedAgainstTheWorkAreaOfTheWindowsDisplay) {
    const auto maximize = windowRequest("maximizeWindow");
    const platform::Rect full(0, 25, 1440, 875);
    // Refers to the local `full`, so the list may be read only while this test body runs.
    windows->listed = [&] { return std::vector{readBack(full)}; };
    // No display holds the window: no work area, so no maximize can be proven.
    workArea = std::nullopt;
    EXPECT_EQ(unproven(maximize, confirmed()),
              "Bridge operation receipt does not match post-mutation window postcondition");
    // The window read back stays the same and only the work area changes, so the different verdict
    // comes from the work area alone.
    workArea = full;
    const auto proven = answer(maximize, confirmed());
    ASSERT_TRUE(proven.is<Response::Window>());
    const auto& window = *proven.as<Response::Window>()->value;
    // readBack sets no such evidence, so it is added on the way to the reply: the window was
    // judged maximized against exactly this work area.
    EXPECT_EQ(window.mutationPostconditionEvidence, (WindowMutationPostconditionEvidence{true, full}));
}

TEST_F(MutationProof, AFocusNeedsItsWindowFocusedWhereItWasPinned) {
    const auto focus = windowRequest("focusWindow");
    ServiceWindowInfo focused = readBack(kPinnedBounds);
    focused.isKeyWindow = true;
    // With an empty list, a proof can only come from the window passed as focusReadback.
    windows->listed = [] { return std::vector<ServiceWindowInfo>{}; };
    EXPECT_TRUE(answer(focus, confirmed(), true, focused).is<Response::Window>());

    ServiceWindowInfo behind = readBack(kPinnedBounds);
    // Both focus flags are cleared while the bounds stay as pinned, so the failure is about focus
    // and not about place.
    behind.isKeyWindow = false;
    behind.isFrontmost = false;
    EXPECT_EQ(unproven(focus, confirmed(), behind),
              "Bridge operation receipt does not match post-mutation window postcondition");
    // A window that moved meanwhile fails continuity before its focus is looked at.
    ServiceWindowInfo moved = readBack(platform::Rect(130, 90, 720, 520));
    // The window has the key flag and lies at x = 130 instead of 120, so only the bounds can fail
    // it. The cause names continuity, not the postcondition.
    moved.isKeyWindow = true;
    EXPECT_EQ(unproven(focus, confirmed(), moved),
              "Bridge operation receipt does not match post-mutation window bounds continuity");
    // The focus provider's window, never the list.
    EXPECT_EQ(windows->reads, 0);
}

TEST_F(MutationProof, AnUnpinnedConfirmedMutationCannotBeProven) {
    // The list offers a perfectly good window 42, so the failure comes from the missing pin. The
    // read count below shows that the server gives up before it reads.
    windows->listed = [] { return std::vector{readBack(kPinnedBounds)}; };
    const auto cause = unproven(windowRequest("minimizeWindow", "", false), confirmed());
    EXPECT_EQ(cause, DesktopTargetIdentityError::incompleteExactWindow().localizedDescription());
    EXPECT_EQ(windows->reads, 0);
}

TEST(ObservationProof, WebFocusNeedsAnExactTargetUnderAttestedSemanticsOnly) {
    struct Case {
        // `exact` says whether the target settles on one application or window. Frontmost counts
        // as exact although it carries no identifier; screens, areas and menu-bar targets do not.
        Target target;
        bool exact;
    };
    const Case cases[] = {
        {Target::app("Notes", std::nullopt), true},
        {Target::pid(812, std::nullopt), true},
        {Target::windowID(42), true},
        {Target::frontmost(), true},
        {Target::screen(std::nullopt), false},
        {Target::allScreens(), false},
        {Target::area(platform::Rect(0, 0, 10, 10)), false},
        {Target::menubar(), false},
        {Target::menubarPopover({"Wi-Fi"}, std::nullopt), false},
    };
    for (const Case& c : cases) {
        // Built anew for each case, because the checks at the end of the loop change its detection
        // settings.
        DesktopObservationRequest request{c.target, {}, {}, {}, {}};
        request.detection.mode = DetectionMode::accessibility;
        request.detection.allowWebFocusFallback = true;
        // Holds `request` by reference, so the changes to detection made further down are seen by
        // the next call.
        const auto check = [&](bool attested) {
            TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(
                attested, [&] { TovikBridgeServer::validateAttestedWebFocusTarget(request); });
        };
        EXPECT_NO_THROW(check(false));
        if (c.exact) {
            EXPECT_NO_THROW(check(true));
        } else {
            // A try block rather than EXPECT_THROW, because the message, hint and outcome of the
            // failure are checked too.
            try {
                check(true);
                ADD_FAILURE() << "passed";
            } catch (const DesktopActionFailure& failure) {
                EXPECT_EQ(failure.message(), "Attested web focus requires an exact application or window target.");
                EXPECT_EQ(failure.hint(),
                          "Target a concrete app, PID, frontmost window, or window ID; otherwise disable web focus.");
                EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::invalidRequest);
                EXPECT_EQ(failure.outcome().route(), Outcome::Route::local);
                EXPECT_EQ(failure.causeDescription(), std::nullopt);
            }
            // Without detection, or without web focus, nothing is checked.
            request.detection.mode = DetectionMode::none;
            EXPECT_NO_THROW(check(true));
            // Detection is turned back on so that the last check differs from the refused one in
            // the web focus flag alone.
            request.detection.mode = DetectionMode::accessibility;
            request.detection.allowWebFocusFallback = false;
            EXPECT_NO_THROW(check(true));
        }
    }
}

TEST(ObservationProof, TheBindingIsSkippedOrRequiredAndNamesTheFirstFacetWithAFullStop) {
    // A popover observation whose result lacks the request's diagnostics.
    DesktopObservationRequest popover{Target::menubarPopover({"Wi-Fi"}, std::nullopt), {}, {}, {}, {}};
    popover.detection.mode = DetectionMode::none;
    auto result = fakes::observedWindow42();
    // Only the target is replaced, by a popover that agrees with the request in kind, so the
    // missing diagnostics are the first facet found wrong.
    result.target = ResolvedObservationTarget(ResolvedObservationKind::menubarPopover(), std::nullopt, std::nullopt,
                                              platform::Rect(1000, 0, 200, 300));
    const auto bind = [&](bool attested, bool inlinePixels) {
        // Set on each call, so no round inherits the pixel setting of the one before.
        popover.output.includeImageData = inlinePixels;
        TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(attested, [&] {
            TovikBridgeServer::validateAttestedObservationBinding(popover, result, false);
        });
    };
    // The same mismatched pair that fails below passes here, which shows that the check is skipped
    // and not satisfied.
    EXPECT_NO_THROW(bind(false, false));
    // Attested semantics or inline pixels are each enough, without the other, to make the binding
    // required.
    for (const auto& [attested, inlinePixels] : {std::pair{true, false}, std::pair{false, true}}) {
        try {
            bind(attested, inlinePixels);
            ADD_FAILURE() << "bound";
        } catch (const TovikBridgeErrorEnvelope& envelope) {
            EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::internalError);
            EXPECT_EQ(envelope.message(), "The desktop observation provider returned inconsistent response evidence: "
                                          "menu-bar popover request diagnostics.");
            EXPECT_FALSE(envelope.operationMayHaveCompleted());
            EXPECT_FALSE(envelope.actionOutcome());
        }
    }

    // A consistent observation passes until a digest is required of it.
    DesktopObservationRequest window = fakes::observationOfWindow42();
    // Inline pixels make the binding apply here, as these calls bind no attested semantics.
    window.output.includeImageData = true;
    const auto consistent = fakes::observedWindow42();
    EXPECT_NO_THROW(TovikBridgeServer::validateAttestedObservationBinding(window, consistent, false));
    try {
        // The last argument asks for the capture-content digest. Nothing else differs from the
        // call that passed.
        TovikBridgeServer::validateAttestedObservationBinding(window, consistent, true);
        ADD_FAILURE() << "bound without digest";
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.message(),
                  "The desktop observation provider returned inconsistent response evidence: capture-content digest.");
    }
    EXPECT_NO_THROW(TovikBridgeServer::validateAttestedObservationBinding(window, consistent.attestingCaptureContent(), true));
}

TEST(ObservationProof, ANonSuccessOutcomeBecomesTheFailureAttributedToTheObservedTarget) {
    const Outcome::Delivery delivery{Outcome::Delivery::Mechanism::capturePipeline, Outcome::Delivery::Mode::background};
    const auto exact = fakes::observedWindow42Identity();
    // Names a process without a window, so its receipt has 812 and 777 but no window number,
    // whereas `exact` yields 42 as well.
    const DesktopTargetIdentity process(ApplicationProcessIdentity{812, 777});
    struct Case {
        const char* name;
        Outcome outcome;
        std::optional<DesktopTargetIdentity> target;
        bool fails;
        std::optional<DesktopActionTargetReceipt> receipt;
    };
    // Refused, partial and indeterminate become failures. Confirmed, dispatched and suspected
    // no-op outcomes do not, even though they have a target.
    const Case cases[] = {
        {"confirmed change", Outcome::confirmedChange(Outcome::Route::local, delivery, std::nullopt), exact, false,
         std::nullopt},
        {"confirmed no change", Outcome::confirmedNoChange(Outcome::Route::local), exact, false, std::nullopt},
        {"dispatched", Outcome::dispatchedUnverified(Outcome::Route::local, delivery,
                                                     Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt),
         exact, false, std::nullopt},
        {"suspected no-op", Outcome::suspectedNoop(Outcome::Route::local, delivery, std::nullopt), exact, false,
         std::nullopt},
        {"refused, exact window", Outcome::refused(Outcome::Route::local, Outcome::RefusalReason::invalidRequest), exact,
         true, DesktopActionTargetReceipt{812, 777, 42}},
        {"partial, a process", Outcome::partial(Outcome::Route::local, delivery, std::nullopt), process, true,
         DesktopActionTargetReceipt{812, 777, std::nullopt}},
        {"indeterminate, no target",
         Outcome::indeterminate(Outcome::Route::local, delivery, Outcome::IndeterminateEvidence::completionUnknown,
                                std::nullopt),
         std::nullopt, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UIAutomationActionResult<DesktopObservationResult> result(fakes::observedWindow42(), c.outcome, c.target);
        const auto failure = TovikBridgeServer::observationFailure(result, c.outcome);
        // Must be fatal: if an expected failure were missing or an unexpected one present, the
        // checks below would compare against the wrong case.
        ASSERT_EQ(failure.has_value(), c.fails);
        if (!failure) continue;
        EXPECT_EQ(failure->outcome(), c.outcome);
        EXPECT_EQ(failure->message(), "The desktop observation provider reported a non-success action outcome.");
        EXPECT_EQ(failure->hint(), "Follow the canonical outcome before retrying.");
        EXPECT_EQ(failure->causeDescription(), std::nullopt);
        EXPECT_EQ(failure->standardErrorCode(), std::nullopt);
        // The receipt follows the target that was observed, and without a target there is none:
        // the failure is still raised, but attributed to nothing.
        EXPECT_EQ(failure->targetReceipt(), c.receipt);
        EXPECT_EQ(failure->selectedLeafEvidence(), std::nullopt);
    }
}

} // namespace
} // namespace tovik::bridge
