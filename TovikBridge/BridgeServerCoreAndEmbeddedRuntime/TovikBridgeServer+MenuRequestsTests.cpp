#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerActionTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerReadTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge {
namespace menu_requests_tests {

using namespace automation;
using Request = TovikBridgeRequest;
using Response = TovikBridgeResponse;
using Mode = DesktopActionOutcome::Delivery::Mode;
using Mechanism = DesktopActionOutcome::Delivery::Mechanism;
using State = DesktopActionOutcome::State;
using Route = DesktopActionOutcome::Route;
using Reason = DesktopActionOutcome::RefusalReason;
using Disposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;

const ApplicationProcessIdentity kEditorGeneration{124, 90000000000001ull};

DesktopActionOutcome menuClickOutcome(Mode mode) {
    return DesktopActionOutcome::confirmedChange(Route::local, {Mechanism::accessibilityAction, mode},
                                                 DesktopActionOutcome::DispatchUnitCount::one());
}

DesktopSelectedLeafEvidence menuBarLeaf(std::int64_t selectedIndex) {
    std::vector<std::string> titles;
    for (std::int64_t i = 0; i <= selectedIndex; ++i)
        titles.push_back("Extra " + std::to_string(i));
    return DesktopSelectedLeafEvidence(
        DesktopSelectedLeafEvidence::Kind::menuBarItem, "index:" + std::to_string(selectedIndex),
        DesktopSelectedLeafEvidence::MatchKind::index, DesktopActionTargetReceipt{300, 4, std::nullopt},
        selectedIndex, titles.back(), std::nullopt, "AXMenuBarItem", std::nullopt,
        platform::Rect(10, 0, 40, 22), DesktopSelectedLeafEvidence::digestCandidateSet(titles),
        static_cast<std::int64_t>(titles.size()), 1, false);
}

// Only the plain menu interface: every call recorded, every answer fixed.
class PlainMenuService : public virtual MenuServiceProtocol {
public:
    using MenuServiceProtocol::listMenus;
    std::vector<std::string> calls;

    MenuStructure listMenus(const std::string& for_) override {
        calls.push_back("listMenus " + for_);
        if (for_ == "Missing")
            throw TovikError::invalidInput("no application Missing");
        MenuStructure structure;
        structure.application.name = for_;
        return structure;
    }
    MenuStructure listFrontmostMenus() override {
        calls.push_back("listFrontmostMenus");
        return MenuStructure{};
    }
    void clickMenuItem(const std::string& app, const std::string& itemPath) override {
        calls.push_back("clickMenuItem " + app + " " + itemPath);
    }
    void clickMenuItemByName(const std::string& app, const std::string& itemName) override {
        calls.push_back("clickMenuItemByName " + app + " " + itemName);
    }
    void clickMenuExtra(const std::string& title) override { calls.push_back("clickMenuExtra " + title); }
    bool isMenuExtraMenuOpen(const std::string&, std::optional<std::int32_t>) override {
        calls.push_back("isMenuExtraMenuOpen");
        return false;
    }
    std::optional<platform::Rect> menuExtraOpenMenuFrame(const std::string& title,
                                                         std::optional<std::int32_t> ownerPID) override {
        calls.push_back("menuExtraOpenMenuFrame " + title + " " +
                        (ownerPID ? std::to_string(*ownerPID) : "-"));
        if (title == "Closed")
            return std::nullopt;
        return platform::Rect(1, 2, 3, 4);
    }
    std::vector<MenuExtraInfo> listMenuExtras() override {
        calls.push_back("listMenuExtras");
        return {};
    }
    std::vector<MenuBarItemInfo> listMenuBarItems(bool includeRaw) override {
        calls.push_back(std::string("listMenuBarItems ") + (includeRaw ? "raw" : "plain"));
        return {};
    }
    ClickResult clickMenuBarItem(const std::string& named) override {
        calls.push_back("clickMenuBarItem " + named);
        return ClickResult{};
    }
    ClickResult clickMenuBarItem(std::int64_t at) override {
        calls.push_back("clickMenuBarItem #" + std::to_string(at));
        return ClickResult{};
    }
};

// Clicks with action results, but neither generation pins nor exact leaves.
class ResultMenuService : public PlainMenuService, public virtual MenuServiceActionResultProviding {
public:
    // What every click that returns a result reports.
    std::optional<DesktopActionOutcome> outcome = menuClickOutcome(Mode::background);
    std::optional<DesktopTargetIdentity> target = DesktopTargetIdentity(kEditorGeneration);
    std::optional<std::vector<DesktopSelectedLeafEvidence>> leaves;

