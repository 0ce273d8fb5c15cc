#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"

namespace tovik::bridge {
namespace {

namespace semantics = TovikBridgeOperationResultSemantics;
using Plan = TovikBridgeRequestPlan;
using Vocabulary = Plan::Vocabulary;
using semantics::Completion;
using semantics::DeliveryRule;
using semantics::ExactReadTarget;
using semantics::ResponseFamily;
using semantics::TargetPolicy;
using semantics::UnitPolicy;
using automation::DesktopOperationAccess;
using automation::DesktopOperationScope;
using M = DesktopActionOutcome::Delivery::Mechanism;
using State = DesktopActionOutcome::State;

TovikBridgeRequest decodeRequest(const std::string& document) {
    return platform::json::decode<TovikBridgeRequest>(document, platform::json::CoderOptions::bridge());
}

std::string document(const std::string& caseName, const std::string& payload) {
    if (payload.empty())
        return "{\"" + caseName + "\":{}}";
    return "{\"" + caseName + "\":{\"_0\":" + payload + "}}";
}

const std::string& planWindow() {
    return testing::windowIdentityJson();
}

automation::WindowMutationIdentity windowIdentity() {
    return platform::json::decode<automation::WindowMutationIdentity>(planWindow(), platform::json::CoderOptions::bridge());
}

DesktopOperationScope ownerOfWindow() {
    return DesktopOperationScope::process(automation::ApplicationProcessIdentity{412, 18446744073709551615ULL});
}

DesktopActionOutcome::Delivery bg(M mechanism) {
    return {mechanism, DesktopActionOutcome::Delivery::Mode::background};
}
DesktopActionOutcome::Delivery fg(M mechanism) {
    return {mechanism, DesktopActionOutcome::Delivery::Mode::foreground};
}
DeliveryRule rule(DesktopActionOutcome::Delivery delivery, UnitPolicy units,
                  std::optional<UnitPolicy> failureUnits = std::nullopt) {
    return DeliveryRule{delivery, std::move(units), std::move(failureUnits), true};
}
const UnitPolicy E1 = UnitPolicy::exact(1);
const UnitPolicy var = UnitPolicy::variable();
const UnitPolicy pos = UnitPolicy::positive();

const std::vector<State> all4{State::confirmedChange, State::confirmedNoChange, State::dispatchedUnverified,
                              State::suspectedNoop};
const std::vector<State> dispatchedStates{State::dispatchedUnverified};
const std::vector<State> launch{State::confirmedChange, State::confirmedNoChange, State::dispatchedUnverified};
const std::vector<State> quit{State::confirmedChange, State::dispatchedUnverified, State::suspectedNoop};

const std::optional<semantics::DesktopReadOperationLane> noLane = std::nullopt;
const std::optional<semantics::DesktopReadOperationLane> exclusiveLane =
    semantics::DesktopReadOperationLane{DesktopOperationScope::global(), DesktopOperationAccess::write};

// One row per operation the host library admits: the plan's facts as the descriptor table, the
// refined contract, the scope rules and the delivery rules state them for that request.
struct PlanRow {
    std::string name;
    std::string document;
    TovikBridgeOperation operation;
    Completion completion;
    TargetPolicy policy;
    std::set<ResponseFamily> families;
    std::vector<DeliveryRule> rules;
    std::vector<State> states;
    DesktopOperationScope scope;
    std::optional<semantics::DesktopReadOperationLane> readLane;
    std::optional<ExactReadTarget> exactTarget = std::nullopt;
    bool pinned = false;
    bool requiresPinnedLegacy = false;
    bool requiresPinnedCurrent = false;
};

// A drag of 20 steps that passes its own validation.
std::string dragDocument() {
    return document("exactWindowDrag", R"({"snapshotID":"ps1_0123456789abcdef0123456789abcdef","target":{"identity":)" +
                                           planWindow() + R"(,"bounds":[[0,0],[800,600]]},"from":[150,150],"to":[300,250],)"
                                           R"("durationMilliseconds":500,"steps":20,"button":"left"})");
}

Completion du(DesktopActionOutcome::Delivery delivery) {
    return Completion::dispatchedUnverified(delivery);
}

std::vector<PlanRow> allowedOperationRows() {
    using enum TovikBridgeOperation;
    using F = ResponseFamily;
    const Completion ro = Completion::readOnly();
    const auto global = DesktopOperationScope::global();
    const auto W = windowIdentity();
    const std::string windowTarget =
        R"({"target":{"kind":"index","app":"Safari","index":-1},"expectedIdentity":)" + planWindow() + "}";
    const std::string process = R"({"processIdentifier":412,"processStartIdentity":7})";
    const auto processScope = DesktopOperationScope::process(automation::ApplicationProcessIdentity{412, 7});
    const std::string observation = R"(,"capture":{"engine":"legacy","scale":{"native":{}},"focus":")";
    const std::string detection =
        R"(","visualizerMode":{"none":{}},"includeMenuBar":false},"detection":{"mode":{"none":{}},)"
        R"("allowWebFocusFallback":true,"includeMenuBarElements":false,"preferOCR":false},)"
        R"("output":{"format":"png","saveRawScreenshot":false,"saveAnnotatedScreenshot":false,"saveSnapshot":false,)"
        R"("includeImageData":false},"timeout":{"overall":30}})";
    return {
        {"literalInsert", document("literalInsert", R"({"snapshot":"S1","text":"a"})"), literalInsert,
         du(fg(M::clipboardTransaction)), TargetPolicy::global, {F::literalInsert},
         {rule(fg(M::clipboardTransaction), E1)}, dispatchedStates, global, noLane},
        {"clipboardTextRead", document("clipboardTextRead", ""), clipboardTextRead, ro, TargetPolicy::notApplicable,
         {F::clipboardText}, {}, {}, global, noLane},
        {"clipboardImageRead", document("clipboardImageRead", ""), clipboardImageRead, ro,
         TargetPolicy::notApplicable, {F::clipboardImage}, {}, {}, global, noLane},
        {"clipboardFilesRead", document("clipboardFilesRead", ""), clipboardFilesRead, ro,
         TargetPolicy::notApplicable, {F::clipboardFiles}, {}, {}, global, noLane},
        {"clipboardTextWrite", document("clipboardTextWrite", R"("a/ü")"), clipboardTextWrite,
         du(fg(M::clipboardTransaction)), TargetPolicy::global, {F::clipboardTextWrite},
         {rule(fg(M::clipboardTransaction), E1)}, dispatchedStates, global, noLane},
        {"clipboardImageWrite", document("clipboardImageWrite", R"("iVBORw0KGgo=")"), clipboardImageWrite,
         du(fg(M::clipboardTransaction)), TargetPolicy::global, {F::clipboardImageWrite},
         {rule(fg(M::clipboardTransaction), E1)}, dispatchedStates, global, noLane},
        {"desktopObservation of a window id in the background, no detection",
         document("desktopObservation", R"({"target":{"windowID":{"_0":4711}})" + observation + "background" +
                                            detection),
         desktopObservation, ro, TargetPolicy::responseResolved, {F::desktopObservation},
         {rule(bg(M::capturePipeline), var)}, {}, global, exclusiveLane, ExactReadTarget::window(4711, std::nullopt)},
        {"desktopObservation of a process's window id, focus auto",
         document("desktopObservation",
                  R"({"target":{"pid":{"_0":77,"window":{"id":{"_0":4294967295}}}})" + observation + "auto" + detection),
         desktopObservation, du(fg(M::capturePipeline)), TargetPolicy::responseResolved, {F::desktopObservation},
         {rule(fg(M::capturePipeline), var)}, all4, global, noLane, ExactReadTarget::window(4294967295, 77)},
        {"ownsSnapshot", document("ownsSnapshot", R"({"snapshotId":"S1"})"), ownsSnapshot, ro,
         TargetPolicy::notApplicable, {F::bool_}, {}, {}, global, noLane},
        {"getDetectionResult", document("getDetectionResult", R"({"snapshotId":"S1"})"), getDetectionResult, ro,
         TargetPolicy::notApplicable, {F::detection}, {}, {}, global, noLane},
        {"beginSnapshotMutation", document("beginSnapshotMutation", R"({"snapshotId":"S1"})"), beginSnapshotMutation,
         ro, TargetPolicy::notApplicable, {F::snapshotMutationLease}, {}, {}, global, noLane},
        {"finishSnapshotMutation",
         document("finishSnapshotMutation", testing::requestPayloads().at("finishSnapshotMutation")),
         finishSnapshotMutation, ro, TargetPolicy::notApplicable, {F::ok}, {}, {}, global, noLane},
        {"targetedClick on an element, single",
         document("targetedClick", R"({"target":{"kind":"elementId","value":"e1"},"clickType":"single",)"
                                   R"("targetProcessIdentifier":412,"expectedProcessIdentity":)" +
                                       process + "}"),
         targetedClick, du(bg(M::accessibilityAction)), TargetPolicy::requestPinned, {F::ok},
         {rule(bg(M::accessibilityAction), E1), rule(bg(M::accessibilityValue), E1),
          rule(bg(M::processTargetedEvents), var)},
         all4, processScope, noLane},
        {"exactWindowTargetedClick on coordinates, double",
         document("targetedClick", R"({"target":{"kind":"coordinates","x":5,"y":6},"clickType":"double",)"
                                   R"("targetProcessIdentifier":412,"targetWindowID":4294967295,)"
                                   R"("expectedWindowBounds":[[0,0],[800,600]],"expectedWindowIdentity":)" +
                                       planWindow() + "}"),
         exactWindowTargetedClick, du(bg(M::accessibilityAction)), TargetPolicy::requestPinned, {F::ok},
         {rule(bg(M::windowTargetedEvents), UnitPolicy::exact(5))}, all4, ownerOfWindow(), noLane},
        {"setValue", document("setValue", R"({"target":"e1","value":"42","snapshotId":"s"})"), setValue,
         du(bg(M::accessibilityValue)), TargetPolicy::handlerRequired, {F::elementActionResult},
         {rule(bg(M::accessibilityValue), E1)}, all4, global, noLane},
        {"exactWindowTargetedHotkey without clipboard claim",
         document("exactWindowTargetedHotkey", R"({"keys":"cmd,c","holdDuration":0,"expectedWindowIdentity":)" +
                                                   planWindow() + R"(,"expectedWindowBounds":[[0,0],[800,600]]})"),
         exactWindowTargetedHotkey, du(bg(M::windowTargetedEvents)), TargetPolicy::requestPinned, {F::ok},
         {rule(bg(M::accessibilityAction), var), rule(bg(M::windowTargetedEvents), var)}, all4, ownerOfWindow(),
         noLane},
        {"exactWindowTargetedHotkey with a clipboard claim",
         document("exactWindowTargetedHotkey", R"({"keys":"cmd,v","holdDuration":0,"expectedWindowIdentity":)" +
                                                   planWindow() +
                                                   R"(,"expectedWindowBounds":[[0,0],[800,600]],"clipboardClaim":{"changeCount":3}})"),
         exactWindowTargetedHotkey, du(bg(M::windowTargetedEvents)), TargetPolicy::requestPinned, {F::ok},
         {rule(bg(M::windowTargetedEvents), UnitPolicy::exact(4))}, dispatchedStates, ownerOfWindow(), noLane},
        {"selectText", document("selectText", testing::requestPayloads().at("selectText")), selectText,
         du(bg(M::accessibilityValue)), TargetPolicy::handlerRequired, {F::elementActionResult},
         {rule(bg(M::accessibilityValue), E1)}, all4, global, noLane},
        {"targetedScroll of amount -1 at a point in the background",
         document("targetedScroll", R"({"request":{"direction":"up","amount":-1,"point":[1.5,2],"smooth":false,)"
                                    R"("delay":0,"foreground":false}})"),
         targetedScroll, du(bg(M::accessibilityAction)), TargetPolicy::requestPinned, {F::ok},
         {rule(bg(M::accessibilityAction), E1), rule(bg(M::accessibilityValue), E1),
          rule(bg(M::windowTargetedEvents), E1)},
         all4, global, noLane},
        {"exactWindowDrag of 20 steps", dragDocument(),
         exactWindowDrag, du(bg(M::windowTargetedEvents)), TargetPolicy::requestPinned, {F::ok},
         {rule(bg(M::windowTargetedEvents), UnitPolicy::exact(23), UnitPolicy::range(1, 23))}, dispatchedStates,
         DesktopOperationScope::window(W), noLane},
        {"launchApplicationWithOptions as a safe background check",
         document("launchApplicationWithOptions", testing::requestPayloads().at("launchApplicationWithOptions")),
         launchApplicationWithOptions, ro, TargetPolicy::notApplicable, {F::application},
         {rule(bg(M::nativeFramework), var)}, {}, global, noLane},
        {"launchApplicationWithOptions that activates",
         document("launchApplicationWithOptions",
                  R"({"applicationIdentifier":"TextEdit","activates":true,"createsNewInstance":false,"openURLs":[],)"
                  R"("waitForWindow":false,"waitUntilReady":false})"),
         launchApplicationWithOptions, du(fg(M::nativeFramework)), TargetPolicy::responseResolved, {F::application},
         {rule(fg(M::nativeFramework), var), rule(fg(M::accessibilityAction), var)}, launch, global, noLane},
        {"activateApplication", document("activateApplication", R"({"identifier":"TextEdit"})"), activateApplication,
         du(fg(M::nativeFramework)), TargetPolicy::requestPinned, {F::ok},
         {rule(fg(M::nativeFramework), var), rule(fg(M::accessibilityAction), var)}, launch, global, noLane},
        {"quitApplication pinned to a process",
         document("quitApplication", R"({"identifier":"TextEdit","force":false,"expectedIdentity":)" + process + "}"),
         quitApplication, du(bg(M::nativeFramework)), TargetPolicy::requestPinned, {F::bool_},
         {rule(bg(M::nativeFramework), E1)}, quit, processScope, noLane},
        {"backgroundCloseWindow", document("backgroundCloseWindow", windowTarget), backgroundCloseWindow,
         du(bg(M::accessibilityAction)), TargetPolicy::requestPinned, {F::ok, F::window},
         {rule(bg(M::accessibilityAction), UnitPolicy::oneOf({1, 2}))}, all4, DesktopOperationScope::window(W),
         noLane, std::nullopt, true, true, true},
        {"focusWindow", document("focusWindow", windowTarget), focusWindow, du(fg(M::composite)),
         TargetPolicy::requestPinned, {F::ok, F::window},
         {rule(fg(M::accessibilityAction), pos), rule(fg(M::accessibilityValue), pos),
          rule(fg(M::nativeFramework), pos), rule(fg(M::composite), pos)},
         all4, global, noLane, std::nullopt, true, false, true},
        {"minimizeWindow", document("minimizeWindow", windowTarget), minimizeWindow, du(bg(M::accessibilityValue)),
         TargetPolicy::requestPinned, {F::ok, F::window}, {rule(bg(M::accessibilityValue), E1)}, all4,
         DesktopOperationScope::window(W), noLane, std::nullopt, true, true, true},
        {"restoreWindow", document("restoreWindow", windowTarget), restoreWindow, du(bg(M::accessibilityValue)),
         TargetPolicy::requestPinned, {F::ok, F::window}, {rule(bg(M::accessibilityValue), E1)}, all4,
         DesktopOperationScope::window(W), noLane, std::nullopt, true, true, true},
        {"moveWindow without an expected identity",
         document("moveWindow", R"({"target":{"kind":"windowId","windowId":7},"position":[10.5,-20]})"), moveWindow,
         du(bg(M::accessibilityValue)), TargetPolicy::requestPinned, {F::ok, F::window},
         {rule(bg(M::accessibilityValue), E1)}, all4, global, noLane, std::nullopt, false, true, true},
        {"resizeWindow",
         document("resizeWindow",
                  R"({"target":{"kind":"frontmost"},"expectedIdentity":)" + planWindow() + R"(,"size":[300,200]})"),
         resizeWindow, du(bg(M::accessibilityValue)), TargetPolicy::requestPinned, {F::ok, F::window},
         {rule(bg(M::accessibilityValue), E1)}, all4, DesktopOperationScope::window(W), noLane, std::nullopt, true,
         true, true},
        {"listApplications", document("listApplications", ""), listApplications, ro, TargetPolicy::notApplicable,
         {F::applications}, {}, {}, global, exclusiveLane},
        {"listApplicationMutationInventory", document("listApplicationMutationInventory", ""), listApplications, ro,
         TargetPolicy::notApplicable, {F::applicationMutationInventory}, {}, {}, global, exclusiveLane},
        {"listWindows", document("listWindows", windowTarget), listWindows, ro, TargetPolicy::notApplicable,
         {F::windows}, {}, {}, global, exclusiveLane},
        {"listWindowMutationInventory", document("listWindowMutationInventory", windowTarget), listWindows, ro,
         TargetPolicy::notApplicable, {F::windowMutationInventory}, {}, {}, global, exclusiveLane},
        {"listMenus", document("listMenus", R"({"appIdentifier":"TextEdit"})"), listMenus, ro,
         TargetPolicy::notApplicable, {F::menuStructure}, {}, {}, global, exclusiveLane},
    };
}

