#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TovikAutomationKit/AutomationVocabulary/ExactWindowPixelFocusTypingServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowTargetedKeyboardServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedTypeServiceProtocol.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerActionTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {
namespace {

using Disposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;
using TypingOutcomeRoute = DesktopActionOutcome::Route;
using TypingDelivery = DesktopActionOutcome::Delivery;
using TypingResult = automation::UIAutomationActionResult<automation::TypeResult>;
using TypingCode = TovikBridgeErrorCode;
using Op = TovikBridgeOperation;

// What reached the facade, one line per call.
using TypingLog = std::vector<std::string>;

const automation::WindowMutationIdentity kTypingWindow{9, 42, 7, platform::Rect{10, 20, 300, 200},
                                                       std::nullopt};
const platform::Rect kTypingBounds{10, 20, 300, 200};
const automation::TypeResult kTyped{3, 2, 1};

const std::string kCompositeRefusal =
    "Truthful composite background typing receipts are not supported by this bridge host";

// Three keys posted to a window, unverified, naming `target` when given.
TypingResult typedInto(std::optional<automation::DesktopTargetIdentity> target) {
    return TypingResult(
        kTyped,
        DesktopActionOutcome::dispatchedUnverified(
            TypingOutcomeRoute::local,
            TypingDelivery{TypingDelivery::Mechanism::windowTargetedEvents, TypingDelivery::Mode::background},
            DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
            DesktopActionOutcome::DispatchUnitCount::make(3)),
        std::move(target));
}

// Types to a process, into exact windows and by pixel focus, without outcomes; each capability
// is a flag.
class PlainTypingAutomation : public fakes::BareAutomation,
                              public virtual automation::TargetedTypeServiceProtocol,
                              public virtual automation::ExactWindowTargetedKeyboardServiceProtocol,
                              public virtual automation::ExactWindowPixelFocusTypingServiceProtocol {
public:
    using fakes::BareAutomation::typeActions;

    bool targeted = true;
    bool pinned = true;
    bool exactKeyboard = true;
    bool pixelFocus = true;
    bool composite = true;
    TypingLog log;
    std::function<TypingResult()> answer = [] { return typedInto(std::nullopt); };

    bool supportsTargetedTypeActions() const override { return targeted; }
    bool supportsProcessGenerationPinnedTypeActions() const override { return pinned; }
    bool supportsExactWindowTargetedKeyboard() const override { return exactKeyboard; }
    std::optional<std::string> exactWindowTargetedKeyboardUnavailableReason() const override {
        return std::nullopt;
    }
    bool supportsExactWindowCompositeTypeDelivery() const override { return composite; }
    bool supportsExactWindowPixelFocusTyping() const override { return pixelFocus; }
    std::optional<std::string> exactWindowPixelFocusTypingUnavailableReason() const override {
        return std::nullopt;
    }

    automation::TypeResult typeActions(const std::vector<TypeAction>&, const TypingCadence&,
                                       const std::optional<std::string>&, std::int32_t pid) override {
        log.push_back("plain pid " + std::to_string(pid));
        return kTyped;
    }
    automation::TypeResult typeActions(const std::vector<TypeAction>&, const TypingCadence&,
                                       const std::optional<std::string>&,
                                       const automation::ApplicationProcessIdentity& identity) override {
        log.push_back("plain pinned " + std::to_string(identity.processIdentifier));
        return kTyped;
    }
    automation::TypeResult typeActions(const std::vector<TypeAction>&, const TypingCadence&,
                                       const std::optional<std::string>&,
                                       const automation::WindowMutationIdentity& identity,
                                       platform::Rect) override {
        log.push_back("plain window " + std::to_string(identity.windowID));
        return kTyped;
    }
    automation::TypeResult typeActions(const std::vector<TypeAction>&, const TypingCadence&,
                                       const std::optional<std::string>&,
                                       const automation::ExactWindowKeyboardTarget& target) override {
        log.push_back("plain keyboard " + std::to_string(target.windowIdentity.windowID));
        return kTyped;
    }
    TypingResult typeActionsByFocusingPixelWithOutcome(
        const automation::ExactWindowPixelFocusTypeRequest& request) override {
        log.push_back("pixel " + request.snapshotID + " " + std::to_string(request.windowIdentity.windowID));
        return answer();
    }
};

// The same that answers with outcomes.
class OutcomeTypingAutomation final : public PlainTypingAutomation, public fakes::UnreachedOutcomes {
public:
    using fakes::UnreachedOutcomes::typeActionsWithOutcome;

