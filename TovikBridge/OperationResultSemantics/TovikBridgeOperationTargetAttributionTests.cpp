/*
 * Checks how target claims are merged, refused or ignored, by decoding requests from JSON,
 * planning them and comparing either the resolved identity or the kind of the thrown error.
 * Several cases rerun one request under a substituted policy, which separates the policy's rules
 * from those of the request's own case. The samples share one fixture: process 812 of generation
 * 777 and its window 4711, which the target helpers also describe. Requests are kept in a static
 * list because plans hold pointers to them.
 */
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationTargetAttribution.hpp"

#include <gtest/gtest.h>

#include <list>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/TargetTesting.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeResolvedOperationTarget.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::bridge {
namespace target_attribution_tests {
namespace {

namespace json = platform::json;
namespace Attribution = TovikBridgeOperationTargetAttribution;
namespace ResultSemantics = TovikBridgeOperationResultSemantics;
namespace T = automation::testing;
using automation::DesktopTargetIdentity;
using automation::DesktopTargetIdentityError;
using Evidence = DesktopTargetIdentity::Evidence;
using Kind = DesktopTargetIdentityError::Kind;
using Policy = ResultSemantics::TargetPolicy;
using Response = TovikBridgeResponse;


// Requests outlive the plans that refer to them.
const TovikBridgeRequest& keep(const std::string& document) {
    // A list does not move its elements as it grows, so references handed out earlier stay valid.
    // A vector would invalidate them when it reallocates.
    static std::list<TovikBridgeRequest> requests;
    return requests.emplace_back(json::decode<TovikBridgeRequest>(document, bridge));
}

// Puts the payload under the case name and the key _0. Neither argument is escaped, so the payload
// must already be valid JSON.
const TovikBridgeRequest& request(const std::string& name, const std::string& payload) {
    return keep("{\"" + name + "\":{\"_0\":" + payload + "}}");
}

// The vocabulary is fixed here, so these plans do not depend on the task's context.
TovikBridgeRequestPlan plan(const TovikBridgeRequest& request) {
    return ResultSemantics::requestPlan(request, TovikBridgeRequestPlan::Vocabulary::current);
}

// The same plan under another target policy, to walk the policy rules on one request.
TovikBridgeRequestPlan withPolicy(const TovikBridgeRequestPlan& plan, Policy policy) {
    // Copies the target half and changes only its policy. The request's evidence and the result
    // half stay as planned, and the new plan points at the same request and descriptor.
    auto target = plan.target();
    target.policy = policy;
    return TovikBridgeRequestPlan(plan.request(), plan.carriageRequest(), plan.descriptor(), plan.vocabulary(),
                                  target, plan.result());
}

std::string processJson(std::int32_t pid, std::uint64_t start) {
    return R"({"processIdentifier":)" + std::to_string(pid) + R"(,"processStartIdentity":)" + std::to_string(start) +
           "}";
}

// If the body throws no such error, the answer is a kind that no test here expects, so a missing
// throw shows up as a failed comparison.
Kind kindOf(const std::function<void()>& body) {
    const auto error = T::thrown<DesktopTargetIdentityError>(body);
    return error ? error->kind() : Kind::invalidSnapshotIdentifier;
}

// A plain success without a payload. It adds no evidence, so what a test finds must come from the
// request or the handler.
const Response ok = json::decode<Response>(R"({"ok":{}})", bridge);

// An error whose failure is marked as refused before dispatch, which resolve must treat as an
// operation that never happened.
Response noDispatchRefusal() {
    const auto failure = DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::bridge, DesktopActionOutcome::RefusalReason::targetUnavailable, "gone",
        std::nullopt, std::nullopt, std::nullopt);
    return Response::error(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::notFound, failure));
}

