#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/DockServiceActionResultProviding.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using Outcome = DesktopActionOutcome;
using Delivery = Outcome::Delivery;

// Plain requirements only, recording which ran.
class PlainDock : public virtual DockServiceProtocol {
public:
    std::vector<std::string> calls;

    std::vector<DockItem> listDockItems(bool) override { return {}; }
    void launchFromDock(const std::string& appName) override { calls.push_back("launch " + appName); }
    void addToDock(const std::string&, bool) override {}
    void removeFromDock(const std::string&) override {}
    void rightClickDockItem(const std::string& appName, const std::optional<std::string>& menuItem) override {
        calls.push_back("right-click " + appName + (menuItem ? " " + *menuItem : ""));
    }
    void hideDock() override { calls.push_back("hide"); }
    void showDock() override { throw TovikError::serviceUnavailable("Dock gone"); }
    bool isDockAutoHidden() override { return false; }
    DockItem findDockItem(const std::string&) override { throw TovikError::notFound("none"); }
};

class OutcomeDock final : public PlainDock, public DockServiceActionResultProviding {
public:
    UIAutomationActionResult<> launchFromDockActionResult(const std::string& appName) override {
        calls.push_back("launch result " + appName);
        return UIAutomationActionResult<>({}, Outcome::confirmedNoChange(Outcome::Route::local));
    }
    UIAutomationActionResult<> rightClickDockItemActionResult(const std::string&,
                                                              const std::optional<std::string>&) override {
        throw TovikError::notFound("unused");
    }
    DesktopActionResult<> hideDockActionResult() override { throw TovikError::notFound("unused"); }
    DesktopActionResult<> showDockActionResult() override { throw TovikError::notFound("unused"); }
};

Outcome accepted(Delivery delivery, std::optional<Outcome::DispatchUnitCount> units) {
    return Outcome::dispatchedUnverified(Outcome::Route::local, delivery,
                                         Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, units);
}

TEST(DockServiceProtocolTests, PlainServicesAnswerTheOutcomeTheirDeliveryImplies) {
    PlainDock dock;
    const auto launched = dock.launchFromDockResult("Safari");
    EXPECT_EQ(launched.outcome,
              accepted({Delivery::Mechanism::accessibilityAction, Delivery::Mode::foreground},
                       Outcome::DispatchUnitCount::one()));
    EXPECT_EQ(launched.targetIdentity, std::nullopt);
    EXPECT_EQ(launched.selectedLeafEvidence, std::nullopt);
    EXPECT_EQ(dock.rightClickDockItemResult("Safari", std::nullopt).outcome,
              accepted({Delivery::Mechanism::globalEvents, Delivery::Mode::foreground},
                       Outcome::DispatchUnitCount::one()));
    EXPECT_EQ(dock.rightClickDockItemResult("Safari", "New Window").outcome,
              accepted({Delivery::Mechanism::composite, Delivery::Mode::foreground},
                       Outcome::DispatchUnitCount::make(2)));
    EXPECT_EQ(dock.hideDockResult().outcome,
              accepted({Delivery::Mechanism::nativeFramework, Delivery::Mode::background}, std::nullopt));
    EXPECT_THROW(dock.showDockResult(), TovikError) << "the plain error passes unchanged";
    EXPECT_EQ(dock.calls, (std::vector<std::string>{"launch Safari", "right-click Safari",
                                                    "right-click Safari New Window", "hide"}));
}

TEST(DockServiceProtocolTests, OutcomeProvidersAnswerForThemselves) {
    OutcomeDock dock;
    EXPECT_EQ(dock.launchFromDockResult("Mail").outcome, Outcome::confirmedNoChange(Outcome::Route::local));
    EXPECT_EQ(dock.calls, (std::vector<std::string>{"launch result Mail"}));
}

} // namespace
} // namespace tovik::automation