TEST(TovikBridgeRequestPlan, AdmittedOperationsPlanAsTheirTablesSay) {
    std::set<TovikBridgeOperation> covered;
    for (const PlanRow& row : allowedOperationRows()) {
        SCOPED_TRACE(row.name);
        const TovikBridgeRequest request = decodeRequest(row.document);
        for (const Vocabulary vocabulary : {Vocabulary::legacy, Vocabulary::current}) {
            SCOPED_TRACE(platform::rawValue(vocabulary));
            const Plan plan = semantics::requestPlan(request, vocabulary);
            EXPECT_EQ(&plan.request(), &request);
            EXPECT_EQ(plan.descriptor().operation, row.operation);
            EXPECT_EQ(plan.vocabulary(), vocabulary);
            EXPECT_EQ(plan.result().completion, row.completion);
            EXPECT_EQ(plan.target().policy, row.policy);
            EXPECT_EQ(plan.result().responseFamilies.get(), row.families);
            EXPECT_EQ(plan.result().deliveryRules, row.rules);
            EXPECT_EQ(plan.result().allowedSuccessStates, row.states);
            EXPECT_EQ(plan.target().desktopOperationScope, row.scope);
            EXPECT_EQ(plan.target().desktopReadOperationLane, row.readLane);
            EXPECT_EQ(plan.target().exactReadTarget, row.exactTarget);
            EXPECT_EQ(plan.target().pinnedWindowMutation.has_value(), row.pinned);
            if (plan.target().pinnedWindowMutation) {
                EXPECT_EQ(plan.target().pinnedWindowMutation->identity, windowIdentity());
            }
            EXPECT_EQ(plan.target().requiresPinnedWindowMutation,
                      vocabulary == Vocabulary::current ? row.requiresPinnedCurrent : row.requiresPinnedLegacy);
        }
        covered.insert(row.operation);
    }
    EXPECT_EQ(covered.size(), 30U);
}

