#include "TovikBridge/BridgeWireModel/TovikBridgeResolvedOperationTarget.hpp"

#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using automation::DesktopTargetIdentity;

TEST(TovikBridgeResolvedOperationTarget, EachIdentityHasOneReceiptForm) {
    const TovikBridgeResolvedOperationTarget none(std::nullopt);
    EXPECT_EQ(none.target, TovikBridgeOperationTargetReceipt::global());
    EXPECT_FALSE(none.focusedElement);

    const auto identity =
        json::decode<automation::WindowMutationIdentity>(testing::windowIdentityJson(), json::CoderOptions::bridge());
    const auto focused = json::decode<automation::FocusedElementIdentity>(
        R"({"processIdentifier":412,"windowID":4294967295,"role":"AXTextField","frame":[[10,20],[30,40]]})",
        json::CoderOptions::bridge());
    const TovikBridgeResolvedOperationTarget window(DesktopTargetIdentity(
        automation::UIAutomationTarget::ExactWindow(identity, platform::Rect(0, 0, 800, 600), focused)));
    EXPECT_EQ(window.target, TovikBridgeOperationTargetReceipt::window(identity));
    EXPECT_EQ(window.focusedElement, focused);
    const TovikBridgeResolvedOperationTarget unfocused(DesktopTargetIdentity(
        automation::UIAutomationTarget::ExactWindow(identity, platform::Rect(0, 0, 800, 600), std::nullopt)));
    EXPECT_FALSE(unfocused.focusedElement);

    const automation::ApplicationProcessIdentity generation{412, 9};
    const TovikBridgeResolvedOperationTarget process{DesktopTargetIdentity(generation)};
    EXPECT_EQ(process.target, TovikBridgeOperationTargetReceipt::process(generation));
    EXPECT_FALSE(process.focusedElement);
}

} // namespace
} // namespace tovik::bridge