    UIAutomationActionResult<> clickMenuItemActionResult(const std::string& app,
                                                         const std::string& itemPath) override {
        return result<std::monostate>("clickMenuItemActionResult " + app + " " + itemPath, {});
    }
    UIAutomationActionResult<> clickMenuItemByNameActionResult(const std::string& app,
                                                               const std::string& itemName) override {
        return result<std::monostate>("clickMenuItemByNameActionResult " + app + " " + itemName, {});
    }
    UIAutomationActionResult<> clickMenuExtraActionResult(const std::string& title) override {
        return result<std::monostate>("clickMenuExtraActionResult " + title, {});
    }
    UIAutomationActionResult<ClickResult> clickMenuBarItemActionResult(const std::string& named) override {
        return result("clickMenuBarItemActionResult " + named, ClickResult{});
    }
    UIAutomationActionResult<ClickResult> clickMenuBarItemActionResult(std::int64_t at) override {
        return result("clickMenuBarItemActionResult #" + std::to_string(at), ClickResult{});
    }

protected:
    template <typename Payload> UIAutomationActionResult<Payload> result(std::string call, Payload payload) {
        calls.push_back(std::move(call));
        return UIAutomationActionResult<Payload>(std::move(payload), outcome, target, leaves);
    }
};

// Every capability the attested form asks for.
class CapableMenuService final : public ResultMenuService,
                                 public MenuServiceGenerationPinnedActionResultProviding,
                                 public MenuServiceExactLeafActionResultProviding {
public:
    using ResultMenuService::clickMenuBarItemActionResult;
    using ResultMenuService::clickMenuItemActionResult;
    using ResultMenuService::clickMenuItemByNameActionResult;

    UIAutomationActionResult<> clickMenuItemActionResult(const MenuItemActionRequest& request) override {
        return result<std::monostate>("pinned clickMenuItem " + request.appIdentifier() + " " +
                                          request.itemPath() + " " +
                                          std::string(platform::rawValue(request.deliveryMode())),
                                      {});
    }
    UIAutomationActionResult<>
    clickMenuItemByNameActionResult(const MenuItemByNameActionRequest& request) override {
        return result<std::monostate>(
            "pinned clickMenuItemByName " + request.appIdentifier() + " " + request.itemName(), {});
    }
    UIAutomationActionResult<ClickResult>
    clickMenuBarItemActionResult(const MenuBarItemActionRequest& request) override {
        ClickResult clicked;
        clicked.elementDescription = "exact leaf";
        const std::string selector =
            request.name() ? *request.name() : "#" + std::to_string(*request.index());
        return result("exact clickMenuBarItem " + selector, clicked);
    }
};

class MenuRequestServices final : public fakes::FakeServices {
public:
    explicit MenuRequestServices(std::shared_ptr<MenuServiceProtocol> menu)
        : FakeServices(std::nullopt), menu_(std::move(menu)) {}
    std::shared_ptr<MenuServiceProtocol> menu() const override { return menu_; }

private:
    std::shared_ptr<MenuServiceProtocol> menu_;
};

class TovikBridgeServerMenuRequests : public ::testing::Test {
protected:
    std::shared_ptr<TovikBridgeServer> serverOver(std::shared_ptr<MenuServiceProtocol> menu) {
        return fakes::makeServer(
            fakes::serverParameters(std::make_shared<MenuRequestServices>(std::move(menu)), temp));
    }