    Result<automation::TypeResult> typeActionsWithOutcome(const Actions&, const TypingCadence&,
                                                          const Snapshot&, std::int32_t pid) override {
        log.push_back("outcome pid " + std::to_string(pid));
        return answer();
    }
    Result<automation::TypeResult>
    typeActionsWithOutcome(const Actions&, const TypingCadence&, const Snapshot&,
                           const automation::ApplicationProcessIdentity& identity) override {
        log.push_back("outcome pinned " + std::to_string(identity.processIdentifier));
        return answer();
    }
    Result<automation::TypeResult> typeActionsWithOutcome(const Actions&, const TypingCadence&,
                                                          const Snapshot&,
                                                          const automation::WindowMutationIdentity& identity,
                                                          platform::Rect) override {
        log.push_back("outcome window " + std::to_string(identity.windowID));
        return answer();
    }
    Result<automation::TypeResult>
    typeActionsWithOutcome(const Actions&, const TypingCadence&, const Snapshot&,
                           const automation::ExactWindowKeyboardTarget& target) override {
        log.push_back("outcome keyboard " + std::to_string(target.windowIdentity.windowID));
        return answer();
    }
};

TovikBridgeRequest
processTyping(std::vector<TypeAction> actions,
              std::optional<automation::ApplicationProcessIdentity> receipt = std::nullopt) {
    return TovikBridgeRequest::targetedTypeActions(TovikBridgeTargetedTypeActionsRequest{
        std::move(actions), TypingCadence::fixed(0), std::nullopt, 42, std::move(receipt)});
}

TovikBridgeRequest windowTyping(std::vector<TypeAction> actions,
                                std::optional<automation::FocusedElementIdentity> focused = std::nullopt) {
    return TovikBridgeRequest::exactWindowTargetedTypeActions(
        TovikBridgeExactWindowTypeActionsRequest{std::move(actions), TypingCadence::fixed(0), std::nullopt,
                                                 kTypingWindow, kTypingBounds, std::move(focused)});
}

TovikBridgeRequest pixelTyping(std::vector<TypeAction> actions) {
    return TovikBridgeRequest::exactWindowPixelFocusType(TovikBridgeExactWindowPixelFocusTypeRequest{
        automation::ExactWindowPixelFocusTypeRequest{platform::Point{50, 60}, std::move(actions),
                                                     TypingCadence::fixed(0), "s", kTypingWindow,
                                                     kTypingBounds}});
}

// A host over a typing facade; it offers composite delivery only when it allows typing.
struct TypingHost {
    platform::testing::TempDir temp;
    std::shared_ptr<fakes::ActionServices> services = std::make_shared<fakes::ActionServices>();
    std::shared_ptr<PlainTypingAutomation> facade;
    std::vector<std::int32_t> observed;
    std::shared_ptr<TovikBridgeServer> server;

    TypingHost(std::shared_ptr<PlainTypingAutomation> automation, bool allowsTyping)
        : facade(std::move(automation)) {
        services->facade = facade;
        auto parameters = fakes::serverParameters(services, temp);
        parameters.automationActivityObserver = [this](std::int32_t pid) { observed.push_back(pid); };
        if (allowsTyping)
            parameters.allowedOperations = {Op::targetedTypeActions, Op::exactWindowTargetedTypeActions,
                                            Op::exactWindowPixelFocusType};
        server = fakes::makeServer(std::move(parameters));
    }