TEST(TovikBridgeRequestPlan, EveryRequestCasePlansWithItsOwnOperationAndAConsistentTypedRule) {
    const auto& payloads = testing::requestPayloads();
    for (const auto key : platform::allCases<TovikBridgeRequest::CodingKeys>()) {
        const std::string name(platform::rawValue(key));
        SCOPED_TRACE(name);
        const auto payload = payloads.find(name);
        const TovikBridgeRequest request =
            decodeRequest(payload == payloads.end()
                              ? document(name, "")
                              : document(name, key == TovikBridgeRequest::CodingKeys::attestedOperation
                                                   ? testing::attestedRequestJson(document("click", R"({"target":{"kind":"elementId","value":"e1"},"clickType":"single"})"))
                                                   : payload->second));
        const Plan plan = semantics::requestPlan(request, Vocabulary::current);
        EXPECT_EQ(plan.descriptor().operation, request.operation());
        EXPECT_TRUE(plan.result().typedResponseRule.isConsistent(plan.descriptor().typedResponse));
        if (!plan.isMutating()) {
            EXPECT_TRUE(plan.result().allowedSuccessStates.empty());
        }
    }
}

TEST(TovikBridgeRequestPlan, AWrapperThatFailsValidationGetsTheRefusingPlan) {
    // A projected action around a read-only request is not a valid carriage.
    const TovikBridgeRequest request =
        decodeRequest(document("projectedAction", R"({"request":{"listApplications":{}}})"));
    const Plan plan = semantics::requestPlan(request, Vocabulary::current);
    EXPECT_EQ(&plan.request(), &request);
    EXPECT_EQ(&plan.carriageRequest(), &request);
    EXPECT_EQ(plan.descriptor().operation, TovikBridgeOperation::listApplications);
    EXPECT_TRUE(plan.descriptor().requiredPermissions.empty());
    EXPECT_EQ(plan.descriptor().lane.readPolicy, semantics::ReadLanePolicy::globalExclusive);
    EXPECT_EQ(plan.descriptor().typedResponse, semantics::TypedResponseBinding::noSuccessResponse);
    EXPECT_TRUE(plan.result().completion.is<Completion::ReadOnly>());
    EXPECT_TRUE(plan.result().responseFamilies.get().empty());
    EXPECT_TRUE(plan.result().deliveryRules.empty());
    EXPECT_EQ(plan.result().successResponsePolicy, Plan::SuccessResponsePolicy::errorOnly);
    EXPECT_EQ(plan.result().typedResponseRule, semantics::TypedResponseRule::none());
    EXPECT_EQ(plan.target().policy, TargetPolicy::notApplicable);
    EXPECT_EQ(plan.target().desktopReadOperationLane, exclusiveLane);
    EXPECT_FALSE(plan.target().pinnedWindowMutation.has_value());
    EXPECT_FALSE(plan.responseMatches(platform::json::decode<TovikBridgeResponse>(
        R"({"applications":{"_0":[]}})", platform::json::CoderOptions::bridge())));
}