    // The handler's answer in one form of the flag.
    static TovikBridgeHandledResponse handled(TovikBridgeServer& on, const Request& request, bool attested) {
        return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(
            attested, [&] { return on.handleMenuRequest(request); });
    }
    TovikBridgeHandledResponse attested(const Request& request) { return handled(*server, request, true); }
    std::optional<DesktopActionFailure> attestedFailure(TovikBridgeServer& on, const Request& request) {
        return fakes::thrownFailure([&] { (void)handled(on, request, true); });
    }

    static Request menuItemClick(std::string app, std::optional<ApplicationProcessIdentity> identity,
                                 std::optional<Mode> mode) {
        TovikBridgeMenuClickRequest click(std::move(app), "File > Save", identity, Mode::background);
        click.deliveryMode = mode;
        return Request::clickMenuItem(click);
    }
    static Request namedMenuItemClick(std::optional<ApplicationProcessIdentity> identity,
                                      std::optional<Mode> mode) {
        TovikBridgeMenuClickByNameRequest click("PID:124", "Save", identity, Mode::background);
        click.deliveryMode = mode;
        return Request::clickMenuItemByName(click);
    }

    platform::testing::TempDir temp;
    std::shared_ptr<CapableMenuService> menus = std::make_shared<CapableMenuService>();
    std::shared_ptr<TovikBridgeServer> server = serverOver(menus);
};

TEST_F(TovikBridgeServerMenuRequests, ReadsPassTheServiceAnswerThroughInBothFormsWithoutAMutation) {
    for (const bool attestedForm : {false, true}) {
        SCOPED_TRACE(attestedForm ? "attested" : "legacy");
        menus->calls.clear();
        const auto list =
            handled(*server, Request::listMenus(TovikBridgeMenuListRequest{"PID:124"}), attestedForm);
        ASSERT_TRUE(list.response.is<Response::MenuStructure>());
        EXPECT_EQ(list.response.as<Response::MenuStructure>()->value.application.name, "PID:124");
        fakes::expectPlainRead(list);

        const Request reads[] = {
            Request::listFrontmostMenus(), Request::listMenuExtras(),
            Request::menuExtraOpenMenuFrame(TovikBridgeMenuExtraOpenRequest{"Wi-Fi", 88}),
            Request::menuExtraOpenMenuFrame(TovikBridgeMenuExtraOpenRequest{"Closed", std::nullopt}),
            Request::listMenuBarItems(true)};
        for (const Request& read : reads)
            fakes::expectPlainRead(handled(*server, read, attestedForm));
        const auto frame = handled(*server, reads[2], attestedForm);
        ASSERT_TRUE(frame.response.is<Response::Rect>());
        EXPECT_EQ(frame.response.as<Response::Rect>()->value, platform::Rect(1, 2, 3, 4));
        const auto closed = handled(*server, reads[3], attestedForm);
        ASSERT_TRUE(closed.response.is<Response::Rect>());
        EXPECT_FALSE(closed.response.as<Response::Rect>()->value.has_value());
        EXPECT_TRUE(handled(*server, reads[4], attestedForm).response.is<Response::MenuBarItems>());

        EXPECT_EQ(menus->calls, (std::vector<std::string>{
                                    "listMenus PID:124", "listFrontmostMenus", "listMenuExtras",
                                    "menuExtraOpenMenuFrame Wi-Fi 88", "menuExtraOpenMenuFrame Closed -",
                                    "listMenuBarItems raw", "menuExtraOpenMenuFrame Wi-Fi 88",
                                    "menuExtraOpenMenuFrame Closed -", "listMenuBarItems raw"}));
    }

    // The service's own error reaches the caller unchanged; another family is no menu request.
    const auto missing = fakes::thrown<TovikError>(
        [&] { (void)attested(Request::listMenus(TovikBridgeMenuListRequest{"Missing"})); });
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(*missing, TovikError::invalidInput("no application Missing"));
    const auto other =
        fakes::thrown<TovikBridgeErrorEnvelope>([&] { (void)attested(Request::listApplications()); });
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->errorCode(), TovikBridgeErrorCode::invalidRequest);
    EXPECT_EQ(other->message(), "Unexpected request for operation listApplications");
}