    TovikBridgeHandledResponse send(const TovikBridgeRequest& request, bool attested) {
        return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(
            attested, [&] { return server->handleTargetedAutomationRequest(request); });
    }
};

TEST(TovikBridgeTyping, TheCompositeGateAsksForAttestationTheHostTagAndTheFacadeForEveryTypingRequest) {
    TypingHost host(std::make_shared<OutcomeTypingAutomation>(), true);
    TypingHost untagged(std::make_shared<OutcomeTypingAutomation>(), false);
    // Each answer names the process it typed to, so that even the unpinned path is attested.
    host.facade->answer = [] {
        return typedInto(automation::DesktopTargetIdentity(automation::ApplicationProcessIdentity{42, 7}));
    };
    ASSERT_TRUE(host.server->hostCapabilities().contains("compositeTypeDelivery"));
    ASSERT_FALSE(untagged.server->hostCapabilities().contains("compositeTypeDelivery"));

    const std::vector<std::vector<TypeAction>> composite{
        {TypeAction::text("a")},
        {TypeAction::clear()},
        {TypeAction::key(SpecialKey::tab), TypeAction::key(SpecialKey::space)},
        {TypeAction::key(SpecialKey::delete_)},
        {TypeAction::key(SpecialKey::forwardDelete)},
        {TypeAction::key(SpecialKey::leftArrow)},
        {TypeAction::key(SpecialKey::rightArrow)},
        {TypeAction::key(SpecialKey::home)},
        {TypeAction::key(SpecialKey::end)},
    };
    const std::vector<std::vector<TypeAction>> plain{
        {TypeAction::key(SpecialKey::return_), TypeAction::key(SpecialKey::tab)},
        {TypeAction::text("")},
        {TypeAction::key(SpecialKey::upArrow), TypeAction::key(SpecialKey::escape),
         TypeAction::key(SpecialKey::f5)},
    };
    const std::vector<std::pair<std::string, std::function<TovikBridgeRequest(std::vector<TypeAction>)>>>
        requests{
            {"process", [](std::vector<TypeAction> a) { return processTyping(std::move(a)); }},
            {"window", [](std::vector<TypeAction> a) { return windowTyping(std::move(a)); }},
            {"pixel", [](std::vector<TypeAction> a) { return pixelTyping(std::move(a)); }},
        };
    for (const auto& [name, make] : requests) {
        SCOPED_TRACE(name);
        for (std::size_t index = 0; index < composite.size(); ++index) {
            SCOPED_TRACE(index);
            const auto request = make(composite[index]);
            // Outside attested semantics, on a host and facade that could deliver it.
            host.observed.clear();
            fakes::expectPlainRefusal(
                fakes::thrown<TovikBridgeErrorEnvelope>([&] { host.send(request, false); }),
                TypingCode::operationNotSupported, kCompositeRefusal);
            // Attested, on a host that does not offer composite delivery.
            fakes::expectPlainRefusal(
                fakes::thrown<TovikBridgeErrorEnvelope>([&] { untagged.send(request, true); }),
                TypingCode::operationNotSupported, kCompositeRefusal);
            // Attested, over a facade that cannot report it.
            host.facade->composite = false;
            fakes::expectPlainRefusal(
                fakes::thrown<TovikBridgeErrorEnvelope>([&] { host.send(request, true); }),
                TypingCode::operationNotSupported, kCompositeRefusal);
            host.facade->composite = true;
            EXPECT_TRUE(host.observed.empty());
            EXPECT_TRUE(host.facade->log.empty());
            EXPECT_TRUE(untagged.facade->log.empty());
        }
        // With all three it is typed.
        EXPECT_NO_THROW(host.send(make(composite.front()), true));
        EXPECT_EQ(host.facade->log.size(), 1u);
        host.facade->log.clear();
        // Typing that needs no composite delivery skips the gate, even plainly on a host without
        // the tag over a facade that cannot deliver composites.
        untagged.facade->composite = false;
        for (const auto& actions : plain) {
            untagged.facade->log.clear();
            const auto handled = untagged.send(make(actions), false);
            EXPECT_EQ(untagged.facade->log.size(), 1u);
            ASSERT_NE(fakes::responsePayload<TovikBridgeResponse::TypeResult>(handled.response), nullptr);
        }
        untagged.facade->composite = true;
        untagged.facade->log.clear();
    }
}

TEST(TovikBridgeTyping, RefusalsComeInOrderBeforeAnyKey) {
    struct Case {
        std::string name;
        TovikBridgeRequest request;
        std::function<void(PlainTypingAutomation&)> flags;
        TypingCode code;
        std::string message;
        std::vector<std::int32_t> expectedObserved;
    };
    const auto none = [](PlainTypingAutomation&) {};
    const std::vector<TypeAction> text{TypeAction::text("hi")};
    const std::vector<TypeAction> tab{TypeAction::key(SpecialKey::tab)};
    const automation::ApplicationProcessIdentity otherProcess{43, 7};
    const automation::ApplicationProcessIdentity sameProcess{42, 7};
    const std::vector<Case> cases{
        {"background typing switched off, before the composite gate",
         processTyping(text),
         [](auto& s) { s.targeted = false; },
         TypingCode::operationNotSupported,
         "Background typing is not supported by this bridge host",
         {}},
        {"a composite refusal comes before the observer and the receipt",
         processTyping(text, otherProcess),
         none,
         TypingCode::operationNotSupported,
         kCompositeRefusal,
         {}},
        {"receipt of another process, before the pinned capability",
         processTyping(tab, otherProcess),
         [](auto& s) { s.pinned = false; },
         TypingCode::invalidRequest,
         "Targeted typing PID does not match its process-generation receipt",
         {42}},
        {"pinned typing without pinned support",
         processTyping(tab, sameProcess),
         [](auto& s) { s.pinned = false; },
         TypingCode::operationNotSupported,
         "Process-generation-pinned background typing is not supported by this bridge host",
         {42}},
        {"exact-window keyboard switched off, before the composite gate",
         windowTyping(text),
         [](auto& s) { s.exactKeyboard = false; },
         TypingCode::operationNotSupported,
         "Atomic exact-window background typing is not supported by this bridge host",
         {}},
        {"exact-window typing does not need background typing",
         windowTyping(text),
         [](auto& s) { s.targeted = false; },
         TypingCode::operationNotSupported,
         kCompositeRefusal,
         {}},
        {"pixel focus switched off, before the composite gate",
         pixelTyping(text),
         [](auto& s) { s.pixelFocus = false; },
         TypingCode::operationNotSupported,
         "Atomic exact-window pixel-focus typing is not supported by this bridge host",
         {}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto facade = std::make_shared<OutcomeTypingAutomation>();
        testCase.flags(*facade);
        TypingHost host(facade, true);
        fakes::expectPlainRefusal(
            fakes::thrown<TovikBridgeErrorEnvelope>([&] { host.send(testCase.request, false); }),
            testCase.code, testCase.message);
        EXPECT_EQ(host.observed, testCase.expectedObserved);
        EXPECT_TRUE(facade->log.empty());
    }
    // A facade that does none of the three capabilities is refused by each handler's own check.
    platform::testing::TempDir temp;
    auto services = std::make_shared<fakes::ActionServices>();
    const auto server = fakes::makeServer(fakes::serverParameters(services, temp));
    for (const auto& [request, message] : std::vector<std::pair<TovikBridgeRequest, std::string>>{
             {processTyping(tab), "Background typing is not supported by this bridge host"},
             {windowTyping(tab),
              "Atomic exact-window background typing is not supported by this bridge host"},
             {pixelTyping(tab),
              "Atomic exact-window pixel-focus typing is not supported by this bridge host"}}) {
        SCOPED_TRACE(message);
        fakes::expectPlainRefusal(fakes::thrown<TovikBridgeErrorEnvelope>(
                                      [&] { server->handleTargetedAutomationRequest(request); }),
                                  TypingCode::operationNotSupported, message);
    }
}

// Which operation each request reaches, what it answers and the target its mutation falls back to.
TEST(TovikBridgeTyping, EachPathReachesItsOperationWithItsFallback) {
    const std::vector<TypeAction> tab{TypeAction::key(SpecialKey::tab)};
    const automation::FocusedElementIdentity focused{
        42, 9, "AXTextField", std::nullopt, std::nullopt, platform::Rect{40, 60, 100, 20}};
    struct Case {
        std::string name;
        TovikBridgeRequest request;
        bool attested;
        std::string withOutcomes;
        std::string plainly;
        Disposition fallback;
    };
    const std::vector<Case> cases{
        {"process, no receipt", processTyping(tab), false, "outcome pid 42", "plain pid 42",
         Disposition::external()},
        {"pinned process", processTyping(tab, automation::ApplicationProcessIdentity{42, 7}), true,
         "outcome pinned 42", "plain pinned 42", Disposition::requestPinned()},
        {"window by identity and bounds", windowTyping(tab), true, "outcome window 9", "plain window 9",
         Disposition::requestPinned()},
        {"window with a focused element", windowTyping(tab, focused), true, "outcome keyboard 9",
         "plain keyboard 9", Disposition::requestPinned()},
        {"pixel focus", pixelTyping(tab), true, "pixel s 9", "pixel s 9", Disposition::requestPinned()},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TypingHost host(std::make_shared<OutcomeTypingAutomation>(), true);
        const auto handled = host.send(testCase.request, testCase.attested);
        EXPECT_EQ(host.facade->log, TypingLog{testCase.withOutcomes});
        const auto* typed = fakes::responsePayload<TovikBridgeResponse::TypeResult>(handled.response);
        ASSERT_NE(typed, nullptr);
        EXPECT_EQ(*typed, kTyped);
        ASSERT_TRUE(handled.mutation);
        EXPECT_EQ(handled.mutation->target, testCase.fallback);
        EXPECT_EQ(host.observed, std::vector<std::int32_t>{42});

        // Without outcomes the plain call answers without a mutation record; pixel focus has no
        // plain call and still reports its outcome, also under attested semantics.
        TypingHost plainHost(std::make_shared<PlainTypingAutomation>(), true);
        const bool pixel = testCase.plainly.starts_with("pixel");
        const auto plainly = plainHost.send(testCase.request, pixel);
        EXPECT_EQ(plainHost.facade->log, TypingLog{testCase.plainly});
        ASSERT_NE(fakes::responsePayload<TovikBridgeResponse::TypeResult>(plainly.response), nullptr);
        EXPECT_EQ(plainly.mutation.has_value(), pixel);
    }
}

// Attested, without outcomes: the provider lookup refuses before anything is typed; the process
// path without a receipt has no fallback, so a result naming no target is indeterminate.
TEST(TovikBridgeTyping, AttestedTypingNeedsOutcomesAndAnExactTarget) {
    TypingHost plainHost(std::make_shared<PlainTypingAutomation>(), true);
    const std::vector<TypeAction> tab{TypeAction::key(SpecialKey::tab)};
    for (const auto& request : {processTyping(tab), windowTyping(tab)}) {
        const auto failure = fakes::thrownFailure([&] { plainHost.send(request, true); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), "The Bridge automation provider cannot attest mutation outcomes.");
    }
    EXPECT_TRUE(plainHost.facade->log.empty());

    TypingHost host(std::make_shared<OutcomeTypingAutomation>(), true);
    const auto failure = fakes::thrownFailure([&] { host.send(processTyping(tab), true); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->outcome().state(), DesktopActionOutcome::State::indeterminate);
    EXPECT_EQ(failure->message(), "The desktop action completed without its required exact target receipt.");
    EXPECT_EQ(host.facade->log, TypingLog{"outcome pid 42"});
}

} // namespace
} // namespace tovik::bridge
