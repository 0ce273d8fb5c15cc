#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeClientOperations/ScriptedOperationsTest.hpp"

namespace tovik::bridge {
namespace {

using platform::testing::expectJsonEquals;
using testing::encoded;

class TovikBridgeClientTypingOperations : public testing::ScriptedOperationsTest {
protected:
    static automation::WindowMutationIdentity window() {
        return automation::WindowMutationIdentity{42, 812, 9000, std::nullopt, std::nullopt};
    }
    const platform::Rect bounds{{10, 20}, {300, 200}};
    const std::vector<TypeAction> actions{TypeAction::clear(), TypeAction::text("hi")};
    const automation::FocusedElementIdentity focused{
        812, 42, "AXTextField", std::nullopt, std::nullopt, platform::Rect{{20, 30}, {50, 10}}};
};

TEST_F(TovikBridgeClientTypingOperations, PixelFocusTypingNeedsAnAttestingHost) {
    negotiateReceiptless();
    const automation::ExactWindowPixelFocusTypeRequest request{
        platform::Point{50, 60}, actions, TypingCadence::fixed(0), "ps1_0123", window(), bounds};
    const auto refused =
        thrown<DesktopActionFailure>([&] { client->typeActionsByFocusingPixelWithOutcome(request); });
    EXPECT_EQ(refused.message(), "type actions requires an attested exact-target result.");
    EXPECT_EQ(refused.hint(), "Update the Bridge host to protocol 1.29 before retrying this mutation.");
    EXPECT_EQ(refused.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::runtimeIncompatible);
    EXPECT_TRUE(refused.outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>());
}

} // namespace
} // namespace tovik::bridge