TEST_F(TovikBridgeServerMenuRequests, LegacyClicksCallThePlainServiceAndRecordNoMutation) {
    const auto plain = std::make_shared<PlainMenuService>();
    const auto legacyServer = serverOver(plain);
    const ApplicationProcessIdentity other{999, 1};
    const Request clicks[] = {
        // Pin and mode are ignored, however wrong.
        menuItemClick("Notes", other, std::nullopt),
        namedMenuItemClick(std::nullopt, std::nullopt),
        Request::clickMenuExtra(TovikBridgeMenuBarClickByNameRequest{"Wi-Fi", std::nullopt}),
        Request::clickMenuBarItemNamed(TovikBridgeMenuBarClickByNameRequest{"Clock", std::nullopt}),
        Request::clickMenuBarItemIndex(TovikBridgeMenuBarClickByIndexRequest{-2, menuBarLeaf(5)}),
    };
    for (const Request& click : clicks)
        fakes::expectPlainRead(handled(*legacyServer, click, false));
    EXPECT_TRUE(handled(*legacyServer, clicks[0], false).response.is<Response::Ok>());
    EXPECT_TRUE(handled(*legacyServer, clicks[3], false).response.is<Response::ClickResult>());
    EXPECT_EQ(plain->calls, (std::vector<std::string>{
                                "clickMenuItem Notes File > Save", "clickMenuItemByName PID:124 Save",
                                "clickMenuExtra Wi-Fi", "clickMenuBarItem Clock", "clickMenuBarItem #-2",
                                "clickMenuItem Notes File > Save", "clickMenuBarItem Clock"}));
}

TEST_F(TovikBridgeServerMenuRequests, MenuItemPinningRefusesBeforeTheCapabilityGateAndBeforeDispatch) {
    const auto plain = std::make_shared<PlainMenuService>();
    const auto plainServer = serverOver(plain);
    struct Case {
        const char* name;
        Request request;
        TovikBridgeServer* on;
        std::string message;
        Reason reason;
        std::string hint;
    };
    const std::string outdatedClient = "Update the Bridge client before retrying.";
    const std::string outdatedHost = "Update the runtime host before retrying this menu mutation.";
    const std::vector<Case> cases = {
        {"no identity nor mode, capable host", menuItemClick("PID:124", std::nullopt, std::nullopt),
         server.get(), "Protocol 1.29 menu mutation omitted its process-generation target.",
         Reason::runtimeIncompatible, outdatedClient},
        {"no identity nor mode, plain host", menuItemClick("PID:124", std::nullopt, std::nullopt),
         plainServer.get(), "Protocol 1.29 menu mutation omitted its process-generation target.",
         Reason::runtimeIncompatible, outdatedClient},
        {"no mode", menuItemClick("PID:124", kEditorGeneration, std::nullopt), plainServer.get(),
         "Protocol 1.29 menu mutation omitted its explicit delivery mode.", Reason::runtimeIncompatible,
         outdatedClient},
        {"named, no identity", namedMenuItemClick(std::nullopt, std::nullopt), plainServer.get(),
         "Protocol 1.29 named menu mutation omitted its process-generation target.",
         Reason::runtimeIncompatible, outdatedClient},
        {"named, no mode", namedMenuItemClick(kEditorGeneration, std::nullopt), plainServer.get(),
         "Protocol 1.29 named menu mutation omitted its explicit delivery mode.", Reason::runtimeIncompatible,
         outdatedClient},
        {"pinned, plain host", menuItemClick("PID:124", kEditorGeneration, Mode::background),
         plainServer.get(), "The menu service cannot honor a process-generation-pinned action target.",
         Reason::runtimeIncompatible, outdatedHost},
        {"named pinned, plain host", namedMenuItemClick(kEditorGeneration, Mode::foreground),
         plainServer.get(), "The menu service cannot honor a process-generation-pinned action target.",
         Reason::runtimeIncompatible, outdatedHost},
        {"identifier of another process", menuItemClick("PID:123", kEditorGeneration, Mode::background),
         server.get(), "The menu mutation target contradicts its process-generation identity.",
         Reason::invalidRequest, "List the running applications again (`apps`) and retry with the target it gives."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failure = attestedFailure(*c.on, c.request);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->message(), c.message);
        EXPECT_EQ(failure->hint(), c.hint);
        EXPECT_EQ(failure->outcome().state(), State::refused);
        EXPECT_EQ(failure->outcome().route(), Route::local);
        EXPECT_EQ(failure->outcome().refusalReason(), c.reason);
        EXPECT_TRUE(failure->outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>());
        EXPECT_FALSE(failure->standardErrorCode().has_value());
        if (c.reason == Reason::runtimeIncompatible) {
            EXPECT_FALSE(failure->causeDescription().has_value());
        }
    }
    // The contradiction names the initialiser's own words as its cause.
    const auto contradiction =
        attestedFailure(*server, menuItemClick("PID:123", kEditorGeneration, Mode::background));
    ASSERT_TRUE(contradiction.has_value());
    EXPECT_EQ(
        contradiction->causeDescription(),
        TovikError::invalidInput("Exact menu item identifier must match its process-generation identity")
            .localizedDescription());
    const auto named =
        attestedFailure(*server, Request::clickMenuItemByName(TovikBridgeMenuClickByNameRequest(
                                     "Notes", "Save", kEditorGeneration, Mode::background)));
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->message(),
              "The named menu mutation target contradicts its process-generation identity.");
    EXPECT_TRUE(plain->calls.empty());
    EXPECT_TRUE(menus->calls.empty());
}

