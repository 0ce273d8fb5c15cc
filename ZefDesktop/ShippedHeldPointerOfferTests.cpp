// The held pointer as the library ships it: its facade holds pointers, but its allow-list names
// none of the five held-pointer operations, so even an attested session is offered neither them
// nor the lifecycle tag; the drag, which the list names, is offered.

#include <gtest/gtest.h>

#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerHeldPointerHandshakeTesting.hpp"
#include "ZefDesktop/Desktop/Desktop.hpp"

namespace zef::desktop {
namespace shipped_held_pointer_offer_tests {

using ShippedHeldPointerOffer = tovik::bridge::testing::HeldPointerHandshakeTest;

TEST_F(ShippedHeldPointerOffer, AnAttestedSessionIsOfferedTheDragButNoHeldPointer) {
    const auto response = answer(Desktop::allowedOperations(), true);
    for (const auto op : heldPointerOperations()) {
        SCOPED_TRACE(platform::rawValue(op));
        EXPECT_FALSE(offers(response, op));
    }
    EXPECT_FALSE(tells(response));
    EXPECT_TRUE(offers(response, tovik::bridge::TovikBridgeOperation::exactWindowDrag));
}

} // namespace shipped_held_pointer_offer_tests
} // namespace zef::desktop