TEST(TovikBridgeRequestPlan, AValidProjectedActionPlansTheRequestItCarries) {
    const TovikBridgeRequest request = decodeRequest(
        document("projectedAction", R"({"request":)" + document("setValue", R"({"target":"e1","value":"42"})") + "}"));
    const Plan plan = semantics::requestPlan(request, Vocabulary::legacy);
    EXPECT_EQ(&plan.carriageRequest(), &request);
    EXPECT_TRUE(plan.request().is<TovikBridgeRequest::SetValue>());
    EXPECT_EQ(&plan.request(), &request.as<TovikBridgeRequest::ProjectedAction>()->value->request);
    EXPECT_TRUE(plan.isMutating());
}

TEST(TovikBridgeRequestPlan, RequestEvidenceComesFromTheCarriageOnlyWhenItIsValid) {
    const std::string move = document(
        "moveWindow", R"({"target":{"kind":"windowId","windowId":7},"expectedIdentity":)" + planWindow() +
                          R"(,"position":[10.5,-20]})");
    const TovikBridgeRequest carried = decodeRequest(document("projectedAction", R"({"request":)" + move + "}"));
    ASSERT_FALSE(carried.operationTargetEvidence().empty());
    EXPECT_EQ(semantics::requestPlan(carried, Vocabulary::current).target().requestEvidence,
              carried.operationTargetEvidence());
    // A mutation carried directly inside an attested operation is refused, and claims nothing.
    const TovikBridgeRequest refused = decodeRequest(
        document("attestedOperation", testing::attestedRequestJson(move)));
    ASSERT_FALSE(refused.operationTargetEvidence().empty());
    EXPECT_TRUE(semantics::requestPlan(refused, Vocabulary::current).target().requestEvidence.empty());
}

