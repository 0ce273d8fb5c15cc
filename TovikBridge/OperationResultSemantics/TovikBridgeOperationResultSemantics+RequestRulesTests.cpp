#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+TypedResponseRules.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
namespace semantics = TovikBridgeOperationResultSemantics;
using semantics::DeliveryRule;
using semantics::UnitPolicy;
using Op = TovikBridgeOperation;
using State = DesktopActionOutcome::State;
using Delivery = DesktopActionOutcome::Delivery;
using M = Delivery::Mechanism;
using Mode = Delivery::Mode;
using Strings = std::vector<std::string>;

TovikBridgeRequest request(const std::string& document) {
    return json::decode<TovikBridgeRequest>(document, json::CoderOptions::bridge());
}

TovikBridgeResponse response(const std::string& document) {
    return json::decode<TovikBridgeResponse>(document, json::CoderOptions::bridge());
}

// The document of one case with its sample payload (or none).
template <typename Envelope>
std::string sampleDocument(std::string_view name, const std::map<std::string, std::string>& payloads) {
    const auto payload = payloads.find(std::string(name));
    if (payload == payloads.end())
        return "{\"" + std::string(name) + "\":{}}";
    return "{\"" + std::string(name) + "\":{\"_0\":" + payload->second + "}}";
}

std::string units(const UnitPolicy& policy) {
    return policy.visit(platform::Overloaded{
        [](const UnitPolicy::Exact& exact) { return "exact(" + std::to_string(exact.count) + ")"; },
        [](const UnitPolicy::OneOf& oneOf) {
            std::string text = "oneOf(";
            for (std::size_t index = 0; index < oneOf.counts.size(); ++index)
                text += (index == 0 ? "" : ",") + std::to_string(oneOf.counts[index]);
            return text + ")";
        },
        [](const UnitPolicy::Range& range) {
            return "range(" + std::to_string(range.lowerBound) + "," + std::to_string(range.upperBound) + ")";
        },
        [](const UnitPolicy::Positive&) { return std::string("pos"); },
        [](const UnitPolicy::Variable&) { return std::string("var"); },
    });
}

// "mechanism/mode units", then " fail <units>" and " no success" where they apply.
Strings describe(const std::vector<DeliveryRule>& rules) {
    Strings lines;
    for (const DeliveryRule& rule : rules) {
        std::string line = std::string(platform::rawValue(rule.delivery.mechanism)) + "/" +
                           std::string(platform::rawValue(rule.delivery.mode)) + " " + units(rule.units);
        if (rule.failureUnits)
            line += " fail " + units(*rule.failureUnits);
        if (!rule.allowsSuccessfulOutcome)
            line += " no success";
        lines.push_back(line);
    }
    return lines;
}

Strings rulesOf(const TovikBridgeRequest& value) {
    return describe(
        semantics::deliveryRules(value, semantics::operationDescriptor(value.operation()).contract));
}

Strings rulesOf(const std::string& document) {
    return rulesOf(request(document));
}

TovikBridgeRequest sample(std::string_view name) {
    return request(sampleDocument<TovikBridgeRequest>(name, testing::requestPayloads()));
}

// The sample observation with another target and capture focus.
TovikBridgeRequest observation(automation::DesktopObservationTargetRequest target,
                               automation::CaptureFocus focus) {
    automation::DesktopObservationRequest value =
        sample("desktopObservation").as<TovikBridgeRequest::DesktopObservation>()->value;
    value.target = std::move(target);
    value.capture.focus = focus;
    return TovikBridgeRequest::desktopObservation(std::move(value));
}

automation::DesktopObservationTargetRequest popover(bool openIfNeeded) {
    return automation::DesktopObservationTargetRequest::menubarPopover(
        {"Wi-Fi"}, openIfNeeded ? std::optional(automation::MenuBarPopoverOpenOptions{}) : std::nullopt);
}

