#include "TovikAutomationKit/AutomationVocabulary/MenuServiceProtocol.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "Platform/Core/Enum.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

using Outcome = DesktopActionOutcome;

// A conformer of the base protocol alone, whose clicks succeed without a result of their own.
class PlainMenuService final : public MenuServiceProtocol {
public:
    MenuStructure listMenus(const std::string&) override { return listed; }
    MenuStructure listFrontmostMenus() override { return listed; }
    void clickMenuItem(const std::string&, const std::string&) override { ++clicks; }
    void clickMenuItemByName(const std::string&, const std::string&) override { ++clicks; }
    void clickMenuExtra(const std::string&) override { ++clicks; }
    bool isMenuExtraMenuOpen(const std::string&, std::optional<std::int32_t>) override { return false; }
    std::optional<platform::Rect> menuExtraOpenMenuFrame(const std::string&, std::optional<std::int32_t>) override {
        return std::nullopt;
    }
    std::vector<MenuExtraInfo> listMenuExtras() override { return {}; }
    std::vector<MenuBarItemInfo> listMenuBarItems(bool) override { return {}; }
    ClickResult clickMenuBarItem(const std::string&) override { return clicked(); }
    ClickResult clickMenuBarItem(std::int64_t) override { return clicked(); }

    ClickResult clicked() {
        ++clicks;
        return ClickResult{};
    }
    using MenuServiceProtocol::listMenus;
    MenuStructure listed;
    int clicks = 0;
};

TEST(MenuServiceProtocol, PlainClicksReportDispatchedUnverifiedWithTheirDelivery) {
    PlainMenuService service;
    using Delivery = Outcome::Delivery;
    struct Case {
        std::function<std::optional<Outcome>()> call;
        Delivery delivery;
    };
    const Case cases[] = {
        {[&] { return service.clickMenuItemResult("Editor", "File > Save").outcome; },
         {Delivery::Mechanism::accessibilityAction, Delivery::Mode::background}},
        {[&] { return service.clickMenuItemByNameResult("Editor", "Save").outcome; },
         {Delivery::Mechanism::accessibilityAction, Delivery::Mode::background}},
        {[&] { return service.clickMenuExtraResult("Clock").outcome; },
         {Delivery::Mechanism::accessibilityAction, Delivery::Mode::foreground}},
        {[&] { return service.clickMenuBarItemResult("Clock").outcome; },
         {Delivery::Mechanism::globalEvents, Delivery::Mode::foreground}},
        {[&] { return service.clickMenuBarItemResult(std::int64_t{2}).outcome; },
         {Delivery::Mechanism::globalEvents, Delivery::Mode::foreground}},
    };
    for (const auto& c : cases) {
        const auto outcome = c.call();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(*outcome, Outcome::dispatchedUnverified(Outcome::Route::local, c.delivery,
                                                          Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                                          std::nullopt));
        EXPECT_EQ(outcome->retrySafety(), Outcome::RetrySafety::unsafe);
    }
    EXPECT_EQ(service.clicks, 5);
}

TEST(MenuServiceProtocol, AMenuBarItemRequestNeedsAConformerThatKeepsLeafEvidence) {
    PlainMenuService service;
    const MenuBarItemActionRequest request(
        std::int64_t{0},
        DesktopSelectedLeafEvidence(DesktopSelectedLeafEvidence::Kind::menuBarItem, "index:0",
                                    DesktopSelectedLeafEvidence::MatchKind::index,
                                    DesktopActionTargetReceipt{412, 7, std::nullopt}, 0, "Clock", std::nullopt,
                                    "AXMenuBarItem", std::nullopt, platform::Rect(10, 0, 40, 22),
                                    DesktopSelectedLeafEvidence::digestCandidateSet({"Clock"}), 1, 1, false));
    try {
        service.clickMenuBarItemResult(request);
        ADD_FAILURE() << "no error";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(), "The menu service cannot preserve selected status-item evidence.");
        EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::runtimeIncompatible);
    }
    EXPECT_EQ(service.clicks, 0);
}

TEST(MenuServiceProtocol, ThePinnedListingNeedsAStartIdentity) {
    PlainMenuService service;
    service.listed.application.processIdentifier = 412;
    const MenuListRequest request("PID:412", {412, 7});
    EXPECT_THROW(service.listMenus(request), DesktopActionFailure);
    service.listed.application.processStartIdentity = 7;
    EXPECT_EQ(service.listMenus(request).application.processIdentifier, 412);
}

TEST(MenuServiceProtocol, GenerationPinnedResultsNeedAnOutcomeAndThePinnedTarget) {
    PlainMenuService service;
    const ApplicationProcessIdentity pin{412, 7};
    const auto refusedBeforeDispatch = Outcome::refused(Outcome::Route::local, Outcome::RefusalReason::targetUnavailable);
    const auto dispatched = Outcome::dispatchedUnverified(
        Outcome::Route::bridge, {Outcome::Delivery::Mechanism::accessibilityAction, Outcome::Delivery::Mode::background},
        Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt);
    const auto message = [&](const UIAutomationActionResult<>& result) -> std::string {
        try {
            service.validatedGenerationPinnedMenuResult(result, pin, "Menu click");
            return "passed";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.targetReceipt(), (DesktopActionTargetReceipt{412, 7, std::nullopt}));
            return std::string(platform::rawValue(failure.outcome().state())) + ": " + failure.message();
        }
    };
    EXPECT_EQ(message({{}, std::nullopt}), "indeterminate: Menu click returned without a canonical outcome.");
    EXPECT_EQ(message({{}, refusedBeforeDispatch}), "passed");
    EXPECT_EQ(message({{}, dispatched, DesktopTargetIdentity(pin)}), "passed");
    EXPECT_EQ(message({{}, dispatched, DesktopTargetIdentity(ApplicationProcessIdentity{412, 8})}),
              "indeterminate: Menu click returned a missing or mismatched process-generation target.");
    EXPECT_EQ(message({{}, Outcome::confirmedNoChange(Outcome::Route::local)}),
              "refused: Menu click returned a missing or mismatched process-generation target.");
}

} // namespace
} // namespace tovik::automation
