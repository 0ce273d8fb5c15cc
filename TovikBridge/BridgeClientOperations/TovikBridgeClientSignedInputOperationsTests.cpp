// The exact-target input methods against a host that signs every reply.

#include <gtest/gtest.h>

#include "TovikBridge/BridgeClientOperations/SignedOperationsTest.hpp"

namespace tovik::bridge {
namespace {

using Testing = TovikBridgeClientTesting;

const platform::Rect kBounds{{0, 0}, {100, 100}};

automation::WindowMutationIdentity window() { return automation::WindowMutationIdentity{42, 812, 9000, kBounds, std::nullopt}; }

automation::DesktopTargetIdentity windowTarget() { return testing::exactWindowTarget(window(), kBounds); }

class TovikBridgeClientSignedInputOperations : public testing::SignedOperationsTest {
protected:
    void SetUp() override {
        negotiateSigning();
        TovikBridgeClientInputCapabilities flags = client->inputCapabilities();
        flags.clipboardGuardedExactWindowHotkeysEnabled = true;
        flags.requestPinnedExactWindowScrollReceiptEnabled = true;
        Testing::setInputCapabilities(*client, flags);
    }

    struct Method {
        std::string label;
        std::function<std::optional<automation::DesktopTargetIdentity>()> call;
        TovikBridgeResponse success;
    };

    std::vector<Method> methods() {
        const automation::UIAutomationTarget::ExactWindow exact(window(), kBounds, std::nullopt);
        return {
            {"clipboard-guarded exact-window paste",
             [this, exact] {
                 return client->hotkeyWithOutcome("cmd+v", 0, exact, *automation::GeneralPasteboardWriteClaim::make(7),
                                                  std::nullopt)
                     .targetIdentity;
             },
             TovikBridgeResponse::ok()},
            {"scroll",
             [this, exact] {
                 return client
                     ->scrollWithOutcome(automation::ScrollRequest(ScrollDirection::down, 3, std::nullopt, std::nullopt,
                                                                   false, 0, std::nullopt, exact, false))
                     .targetIdentity;
             },
             TovikBridgeResponse::ok()},
        };
    }
};

// These requests pin their exact window themselves: the host's signed receipt names it whether
// or not its handler reports one, so a verified success always carries the attested target.
TEST_F(TovikBridgeClientSignedInputOperations, ASignedSuccessCarriesTheWindowTheRequestPinned) {
    for (const auto& method : methods()) {
        SCOPED_TRACE(method.label);
        for (const bool handled : {true, false}) {
            SCOPED_TRACE(handled);
            std::optional<automation::DesktopTargetIdentity> target;
            signedExchange({method.success, std::nullopt, handled ? std::optional(windowTarget()) : std::nullopt},
                           [&] { target = method.call(); });
            EXPECT_EQ(target, windowTarget());
        }
    }
}

} // namespace
} // namespace tovik::bridge