TEST(TovikBridgeRequestRules, EveryRequestCaseAgreesWithItsDescriptor) {
    const auto& payloads = testing::requestPayloads();
    for (const auto key : platform::allCases<TovikBridgeRequest::CodingKeys>()) {
        if (key == TovikBridgeRequest::CodingKeys::attestedOperation ||
            key == TovikBridgeRequest::CodingKeys::projectedAction)
            continue;
        SCOPED_TRACE(platform::rawValue(key));
        const TovikBridgeRequest value =
            request(sampleDocument<TovikBridgeRequest>(platform::rawValue(key), payloads));
        const semantics::OperationDescriptor& descriptor = semantics::operationDescriptor(value.operation());
        EXPECT_TRUE(semantics::typedResponseRule(value).isConsistent(descriptor.typedResponse));
        if (descriptor.contract.completion.is<semantics::Completion::ReadOnly>()) {
            EXPECT_TRUE(semantics::deliveryRules(value, descriptor.contract).empty());
            EXPECT_TRUE(semantics::allowedSuccessStates(value, descriptor.contract.completion).empty());
        }
    }
}

TEST(TovikBridgeRequestRules, ResponseFamiliesMatchExactlyTheirCase) {
    using F = semantics::ResponseFamily;
    const std::map<std::string, std::string> renamed{
        {"snapshotId", "snapshotID"},
        {"foregroundModifierClickResult", "modifierClickResult"},
        {"exactWindowHeldPointerOwner", "heldPointerOwner"},
        {"exactWindowHeldPointerReceipt", "heldPointerReceipt"},
        {"exactWindowHeldPointerTermination", "heldPointerTermination"}};
    std::size_t matched = 0;
    for (const auto key : platform::allCases<TovikBridgeResponse::CodingKeys>()) {
        const std::string name(platform::rawValue(key));
        SCOPED_TRACE(name);
        const TovikBridgeResponse value =
            response(sampleDocument<TovikBridgeResponse>(name, testing::responsePayloads()));
        const std::string familyName = renamed.contains(name) ? renamed.at(name) : name;
        for (const F family : platform::allCases<F>()) {
            const bool expected = platform::rawValue(family) == familyName;
            EXPECT_EQ(semantics::matches(family, value), expected) << platform::rawValue(family);
            if (expected)
                ++matched;
        }
    }
    EXPECT_EQ(matched, platform::enumCaseCount<F>());
    // A projected action matches nothing until it is unwrapped.
    EXPECT_FALSE(semantics::matches(F::ok, response(R"({"projectedAction":{"_0":{"response":{"ok":{}}}}})")));
    EXPECT_TRUE(semantics::matches(F::ok, response(R"({"ok":{}})")));
    EXPECT_FALSE(semantics::matches(F::bool_, response(R"({"ok":{}})")));
}

TEST(TovikBridgeRequestRules, ScrollRoutesFollowPointTargetAndMagnitude) {
    const auto scroll = [](const std::string& fields) {
        return rulesOf(R"({"targetedScroll":{"_0":{"request":{"direction":"down",)" + fields +
                       R"(,"smooth":false,"delay":0}}}})");
    };
    EXPECT_EQ(scroll(R"("amount":-1,"point":[3,4],"foreground":false)"),
              (Strings{"accessibility_action/background exact(1)", "accessibility_value/background exact(1)",
                       "window_targeted_events/background exact(1)"}));
    EXPECT_EQ(scroll(R"("amount":0,"target":"e1","foreground":false)"),
              (Strings{"accessibility_action/background exact(1)", "accessibility_value/background exact(1)",
                       "window_targeted_events/background exact(1)"}));
    EXPECT_EQ(
        scroll(R"("amount":-5,"target":"e1","foreground":false)"),
        (Strings{"accessibility_action/background oneOf(1,5)", "accessibility_value/background exact(1)",
                 "window_targeted_events/background exact(5)"}));
    EXPECT_EQ(scroll(R"("amount":-9223372036854775808,"point":[3,4],"foreground":false)"),
              (Strings{"accessibility_action/background oneOf(1,9223372036854775807)",
                       "accessibility_value/background exact(1)",
                       "window_targeted_events/background exact(9223372036854775807)"}));
    EXPECT_EQ(scroll(R"("amount":3,"foreground":true)"), (Strings{"global_events/foreground var"}));
    EXPECT_EQ(scroll(R"("amount":3,"point":[3,4],"foreground":true)"), Strings{});
    EXPECT_EQ(scroll(R"("amount":3,"point":[3,4],"target":"e1","foreground":false)"), Strings{});
    EXPECT_EQ(rulesOf(R"({"scroll":{"_0":{"request":{"direction":"down","amount":3,"smooth":false,"delay":0,)"
                      R"("foreground":true}}}})"),
              (Strings{"global_events/foreground var"}));
}