TEST(TovikBridgeRequestPlan, ExplicitProcessIdentifiers) {
    const std::vector<std::pair<std::string, std::optional<std::int32_t>>> cases{
        {"PID:42", 42},
        {" \n pid:42\t", 42},
        {"Pid:+7", 7},
        {"PID:2147483647", 2147483647},
        {"PID:2147483648", std::nullopt},
        {"PID:0", std::nullopt},
        {"PID:-3", std::nullopt},
        {"PID: 42", std::nullopt},
        {"PID:4a", std::nullopt},
        {"PID:", std::nullopt},
        {"PID42", std::nullopt},
        {"TextEdit", std::nullopt},
        {"", std::nullopt},
        // A dotless i upper-cases to "I": the prefix is four characters, not four bytes.
        {"p\xC4\xB1" "d:42", 42},
        // An accent on the colon makes the fourth character another one: text, as the matcher
        // reads it, so no process scope for the 812 after the mark.
        {"PID:\u0301812", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(semantics::explicitProcessIdentifier(text), expected);
    }
}

TEST(TovikBridgeRequestPlan, HideApplicationTakesTheProcessScopeOnlyForTheExactProcessIdForm) {
    const auto hide = [](const std::string& identifier, bool withIdentity) {
        const std::string identity =
            withIdentity ? R"(,"expectedIdentity":{"processIdentifier":412,"processStartIdentity":7})" : "";
        return decodeRequest(document("hideApplication", R"({"identifier":")" + identifier + "\"" + identity + "}"));
    };
    const auto processScope = DesktopOperationScope::process(automation::ApplicationProcessIdentity{412, 7});
    EXPECT_EQ(semantics::desktopOperationScope(hide("PID:412", true)), processScope);
    for (const auto& [identifier, withIdentity] : std::vector<std::pair<std::string, bool>>{
             {"PID:0412", true}, {"pid:412", true}, {"PID:413", true}, {" PID:412", true}, {"PID:412", false},
             {"TextEdit", true}}) {
        SCOPED_TRACE(identifier);
        EXPECT_EQ(semantics::desktopOperationScope(hide(identifier, withIdentity)), DesktopOperationScope::global());
    }
}