TEST(TovikBridgeOperationTargetAttribution, TheRequestAlonePinsItsTargetBeforeDispatch) {
    // A targeted click naming its process generation and nothing else pins that process.
    const auto& pinned = request("targetedClick", R"({"target":{"kind":"coordinates","x":1,"y":2},"clickType":"single",)"
                                                  R"("targetProcessIdentifier":812,"expectedProcessIdentity":)" +
                                                      processJson(812, 777) + "}");
    // The target process ID and the expected identity agree on 812, and generation 777 completes
    // the claim.
    EXPECT_EQ(Attribution::resolveRequest(plan(pinned)), T::processTarget());

    // A process ID without its generation may wait for the response, but a pinned request may not.
    const auto& bare = request("targetedClick", R"({"target":{"kind":"coordinates","x":1,"y":2},"clickType":"single",)"
                                                R"("targetProcessIdentifier":812})");
    // Planned normally, the click may not wait for the response, so the missing generation is an
    // error.
    EXPECT_EQ(kindOf([&] { (void)Attribution::resolveRequest(plan(bare)); }), Kind::missingProcessGeneration);
    // Only the policy differs from the line above: the same error is now swallowed and the answer
    // is empty.
    EXPECT_EQ(Attribution::resolveRequest(withPolicy(plan(bare), Policy::responseResolved)), std::nullopt);
    // Contradictions are never left to the response.
    const auto& contradictory =
        request("targetedClick", R"({"target":{"kind":"coordinates","x":1,"y":2},"clickType":"single",)"
                                 R"("targetProcessIdentifier":812,"expectedProcessIdentity":)" +
                                     processJson(813, 777) + "}");
    // The target says 812 and the expected identity says 813. The policy would excuse an
    // incomplete claim, but not two claims that disagree.
    EXPECT_EQ(kindOf([&] { (void)Attribution::resolveRequest(withPolicy(plan(contradictory), Policy::responseResolved)); }),
              Kind::contradictoryProcessIdentifier);

    // A pinned request that claims nothing cannot be attributed.
    const auto& quit = request("quitApplication", R"({"identifier":"TextEdit","force":false})");
    // An application name alone is not evidence, so this plan is pinned yet has nothing to pin.
    EXPECT_EQ(plan(quit).target().policy, Policy::requestPinned);
    EXPECT_EQ(kindOf([&] { (void)Attribution::resolveRequest(plan(quit)); }), Kind::incompleteExactWindow);
    // Under handlerRequired the same empty claim is no error before dispatch, because the handler
    // can still name the target afterwards.
    EXPECT_EQ(Attribution::resolveRequest(withPolicy(plan(quit), Policy::handlerRequired)), std::nullopt);
}

TEST(TovikBridgeOperationTargetAttribution, TheHandlerSpeaksWhenThePolicyOrTheRequestLetsIt) {
    // This request names an element and a snapshot but yields no target evidence, so the handler's
    // claim is the only entry that can appear.
    const auto& setValue = request("setValue", R"({"target":"e1","value":"42","snapshotId":"s"})");
    const Evidence handled(T::windowTarget());
    for (const Policy policy : {Policy::notApplicable, Policy::requestDependent, Policy::global})
        EXPECT_TRUE(Attribution::evidence(withPolicy(plan(setValue), policy), ok, T::windowTarget()).empty())
            << platform::rawValue(policy);
    for (const Policy policy : {Policy::requestPinned, Policy::handlerRequired, Policy::handlerResolvedOrGlobal,
                                Policy::responseResolved, Policy::external})
        EXPECT_EQ(Attribution::evidence(withPolicy(plan(setValue), policy), ok, T::windowTarget()),
                  std::vector<Evidence>{handled})
            << platform::rawValue(policy);

    // With evidence of its own, even a global request takes the handler's claim after it.
    const auto& pinned = request("targetedClick", R"({"target":{"kind":"coordinates","x":1,"y":2},"clickType":"single",)"
                                                  R"("targetProcessIdentifier":812})");
    // The global policy alone would shut the handler out. The request's process ID 812 lets it in,
    // and the order is checked because the request's claim must come first.
    const auto entries = Attribution::evidence(withPolicy(plan(pinned), Policy::global), ok, T::windowTarget());
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0].processIdentifier, 812);
    EXPECT_EQ(entries[1], handled);
    // The handler's generation completes the request's bare process ID.
    EXPECT_EQ(Attribution::resolve(plan(pinned), ok, T::processTarget()), T::processTarget());
    // The request says 812 and the handler says 813, so the merge has to fail instead of
    // preferring either one.
    EXPECT_EQ(kindOf([&] { (void)Attribution::resolve(plan(pinned), ok, T::processTarget(813)); }),
              Kind::contradictoryProcessIdentifier);
}