TEST(TovikBridgeRequestRules, TypingAndHotkeyRoutes) {
    const std::string window = testing::windowIdentityJson();
    const auto targeted = [&](const std::string& actions) {
        return rulesOf(R"({"targetedTypeActions":{"_0":{"actions":)" + actions +
                       R"(,"cadence":{"kind":"human","wordsPerMinute":120},"targetProcessIdentifier":42}}})");
    };
    EXPECT_EQ(targeted(R"([{"kind":"key","key":"return"},{"kind":"text","text":""}])"),
              (Strings{"process_targeted_events/background var", "accessibility_action/background var"}));
    EXPECT_EQ(targeted(R"([{"kind":"key","key":"left"}])"),
              (Strings{"process_targeted_events/background var", "accessibility_action/background var",
                       "accessibility_value/background var", "composite/background var"}));
    EXPECT_EQ(rulesOf(R"({"exactWindowTargetedTypeActions":{"_0":{"actions":[{"kind":"clear"}],)"
                      R"("cadence":{"kind":"human","wordsPerMinute":120},"expectedWindowIdentity":)" +
                      window + R"(,"expectedWindowBounds":[[0,0],[800,600]]}}})"),
              (Strings{"window_targeted_events/background var", "accessibility_action/background var",
                       "accessibility_value/background var", "composite/background var"}));

    const auto pixel = [&](const std::string& actions) {
        return rulesOf(
            R"({"exactWindowPixelFocusType":{"_0":{"request":{"point":[5,6],"actions":)" + actions +
            R"(,"cadence":{"kind":"human","wordsPerMinute":120},"snapshotID":"s","windowIdentity":)" +
            window + R"(,"windowBounds":[[0,0],[800,600]]}}}})");
    };
    EXPECT_EQ(pixel(R"([{"kind":"text","text":"ab"},{"kind":"key","key":"delete"}])"),
              (Strings{"composite/background pos", "accessibility_value/background pos"}));
    EXPECT_EQ(pixel(R"([{"kind":"text","text":"ab"},{"kind":"key","key":"tab"}])"),
              (Strings{"composite/background pos", "accessibility_value/background pos no success"}));
    EXPECT_EQ(pixel(R"([{"kind":"key","key":"tab"}])"),
              (Strings{"composite/background pos", "accessibility_value/background pos no success"}));

    EXPECT_EQ(
        rulesOf(
            R"({"targetedHotkey":{"_0":{"keys":"cmd+a","holdDuration":0,"targetProcessIdentifier":42}}})"),
        (Strings{"accessibility_action/background var", "process_targeted_events/background var",
                 "window_targeted_events/background var", "accessibility_value/background exact(1)"}));
    const auto exactHotkey = [&](const std::string& fields) {
        return rulesOf(R"({"exactWindowTargetedHotkey":{"_0":{)" + fields + R"(,"expectedWindowIdentity":)" +
                       window + R"(,"expectedWindowBounds":[[0,0],[800,600]]}}})");
    };
    const std::string focused =
        R"("expectedFocusedElement":{"processIdentifier":412,"windowID":7,"role":"AXTextField","frame":[[1,2],[3,4]]})";
    EXPECT_EQ(exactHotkey(R"("keys":"cmd+v","holdDuration":0)"),
              (Strings{"accessibility_action/background var", "window_targeted_events/background var"}));
    EXPECT_EQ(exactHotkey(R"("keys":"cmd+v","holdDuration":0,"clipboardClaim":{"changeCount":3})"),
              (Strings{"window_targeted_events/background exact(4)"}));
    EXPECT_EQ(exactHotkey(R"("keys":"cmd+v","holdDuration":1,"clipboardClaim":{"changeCount":3},)"
                          R"("backgroundPreparation":"blankWindowChrome",)" +
                          focused),
              (Strings{"native_framework/background exact(1) no success", "composite/background exact(8)"}));
    EXPECT_EQ(exactHotkey(R"("keys":"cmd+v","holdDuration":0,"clipboardClaim":{"changeCount":3},)"
                          R"("backgroundPreparation":"blankWindowChrome",)" +
                          focused),
              Strings{});
    EXPECT_EQ(exactHotkey(R"("keys":"cmd+v","holdDuration":5,"clipboardClaim":{"changeCount":3},)"
                          R"("backgroundPreparation":"blankWindowChrome")"),
              Strings{});
}