TEST(TovikBridgeRequestPlan, ExactReadTargets) {
    const auto target = [](const std::string& caseName, const std::string& payload) {
        return semantics::exactReadTarget(decodeRequest(document(caseName, payload)));
    };
    const std::string capture = R"(,"visualizerMode":{"none":{}},"scale":{"native":{}}})";
    EXPECT_EQ(target("captureWindow", R"({"appIdentifier":"PID:9","windowId":4294967296)" + capture),
              ExactReadTarget::window(4294967296, std::nullopt));
    EXPECT_EQ(target("captureWindow", R"({"appIdentifier":" pid:9 ")" + capture), ExactReadTarget::process(9));
    EXPECT_EQ(target("captureWindow", R"({"appIdentifier":"TextEdit")" + capture), std::nullopt);

    // Only a context whose ids agree with its identity names a validated window.
    const auto identity = windowIdentity();
    const auto inspect = [&](std::int64_t windowID, std::int32_t processId) {
        return target("inspectAccessibilityTree", R"({"windowContext":{"applicationProcessId":)" +
                                                      std::to_string(processId) + R"(,"windowID":)" +
                                                      std::to_string(windowID) +
                                                      R"(,"windowMutationIdentity":)" + planWindow() + "}}");
    };
    EXPECT_EQ(inspect(4294967295, 412), ExactReadTarget::validatedWindow(identity));
    EXPECT_EQ(inspect(4294967294, 412), std::nullopt);
    EXPECT_EQ(inspect(4294967295, 413), std::nullopt);

    // A validated window reads on its own window lane; under the exclusive policy, globally.
    const semantics::Contract readOnly{Completion::readOnly(), TargetPolicy::responseResolved};
    EXPECT_EQ(semantics::desktopReadOperationLane(readOnly, semantics::ReadLanePolicy::exactTargetOrGlobalExclusive,
                                                  ExactReadTarget::validatedWindow(identity)),
              (semantics::DesktopReadOperationLane{DesktopOperationScope::window(identity), DesktopOperationAccess::read}));
    EXPECT_EQ(semantics::desktopReadOperationLane(readOnly, semantics::ReadLanePolicy::globalExclusive,
                                                  ExactReadTarget::validatedWindow(identity)),
              exclusiveLane);
    EXPECT_EQ(semantics::desktopReadOperationLane(readOnly, semantics::ReadLanePolicy::exactTargetOrGlobalExclusive,
                                                  ExactReadTarget::process(9)),
              exclusiveLane);
    EXPECT_EQ(semantics::desktopReadOperationLane(readOnly, semantics::ReadLanePolicy::none, std::nullopt), noLane);
    EXPECT_EQ(semantics::desktopReadOperationLane(semantics::Contract{Completion::requestDependent(true),
                                                                      TargetPolicy::global},
                                                  semantics::ReadLanePolicy::globalExclusive, std::nullopt),
              noLane);
}