TEST_F(TovikBridgeServerMenuRequests, PinnedMenuItemClicksProveTheGenerationAndTheDeliveryMode) {
    const ApplicationProcessIdentity relaunched{124, kEditorGeneration.processStartIdentity + 1};
    const auto window = DesktopTargetIdentity(UIAutomationTarget::ExactWindow(
        WindowMutationIdentity{31, 124, kEditorGeneration.processStartIdentity,
                               platform::Rect(0, 0, 300, 200), false},
        platform::Rect(0, 0, 300, 200), std::nullopt));
    struct Case {
        const char* name;
        Mode requested;
        std::optional<DesktopActionOutcome> outcome;
        std::optional<DesktopTargetIdentity> target;
        std::optional<std::string> failure; // nothing: answered
    };
    const std::string differentTarget =
        "The click menu item provider returned a target different from its pinned request.";
    const std::string contradictedMode =
        "The click menu item provider contradicted its requested delivery mode.";
    const std::vector<Case> cases = {
        {"process target, same mode", Mode::background, menuClickOutcome(Mode::background),
         DesktopTargetIdentity(kEditorGeneration), std::nullopt},
        {"window of the pinned generation", Mode::foreground, menuClickOutcome(Mode::foreground), window,
         std::nullopt},
        {"no change, other mode", Mode::background, DesktopActionOutcome::confirmedNoChange(Route::local),
         DesktopTargetIdentity(kEditorGeneration), std::nullopt},
        {"same pid, other start identity", Mode::background, menuClickOutcome(Mode::background),
         DesktopTargetIdentity(relaunched), differentTarget},
        {"no target", Mode::background, menuClickOutcome(Mode::background), std::nullopt, differentTarget},
        {"changed in another mode", Mode::background, menuClickOutcome(Mode::foreground),
         DesktopTargetIdentity(kEditorGeneration), contradictedMode},
        {"no outcome", Mode::background, std::nullopt, DesktopTargetIdentity(kEditorGeneration),
         "The click menu item provider returned without a canonical action outcome."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        menus->calls.clear();
        menus->outcome = c.outcome;
        menus->target = c.target;
        const Request click = menuItemClick("PID:124", kEditorGeneration, c.requested);
        if (!c.failure) {
            const auto answered = attested(click);
            EXPECT_TRUE(answered.response.is<Response::Ok>());
            ASSERT_TRUE(answered.mutation.has_value());
            EXPECT_EQ(answered.mutation->outcome, *c.outcome);
            EXPECT_EQ(answered.mutation->target, Disposition::requestPinned());
            EXPECT_FALSE(answered.selectedLeafEvidence.has_value());
            EXPECT_FALSE(answered.readTargetIdentity.has_value());
        } else {
            const auto failure = attestedFailure(*server, click);
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->message(), *c.failure);
            EXPECT_EQ(failure->outcome().state(), State::indeterminate);
            EXPECT_EQ(failure->outcome().route(), Route::local);
            EXPECT_EQ(failure->outcome().evidence(), DesktopActionOutcome::Evidence::completionUnknown);
            if (c.outcome) {
                // What the provider reported it sent stays on the failure.
                EXPECT_EQ(failure->outcome().delivery(), c.outcome->delivery());
                EXPECT_EQ(failure->outcome().dispatchState().unitCount(),
                          DesktopActionOutcome::DispatchUnitCount::one());
                EXPECT_EQ(failure->hint(),
                          "Observe the intended application before retrying and update the runtime host.");
                EXPECT_FALSE(failure->causeDescription().has_value());
            }
        }
        EXPECT_EQ(menus->calls, std::vector<std::string>{"pinned clickMenuItem PID:124 File > Save " +
                                                         std::string(platform::rawValue(c.requested))});
    }

    // The named click checks under its own label.
    menus->outcome = menuClickOutcome(Mode::foreground);
    menus->target = DesktopTargetIdentity(kEditorGeneration);
    const auto named = attestedFailure(*server, namedMenuItemClick(kEditorGeneration, Mode::background));
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->message(),
              "The click menu item by name provider contradicted its requested delivery mode.");
    menus->outcome = DesktopActionOutcome::refused(Route::local, Reason::targetUnavailable);
    const auto refused = attestedFailure(*server, namedMenuItemClick(kEditorGeneration, Mode::background));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->message(),
              "The click menu item by name provider refused the request before dispatch.");
    EXPECT_EQ(refused->outcome(), *menus->outcome);
}