TEST(TovikBridgeRequestRules, PointerWindowApplicationAndMenuRoutes) {
    const std::string drag =
        R"({"exactWindowDrag":{"_0":{"snapshotID":"ps1_0123456789abcdef0123456789abcdef","target":{"identity":)"
        R"({"windowID":7,"ownerProcessIdentifier":412,"ownerProcessStartIdentity":99,)"
        R"("capturedBounds":[[100,100],[400,300]]},"bounds":[[100,100],[400,300]]},"from":[150,150],"to":[300,250],)"
        R"("durationMilliseconds":500,"steps":STEPS,"button":"left"}}})";
    const auto dragWith = [&](const std::string& steps) {
        std::string document = drag;
        document.replace(document.find("STEPS"), 5, steps);
        return rulesOf(document);
    };
    EXPECT_EQ(dragWith("10"), (Strings{"window_targeted_events/background exact(13) fail range(1,13)"}));
    EXPECT_EQ(dragWith("96"), (Strings{"window_targeted_events/background exact(99) fail range(1,99)"}));
    EXPECT_EQ(dragWith("97"), Strings{});
    EXPECT_EQ(dragWith("0"), Strings{});
    // The sample drag names a window whose captured bounds differ from its target's.
    EXPECT_EQ(rulesOf(sample("exactWindowDrag")), Strings{});

    EXPECT_EQ(
        rulesOf(R"({"click":{"_0":{"target":{"kind":"coordinates","x":1,"y":2},"clickType":"single"}}})"),
        (Strings{"global_events/foreground var"}));
    EXPECT_EQ(rulesOf(R"({"click":{"_0":{"target":{"kind":"query","value":"Save"},"clickType":"single"}}})"),
              (Strings{"accessibility_action/foreground exact(1)", "accessibility_action/background exact(1)",
                       "global_events/foreground var", "window_targeted_events/background var"}));
    EXPECT_EQ(
        rulesOf(R"({"targetedClick":{"_0":{"target":{"kind":"coordinates","x":1,"y":2},"clickType":"triple",)"
                R"("targetProcessIdentifier":42}}})"),
        Strings{});
    EXPECT_EQ(rulesOf(R"({"hideDock":{}})"), (Strings{"native_framework/background exact(2)"}));
    EXPECT_EQ(rulesOf(R"({"rightClickDockItem":{"_0":{"appName":"Mail","menuItem":"Quit"}}})"),
              (Strings{"composite/foreground exact(2)", "global_events/foreground exact(1) no success"}));
    EXPECT_EQ(rulesOf(R"({"rightClickDockItem":{"_0":{"appName":"Mail"}}})"),
              (Strings{"global_events/foreground exact(1)"}));
    EXPECT_EQ(rulesOf(R"({"clickMenuItemByName":{"_0":{"appIdentifier":"TextEdit","itemName":"Save"}}})"),
              (Strings{"accessibility_action/foreground pos"}));
    EXPECT_EQ(rulesOf(R"({"clickMenuItem":{"_0":{"appIdentifier":"TextEdit","itemPath":"File > Save",)"
                      R"("deliveryMode":"background"}}})"),
              (Strings{"accessibility_action/background pos"}));
    const std::string launch = R"({"launchApplicationWithOptions":{"_0":{"applicationIdentifier":"TextEdit",)"
                               R"("activates":ACTIVATES,"createsNewInstance":false,"openURLs":[],)"
                               R"("waitForWindow":false,"waitUntilReady":false}}})";
    std::string activating = launch;
    activating.replace(activating.find("ACTIVATES"), 9, "true");
    std::string background = launch;
    background.replace(background.find("ACTIVATES"), 9, "false");
    EXPECT_EQ(rulesOf(activating),
              (Strings{"native_framework/foreground var", "accessibility_action/foreground var"}));
    EXPECT_EQ(rulesOf(background), (Strings{"native_framework/background var"}));
    EXPECT_EQ(rulesOf(sampleDocument<TovikBridgeRequest>("relaunchApplicationWithOptions",
                                                         testing::requestPayloads())),
              (Strings{"native_framework/foreground pos", "accessibility_action/foreground pos"}));
    EXPECT_EQ(rulesOf(sample("closeWindow")),
              (Strings{"accessibility_action/background oneOf(1,2)", "accessibility_action/foreground pos",
                       "accessibility_value/foreground pos", "accessibility_value/background exact(1)",
                       "native_framework/foreground pos", "global_events/foreground pos",
                       "composite/foreground pos"}));
    EXPECT_EQ(rulesOf(sampleDocument<TovikBridgeRequest>("beginExactWindowHeldPointer",
                                                         testing::requestPayloads())),
              (Strings{"window_targeted_events/background exact(2) fail oneOf(1,2,3)"}));
    // Everything else takes its one route from the contract.
    EXPECT_EQ(rulesOf(sample("literalInsert")), (Strings{"clipboard_transaction/foreground exact(1)"}));
    EXPECT_EQ(rulesOf(sample("listWindowMutationInventory")), Strings{});
}