TEST(TovikBridgeRequestPlan, CapturesWithoutVisualizerAreReadOnly) {
    const TovikBridgeRequest quiet = decodeRequest(
        document("captureArea", R"({"rect":[[0,0],[10,10]],"visualizerMode":{"none":{}},"scale":{"native":{}}})"));
    const Plan plan = semantics::requestPlan(quiet, Vocabulary::current);
    EXPECT_FALSE(plan.isMutating());
    EXPECT_EQ(plan.target().policy, TargetPolicy::notApplicable);
    EXPECT_TRUE(plan.result().deliveryRules.empty());
    EXPECT_TRUE(plan.result().allowedSuccessStates.empty());

    const TovikBridgeRequest flashing = decodeRequest(document(
        "captureArea", R"({"rect":[[0,0],[10,10]],"visualizerMode":{"screenshotFlash":{}},"scale":{"native":{}}})"));
    EXPECT_EQ(semantics::requestPlan(flashing, Vocabulary::current).result().completion, du(bg(M::capturePipeline)));
}

TEST(TovikBridgeRequestPlan, PlanQueries) {
    const TovikBridgeRequest drag = decodeRequest(dragDocument());
    const Plan plan = semantics::requestPlan(drag, Vocabulary::current);
    EXPECT_EQ(plan.deliveryRule(std::nullopt), nullptr);
    EXPECT_EQ(plan.deliveryRule(fg(M::windowTargetedEvents)), nullptr);
    ASSERT_NE(plan.deliveryRule(bg(M::windowTargetedEvents)), nullptr);
    EXPECT_EQ(plan.deliveryRule(bg(M::windowTargetedEvents))->units, UnitPolicy::exact(23));
    EXPECT_EQ(plan.defaultSuccessfulDispatchUnitCount(bg(M::windowTargetedEvents)),
              DesktopActionOutcome::DispatchUnitCount::make(23));
    EXPECT_EQ(plan.defaultSuccessfulDispatchUnitCount(bg(M::accessibilityAction)), std::nullopt);

    // A rule that admits no success is left out of the successful rules.
    const TovikBridgeRequest popover = decodeRequest(document(
        "rightClickDockItem", R"({"appName":"Finder","menuItem":"New Window"})"));
    const Plan dock = semantics::requestPlan(popover, Vocabulary::current);
    ASSERT_EQ(dock.result().deliveryRules.size(), 2U);
    EXPECT_EQ(dock.successfulDeliveryRules(), std::vector<DeliveryRule>{dock.result().deliveryRules.front()});
}

