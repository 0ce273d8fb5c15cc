#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityElementCore/AXTimeoutConfiguration.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace ulmark {
namespace {

using platform::MainActor;
using platform::ax::ElementRef;
using platform::testing::Desktop;

class MessagingTimeoutTest : public ::testing::Test {
protected:
    MessagingTimeoutTest() : backends_(desktop.backends()), pid(desktop.launch(platform::testing::editorApp())) {}

    std::int64_t reads(const std::string& attribute) const {
        std::int64_t count = 0;
        for (const auto& call : desktop.callLog())
            count += call.function == "copyAttributeValue" && call.detail == attribute ? 1 : 0;
        return count;
    }

    Desktop desktop;
    platform::ScopedBackends backends_;
    std::int32_t pid;
};

TEST_F(MessagingTimeoutTest, ScopeSetsThenClearsTheElementsTimeout) {
    const Element app(ElementRef::application(pid));
    app.underlyingElement.storeMessagingTimeout(7.0F);
    const float during = MainActor::run(
        [&] { return app.withMessagingTimeout(2.5F, [](const Element& e) { return e.underlyingElement.messagingTimeout(); }); });
    EXPECT_EQ(during, 2.5F);
    // Cleared to the default, not restored to what it was.
    EXPECT_EQ(app.underlyingElement.messagingTimeout(), 0.0F);
}

TEST_F(MessagingTimeoutTest, NestedScopeOnTheSameReferenceIsRefused) {
    const Element app(ElementRef::application(pid));
    MainActor::run([&] {
        const int outer = app.withMessagingTimeout(1.0F, [&](const Element& e) {
            try {
                e.withMessagingTimeout(0.5F, [](const Element&) { return 0; });
                ADD_FAILURE() << "nested scope ran";
            } catch (const AXMessagingTimeoutError& error) {
                EXPECT_EQ(error, AXMessagingTimeoutError::nestedScope());
                EXPECT_EQ(error.description(), "An AX messaging timeout scope is already active for this element.");
            }
            // Even an invalid time-out is refused as nested first.
            EXPECT_THROW(e.withMessagingTimeout(-1.0F, [](const Element&) { return 0; }), AXMessagingTimeoutError);
            try {
                e.withMessagingTimeout(-1.0F, [](const Element&) { return 0; });
            } catch (const AXMessagingTimeoutError& error) {
                EXPECT_EQ(error, AXMessagingTimeoutError::nestedScope());
            }
            // The outer scope's time-out is untouched.
            EXPECT_EQ(e.underlyingElement.messagingTimeout(), 1.0F);
            return 1;
        });
        EXPECT_EQ(outer, 1);
        // The key is free again.
        EXPECT_EQ(app.withMessagingTimeout(1.0F, [](const Element&) { return 2; }), 2);
    });
}

TEST_F(MessagingTimeoutTest, KeysFollowObjectIdentityExceptForTheSystemWideElement) {
    const Element first(ElementRef::application(pid));
    const Element second(ElementRef::application(pid));
    ASSERT_EQ(first, second);
    const Element wide(ElementRef::systemWide());
    const Element otherWide(ElementRef::systemWide());
    MainActor::run([&] {
        // Two references to one application element are two keys.
        EXPECT_EQ(first.withMessagingTimeout(1.0F, [&](const Element&) {
            return second.withMessagingTimeout(1.0F, [](const Element&) { return 3; });
        }),
                  3);
        // Every reference to the system-wide element is one key.
        EXPECT_THROW(wide.withMessagingTimeout(1.0F,
                                               [&](const Element&) {
                                                   return otherWide.withMessagingTimeout(
                                                       1.0F, [](const Element&) { return 0; });
                                               }),
                     AXMessagingTimeoutError);
    });
}

TEST_F(MessagingTimeoutTest, InvalidTimeoutsSetNothing) {
    const Element app(ElementRef::application(pid));
    app.underlyingElement.storeMessagingTimeout(4.0F);
    const float invalid[] = {0.0F, -0.0F, -1.0F, std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    MainActor::run([&] {
        for (float timeout : invalid) {
            bool ran = false;
            try {
                app.withMessagingTimeout(timeout, [&](const Element&) { return ran = true; });
                ADD_FAILURE() << timeout;
            } catch (const AXMessagingTimeoutError& error) {
                EXPECT_EQ(error, AXMessagingTimeoutError::invalidTimeout()) << timeout;
                EXPECT_EQ(error.description(), "AX messaging timeout must be finite and greater than zero.");
            }
            EXPECT_FALSE(ran);
            EXPECT_EQ(app.underlyingElement.messagingTimeout(), 4.0F);
        }
        const float tiny = std::numeric_limits<float>::denorm_min();
        EXPECT_EQ(app.withMessagingTimeout(tiny, [](const Element& e) { return e.underlyingElement.messagingTimeout(); }),
                  tiny);
    });
}

TEST_F(MessagingTimeoutTest, OperationErrorsPassThroughAfterTheReset) {
    const Element app(ElementRef::application(pid));
    MainActor::run([&] {
        EXPECT_THROW(app.withMessagingTimeout(1.0F, [](const Element&) -> int { throw platform::CancellationError(); }),
                     platform::CancellationError);
    });
    EXPECT_EQ(app.underlyingElement.messagingTimeout(), 0.0F);
}

TEST_F(MessagingTimeoutTest, PerformReportsRefusedSetAndReset) {
    std::vector<float> applied;
    const auto refuseReset = [&](float seconds) {
        applied.push_back(seconds);
        return seconds == 0.0F ? AXError::illegalArgument : AXError::success;
    };
    try {
        AXMessagingTimeoutScope::perform(1.0F, refuseReset, []() -> int { throw platform::CancellationError(); });
        FAIL();
    } catch (const AXMessagingTimeoutError& error) {
        EXPECT_EQ(error, AXMessagingTimeoutError::resetFailure(-25201));
        EXPECT_EQ(error.description(), "macOS refused to clear the AX messaging timeout (AXError -25201).");
    }
    EXPECT_EQ(applied, (std::vector<float>{1.0F, 0.0F}));
    bool ran = false;
    try {
        AXMessagingTimeoutScope::perform(1.0F, [](float) { return AXError::cannotComplete; }, [&] { return ran = true; });
        FAIL();
    } catch (const AXMessagingTimeoutError& error) {
        EXPECT_EQ(error.description(), "macOS refused the AX messaging timeout (AXError -25204).");
    }
    EXPECT_FALSE(ran);
}

TEST_F(MessagingTimeoutTest, ScopedReadsAnswerNothingOnFailure) {
    const Element app(ElementRef::application(pid));
    desktop.clearCallLog();
    MainActor::run([&] {
        EXPECT_EQ(app.windowsWithTimeout(0.0F), std::nullopt);
        EXPECT_EQ(app.menuBarWithTimeout(-1.0F), std::nullopt);
    });
    EXPECT_EQ(reads("AXWindows"), 0);
    testing::outsideEveryDomain([&] {
        ASSERT_EQ(app.windowsWithTimeout(1.0F)->size(), 1U);
        EXPECT_EQ(app.menuBarWithTimeout(1.0F)->role(), "AXMenuBar");
    });
}

TEST_F(MessagingTimeoutTest, GlobalTimeoutIsLogged) {
    platform::testing::LogCapture log(platform::log::Level::debug);
    AXTimeoutConfiguration::setGlobalTimeout(1.5F);
    AXTimeoutConfiguration::setGlobalTimeout(-1.0F);
    AXTimeoutConfiguration::setGlobalTimeout(0.0F);
    const std::vector<std::string> expected = {"Set global AX timeout to 1.50 seconds",
                                               "Failed to set global AX timeout: -25201",
                                               "Set global AX timeout to 0.00 seconds"};
    EXPECT_EQ(log.messages(), expected);
}

} // namespace
} // namespace ulmark