TEST(TovikBridgeOperationTargetAttribution, APolicyThatNeedsATargetRefusesNone) {
    const auto& setValue = request("setValue", R"({"target":"e1","value":"42","snapshotId":"s"})");
    // The request, the handler and the response all stay silent here, so the policy alone decides
    // between an error and an empty result.
    for (const Policy policy :
         {Policy::requestPinned, Policy::handlerRequired, Policy::responseResolved, Policy::external})
        EXPECT_EQ(kindOf([&] { (void)Attribution::resolve(withPolicy(plan(setValue), policy), ok, std::nullopt); }),
                  Kind::incompleteExactWindow)
            << platform::rawValue(policy);
    // handlerResolvedOrGlobal belongs to this group: it listens to the handler but does not insist
    // on it.
    for (const Policy policy :
         {Policy::handlerResolvedOrGlobal, Policy::global, Policy::notApplicable, Policy::requestDependent})
        EXPECT_EQ(Attribution::resolve(withPolicy(plan(setValue), policy), ok, std::nullopt), std::nullopt)
            << platform::rawValue(policy);

    // Nothing dispatched, nothing attributed, whatever the policy and the claims.
    EXPECT_EQ(Attribution::resolve(withPolicy(plan(setValue), Policy::requestPinned), noDispatchRefusal(),
                                   T::windowTarget()),
              std::nullopt);
    // An absent identity still has a form in the receipt, namely the global target.
    EXPECT_EQ(TovikBridgeResolvedOperationTarget(std::nullopt).target, TovikBridgeOperationTargetReceipt::global());
}

TEST(TovikBridgeOperationTargetAttribution, AWindowNamedByIDMustBeTheWindowActedOn) {
    // The fixture's window is 4711. This capture names it, the next one names 4712, and the third
    // picks by index and so gives no ID to be held to.
    const auto& captureById = request("captureWindow", R"({"appIdentifier":"","windowId":4711,)"
                                                       R"("visualizerMode":{"none":{}},"scale":{"native":{}}})");
    const auto& captureOther = request("captureWindow", R"({"appIdentifier":"","windowId":4712,)"
                                                        R"("visualizerMode":{"none":{}},"scale":{"native":{}}})");
    const auto& captureByIndex = request("captureWindow", R"({"appIdentifier":"Notes","windowIndex":0,)"
                                                          R"("visualizerMode":{"none":{}},"scale":{"native":{}}})");
    const auto& observation = request("desktopObservation", testing::requestPayloads().at("desktopObservation"));
    // The request for window 4712 sits inside a projected action, which shows that the check looks
    // through the wrapper.
    const auto& projected = keep(R"({"projectedAction":{"_0":{"request":{"captureWindow":{"_0":)"
                                 R"({"appIdentifier":"","windowId":4712,"visualizerMode":{"none":{}},)"
                                 R"("scale":{"native":{}}}}}}}})");

    // handlerRequired makes the handler's identity count and refuses an empty result, so each
    // outcome below turns on the window check and not on how the case is normally planned.
    const auto judged = [](const TovikBridgeRequest& request, const DesktopTargetIdentity& handled) {
        return Attribution::resolve(withPolicy(plan(request), Policy::handlerRequired), ok, handled);
    };
    EXPECT_EQ(judged(captureById, T::windowTarget()), T::windowTarget());
    EXPECT_EQ(judged(observation, T::windowTarget()), T::windowTarget());
    // A process without a window is enough here, because the request named its window by index.
    EXPECT_EQ(judged(captureByIndex, T::processTarget()), T::processTarget());
    // Asked for 4712, acted on 4711.
    EXPECT_EQ(kindOf([&] { (void)judged(captureOther, T::windowTarget()); }), Kind::contradictoryWindowIdentifier);
    EXPECT_EQ(kindOf([&] { (void)judged(projected, T::windowTarget()); }), Kind::contradictoryWindowIdentifier);
    // The handler names the right process but no window, which cannot prove that window 4711 was
    // the one used.
    EXPECT_EQ(kindOf([&] { (void)judged(captureById, T::processTarget()); }), Kind::incompleteExactWindow);
    EXPECT_EQ(kindOf([&] { (void)judged(observation, T::processTarget()); }), Kind::incompleteExactWindow);
    // Requested by ID and resolved to nothing at all is no better.
    EXPECT_EQ(kindOf([&] { (void)Attribution::resolve(plan(captureById), ok, std::nullopt); }),
              Kind::incompleteExactWindow);
}