TEST_F(TovikBridgeServerMenuRequests,
       MenuBarAndExtraClicksNeedTheirGateThenEvidenceAndReportTheProvidersLeaf) {
    // A menu extra needs no evidence; it records the provider's target and leaf.
    menus->leaves = std::vector<DesktopSelectedLeafEvidence>{menuBarLeaf(1)};
    const auto extra =
        attested(Request::clickMenuExtra(TovikBridgeMenuBarClickByNameRequest{"Wi-Fi", std::nullopt}));
    EXPECT_TRUE(extra.response.is<Response::Ok>());
    ASSERT_TRUE(extra.mutation.has_value());
    EXPECT_EQ(extra.mutation->target, Disposition::handlerResolved(DesktopTargetIdentity(kEditorGeneration)));
    EXPECT_EQ(extra.selectedLeafEvidence, menus->leaves);

    const auto named = attested(
        Request::clickMenuBarItemNamed(TovikBridgeMenuBarClickByNameRequest{"Clock", menuBarLeaf(2)}));
    ASSERT_TRUE(named.response.is<Response::ClickResult>());
    EXPECT_EQ(named.response.as<Response::ClickResult>()->value.elementDescription, "exact leaf");
    ASSERT_TRUE(named.mutation.has_value());
    EXPECT_EQ(named.mutation->outcome, menuClickOutcome(Mode::background));
    EXPECT_EQ(named.selectedLeafEvidence, menus->leaves);
    EXPECT_EQ(menus->calls,
              (std::vector<std::string>{"clickMenuExtraActionResult Wi-Fi", "exact clickMenuBarItem Clock"}));
    menus->calls.clear();

    // Without evidence the menu-bar clicks are refused before dispatch.
    for (const auto& [request, message] : std::vector<std::pair<Request, std::string>>{
             {Request::clickMenuBarItemNamed(TovikBridgeMenuBarClickByNameRequest{"Clock", std::nullopt}),
              "Protocol 1.29 named menu bar mutation omitted selected-leaf evidence."},
             {Request::clickMenuBarItemIndex(TovikBridgeMenuBarClickByIndexRequest{2, std::nullopt}),
              "Protocol 1.29 indexed menu bar mutation omitted selected-leaf evidence."}}) {
        const auto failure = attestedFailure(*server, request);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->message(), message);
        EXPECT_EQ(failure->hint(), "Update the Bridge client before retrying.");
        EXPECT_EQ(failure->outcome().refusalReason(), Reason::runtimeIncompatible);
    }
    // Evidence that contradicts the index is the request's own invalid input, not a refusal.
    const auto contradicted = fakes::thrown<TovikError>([&] {
        (void)attested(
            Request::clickMenuBarItemIndex(TovikBridgeMenuBarClickByIndexRequest{3, menuBarLeaf(2)}));
    });
    ASSERT_TRUE(contradicted.has_value());
    EXPECT_EQ(*contradicted,
              TovikError::invalidInput("Menu bar index contradicts its selected-leaf evidence"));
    EXPECT_TRUE(menus->calls.empty());

    // A provider without an exact target fails after the call, under the operation's label.
    menus->target.reset();
    const auto targetless = attestedFailure(
        *server, Request::clickMenuBarItemIndex(TovikBridgeMenuBarClickByIndexRequest{2, menuBarLeaf(2)}));
    ASSERT_TRUE(targetless.has_value());
    EXPECT_EQ(targetless->message(),
              "The click indexed menu bar item service completed without an exact target identity.");
    EXPECT_EQ(menus->calls, std::vector<std::string>{"exact clickMenuBarItem #2"});

    // A host without exact leaves refuses both menu-bar clicks before looking at the evidence;
    // one without action results refuses the menu extra too.
    const auto resultOnly = std::make_shared<ResultMenuService>();
    const auto resultServer = serverOver(resultOnly);
    const auto plainServer = serverOver(std::make_shared<PlainMenuService>());
    const std::string leafGate = "The menu service cannot preserve selected status-item evidence.";
    const struct {
        TovikBridgeServer* on;
        Request request;
        std::string message;
    } gates[] = {
        {resultServer.get(),
         Request::clickMenuBarItemNamed(TovikBridgeMenuBarClickByNameRequest{"Clock", std::nullopt}),
         leafGate},
        {resultServer.get(),
         Request::clickMenuBarItemIndex(TovikBridgeMenuBarClickByIndexRequest{3, menuBarLeaf(2)}), leafGate},
        {plainServer.get(),
         Request::clickMenuExtra(TovikBridgeMenuBarClickByNameRequest{"Wi-Fi", std::nullopt}),
         "The menu service cannot return an exact action target."},
    };
    for (const auto& gate : gates) {
        const auto failure = attestedFailure(*gate.on, gate.request);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->message(), gate.message);
        EXPECT_EQ(failure->hint(), "Update the runtime host before retrying this menu mutation.");
        EXPECT_TRUE(failure->outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>());
    }
    EXPECT_TRUE(resultOnly->calls.empty());
}