TEST(TovikBridgeRequestRules, ObservationAndCaptureRoutesDependOnTheRequest) {
    using automation::CaptureFocus;
    EXPECT_EQ(rulesOf(observation(popover(true), CaptureFocus::background)),
              (Strings{"window_targeted_events/background pos", "capture_pipeline/background pos",
                       "composite/background pos no success"}));
    EXPECT_EQ(rulesOf(observation(popover(true), CaptureFocus::auto_)),
              (Strings{"window_targeted_events/background pos", "capture_pipeline/foreground pos",
                       "composite/foreground pos no success"}));
    EXPECT_EQ(rulesOf(observation(popover(false), CaptureFocus::foreground)),
              (Strings{"capture_pipeline/foreground var"}));

    const TovikBridgeRequest capture = sample("captureArea");
    EXPECT_TRUE(semantics::deliveryRules(capture, {semantics::Completion::requestDependent(false),
                                                   semantics::TargetPolicy::global})
                    .empty());
    EXPECT_EQ(describe(semantics::deliveryRules(
                  capture, {semantics::Completion::requestDependent(true), semantics::TargetPolicy::global})),
              (Strings{"capture_pipeline/background exact(1)"}));
}

TEST(TovikBridgeRequestRules, AWrapperThatDoesNotUnwrapHasNoRoutes) {
    const TovikBridgeRequest nested =
        request(R"({"projectedAction":{"_0":{"request":{"projectedAction":{"_0":{"request":)"
                R"({"hideDock":{}}}}}}}})");
    EXPECT_EQ(nested.operation(), Op::hideDock);
    const TovikBridgeRequest& unwrapped = nested.unwrappedOperationRequest();
    const semantics::Contract contract = semantics::operationDescriptor(Op::hideDock).contract;
    // hideDock answers without reading a payload; a payload-reading rule refuses.
    EXPECT_EQ(describe(semantics::deliveryRules(unwrapped, contract)),
              (Strings{"native_framework/background exact(2)"}));
    const TovikBridgeRequest scroll = request(
        R"({"projectedAction":{"_0":{"request":{"projectedAction":{"_0":{"request":{"scroll":{"_0":{"request":)"
        R"({"direction":"down","amount":3,"smooth":false,"delay":0,"foreground":true}}}}}}}}}})");
    EXPECT_TRUE(semantics::deliveryRules(scroll.unwrappedOperationRequest(),
                                         semantics::operationDescriptor(Op::scroll).contract)
                    .empty());
    EXPECT_EQ(semantics::typedResponseRule(scroll.unwrappedOperationRequest()),
              semantics::TypedResponseRule::none());
}

