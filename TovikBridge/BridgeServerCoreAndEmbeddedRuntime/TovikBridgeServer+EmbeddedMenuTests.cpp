#include <gtest/gtest.h>

#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NotFoundError.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServicesTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {
namespace embedded_menu_tests {
namespace {

using namespace automation;
using Request = TovikBridgeRequest;
using Response = TovikBridgeResponse;
using Outcome = DesktopActionOutcome;

// The host's own service graph on the status-item scene: the menu handlers reach the real menu
// service, whose extra titles match partially.
class TovikBridgeServerEmbeddedMenus : public ::testing::Test {
protected:
    void SetUp() override {
        pids = platform::sim::Scene::load(platform::testing::sceneFile("StatusItems.json")).apply(desktop);
        environment.unset("TOVIK_MENUBAR_AUGMENT_AX");
        environment.unset("TOVIK_MENUBAR_DEEP_AX_SWEEP");
        desktop.setSystemMenuBar(pids.at(4), "systemMenuBar");
    }
    TovikBridgeHandledResponse attested(const Request& request) {
        return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(
            true, [&] { return server->handleMenuRequest(request); });
    }

    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::ScopedEnv environment;
    std::vector<std::int32_t> pids;
    platform::testing::TempDir temp;
    std::shared_ptr<TovikBridgeServer> server = fakes::embeddedServicesServer(temp);
};

TEST_F(TovikBridgeServerEmbeddedMenus, AnExtraIsShownByAPartialTitleAndTheListingCarriesEvidence) {
    // A part of a word names no extra, nor do the first parts of an identifier that runs on past
    // them; the first words of one of its texts (here its description) name the one extra that
    // begins with them when all that follows is the state they set off.
    desktop.setAttribute(*desktop.element(pids.at(4), "systemBattery"), "AXDescription",
                         platform::Value::string("Power: 80%"));
    for (const std::string selector : {"Batt", "com.apple"}) {
        try {
            attested(Request::clickMenuExtra(TovikBridgeMenuBarClickByNameRequest{selector, std::nullopt}));
            ADD_FAILURE() << "an extra was clicked for " << selector;
        } catch (const automation::NotFoundError& error) {
            EXPECT_EQ(error.userMessage(), "Menu extra '" + selector + "' not found in system menu bar");
        }
    }
    const auto clicked =
        attested(Request::clickMenuExtra(TovikBridgeMenuBarClickByNameRequest{"Power", std::nullopt}));
    EXPECT_TRUE(clicked.response.is<Response::Ok>());
    ASSERT_TRUE(clicked.mutation);
    EXPECT_EQ(clicked.mutation->outcome.state(), Outcome::State::dispatchedUnverified);
    ASSERT_TRUE(clicked.selectedLeafEvidence);
    EXPECT_EQ(clicked.selectedLeafEvidence->front().selectedTitle(), "Battery");
    EXPECT_EQ(clicked.selectedLeafEvidence->front().matchKind(),
              DesktopSelectedLeafEvidence::MatchKind::partial);

    const auto open =
        attested(Request::menuExtraOpenMenuFrame(TovikBridgeMenuExtraOpenRequest{"Battery", std::nullopt}));
    ASSERT_TRUE(open.response.is<Response::Rect>());
    EXPECT_EQ(open.response.as<Response::Rect>()->value, (platform::Rect{1300, 24, 220, 44}));

    const auto listed = attested(Request::listMenuBarItems(true));
    ASSERT_TRUE(listed.response.is<Response::MenuBarItems>());
    const auto& items = listed.response.as<Response::MenuBarItems>()->value;
    ASSERT_EQ(items.size(), 3U);
    ASSERT_TRUE(items[2].selectionEvidence);
    const auto byIndex = attested(
        Request::clickMenuBarItemIndex(TovikBridgeMenuBarClickByIndexRequest{2, items[2].selectionEvidence}));
    ASSERT_TRUE(byIndex.response.is<Response::ClickResult>());
    EXPECT_EQ(byIndex.response.as<Response::ClickResult>()->value.elementDescription,
              "Menu bar item [2]: WiFi");
    EXPECT_EQ(desktop.windowEventLog(321).empty(), false);
}

} // namespace
} // namespace embedded_menu_tests
} // namespace tovik::bridge