TEST(TovikBridgeOperationTargetAttribution, AnApplicationWideTreeSpeaksOnlyForItself) {
    const std::string window = R"({"windowID":4711,"ownerProcessIdentifier":812,"ownerProcessStartIdentity":777,)"
                               R"("capturedBounds":[[100,200],[800,600]],"isMinimized":false})";
    // The request names window 4711 and also permits the fallback, so the response alone decides
    // which of the two readings applies.
    const auto& inspect =
        request("inspectAccessibilityTree", R"({"windowContext":{"applicationProcessId":812,"windowID":4711,)"
                                            R"("windowMutationIdentity":)" +
                                                window + R"(,"allowApplicationScopedAccessibilityFallback":true}})");
    // Builds the same detection each time except for its warnings. Its own context names process
    // 812 and no window.
    const auto detection = [](const std::string& warnings) {
        return json::decode<Response>(
            R"({"elementDetection":{"_0":{"snapshotId":"S1","screenshotPath":"/tmp/s.png","elements":{"buttons":[],)"
            R"("textFields":[],"links":[],"images":[],"groups":[],"sliders":[],"checkboxes":[],"menus":[],"other":[]},)"
            R"("metadata":{"detectionTime":0.5,"elementCount":0,"method":"AX","warnings":)" +
                warnings + R"(,"isDialog":false,"windowContext":{"applicationProcessId":812}}}}})",
            bridge);
    };
    // This warning is what marks the tree as read from the whole application.
    const Response wide = detection(R"(["ax_application_scoped_fallback_observation_only"])");
    const auto entries = Attribution::evidence(plan(inspect), wide, T::windowTarget());
    // Only the response's claim survives. With the request's or the handler's claim kept, window
    // 4711 would be credited with a tree that was not read from it.
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].processIdentifier, 812);
    EXPECT_FALSE(entries[0].windowID);

    // Without the fallback the request's window comes first.
    const auto windowed = Attribution::evidence(plan(inspect), detection("[]"), std::nullopt);
    // The request's claim and the response's make two, as no handler identity is passed.
    ASSERT_EQ(windowed.size(), 2U);
    EXPECT_EQ(windowed[0].windowID, 4711);
}

TEST(TovikBridgeOperationTargetAttribution, ABareRequestIsPlannedAndCheckedLikeItsPlan) {
    const auto& capture = request("captureWindow", R"({"appIdentifier":"","windowId":4711,)"
                                                   R"("visualizerMode":{"none":{}},"scale":{"native":{}}})");
    // The capture needs a target and names window 4711, but nothing in the three claims completes
    // it to an exact window.
    EXPECT_EQ(kindOf([&] { (void)Attribution::resolve(capture, ok, std::nullopt); }), Kind::incompleteExactWindow);
    const auto& focus = request("focusWindow", testing::requestPayloads().at("focusWindow"));
    // This overload takes its vocabulary from the task's context, so the attested semantics are
    // switched on for the duration of the body only.
    TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(true, [&] {
        // Neither the response nor a handler helps here, so the identity comes from the request's
        // own evidence.
        const auto identity = Attribution::resolve(focus, ok, std::nullopt);
        ASSERT_TRUE(identity && identity->exactWindow());
        // The sample's window ID is the largest unsigned 32-bit value, which a signed 32-bit field
        // on the way would have lost.
        EXPECT_EQ(identity->exactWindow()->identity().windowID, 4294967295);
    });
}

} // namespace
} // namespace target_attribution_tests
} // namespace tovik::bridge