TEST_F(TovikBridgeServerMenuRequests, TheAuthorisedDispatchSendsAllTenMenuOperationsHere) {
    for (const Request& request :
         {Request::listMenus(TovikBridgeMenuListRequest{"Notes"}), Request::listFrontmostMenus(),
          Request::clickMenuItem(
              TovikBridgeMenuClickRequest("Notes", "File > Save", std::nullopt, Mode::background)),
          Request::clickMenuItemByName(
              TovikBridgeMenuClickByNameRequest("Notes", "Save", std::nullopt, Mode::background)),
          Request::listMenuExtras(),
          Request::clickMenuExtra(TovikBridgeMenuBarClickByNameRequest{"Wi-Fi", std::nullopt}),
          Request::menuExtraOpenMenuFrame(TovikBridgeMenuExtraOpenRequest{"Wi-Fi", std::nullopt}),
          Request::listMenuBarItems(false),
          Request::clickMenuBarItemNamed(TovikBridgeMenuBarClickByNameRequest{"Clock", std::nullopt}),
          Request::clickMenuBarItemIndex(TovikBridgeMenuBarClickByIndexRequest{1, std::nullopt})}) {
        SCOPED_TRACE(std::string(platform::rawValue(request.operation())));
        menus->calls.clear();
        (void)server->handleAuthorized(request, std::nullopt, PermissionsStatus{});
        EXPECT_EQ(menus->calls.size(), 1u);
    }
}

} // namespace menu_requests_tests
} // namespace tovik::bridge