TEST(TovikBridgeRequestRules, FailureUnitsWithoutARouteAndSuccessStates) {
    const auto failureUnits = [](const std::string& document) {
        return semantics::deliveryAgnosticFailureUnits(request(document));
    };
    EXPECT_EQ(failureUnits(R"({"showAllApplications":{}})"), UnitPolicy::variable());
    EXPECT_EQ(failureUnits(R"({"hideOtherApplications":{"_0":{"identifier":"TextEdit"}}})"),
              UnitPolicy::variable());
    EXPECT_EQ(failureUnits(R"({"rightClickDockItem":{"_0":{"appName":"Mail","menuItem":"Quit"}}})"),
              UnitPolicy::exact(2));
    EXPECT_EQ(failureUnits(R"({"rightClickDockItem":{"_0":{"appName":"Mail"}}})"), std::nullopt);
    EXPECT_EQ(failureUnits(R"({"hideDock":{}})"), std::nullopt);

    const auto states = [](const TovikBridgeRequest& value) {
        return semantics::allowedSuccessStates(
            value, semantics::operationDescriptor(value.operation()).contract.completion);
    };
    using States = std::vector<State>;
    const States all{State::confirmedChange, State::confirmedNoChange, State::dispatchedUnverified,
                     State::suspectedNoop};
    EXPECT_EQ(states(request(R"({"hideDock":{}})")), all);
    EXPECT_EQ(states(request(R"({"quitApplication":{"_0":{"identifier":"TextEdit","force":false}}})")),
              (States{State::confirmedChange, State::dispatchedUnverified, State::suspectedNoop}));
    EXPECT_EQ(states(request(R"({"dialogClickButton":{"_0":{"buttonText":"OK"}}})")), States{});
    EXPECT_EQ(states(request(R"({"listApplications":{}})")), States{});
    EXPECT_EQ(states(sample("exactWindowTargetedHotkey")), (States{State::dispatchedUnverified}));
    EXPECT_EQ(states(sample("exactDialogClickButton")), (States{State::confirmedChange}));
    EXPECT_EQ(states(sample("launchApplication")),
              (States{State::confirmedChange, State::confirmedNoChange, State::dispatchedUnverified}));

    // An observation's default contract changes nothing; a refined mutating one gets states.
    const TovikBridgeRequest opening = observation(popover(true), automation::CaptureFocus::auto_);
    const TovikBridgeRequest screen = sample("desktopObservation");
    EXPECT_EQ(semantics::allowedSuccessStates(opening, semantics::Completion::requestDependent(false)),
              States{});
    EXPECT_EQ(semantics::allowedSuccessStates(opening, semantics::Completion::requestDependent(true)),
              (States{State::confirmedNoChange, State::dispatchedUnverified}));
    EXPECT_EQ(semantics::allowedSuccessStates(screen, semantics::Completion::requestDependent(true)), all);
}

} // namespace
} // namespace tovik::bridge