TEST(TovikBridgeRequestPlan, PinnedWindowMutationFollowsTheTaskVocabulary) {
    const TovikBridgeRequest focus = decodeRequest(
        document("focusWindow", R"({"target":{"kind":"index","app":"Safari","index":-1},"expectedIdentity":)" +
                                    planWindow() + "}"));
    EXPECT_FALSE(semantics::requestPlan(focus, semantics::contextVocabulary()).target().requiresPinnedWindowMutation);
    TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(true, [&] {
        EXPECT_EQ(semantics::contextVocabulary(), Vocabulary::current);
        EXPECT_TRUE(semantics::requestPlan(focus, semantics::contextVocabulary()).target().requiresPinnedWindowMutation);
    });
    const auto pinned = focus.pinnedWindowMutation();
    ASSERT_TRUE(pinned.has_value());
    EXPECT_EQ(pinned->identity, windowIdentity());
    EXPECT_EQ(pinned->target, focus.as<TovikBridgeRequest::FocusWindow>()->value.target);
    EXPECT_TRUE(focus.mayMutateDesktop());

    const TovikBridgeRequest list = decodeRequest(document("listApplications", ""));
    EXPECT_FALSE(list.mayMutateDesktop());
    EXPECT_FALSE(list.pinnedWindowMutation().has_value());
}

} // namespace
} // namespace tovik::bridge
