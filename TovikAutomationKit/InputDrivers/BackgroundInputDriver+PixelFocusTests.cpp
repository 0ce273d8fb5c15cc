/*
 * Exercises pixel focus against a simulated text editor: a point in a pinned window either focuses
 * the text field under it or is refused with a fixed text. The fixture loads the scene, reads the
 * process generation and window identity from it, and builds the pinned window from that identity
 * at the moment of a call. Tests go through the full focus entry, except the last, which calls the
 * focus write directly with a stub validator to choose the check at which the window goes stale.
 * Refusal tests end by reading the search field back, since an error text alone would not show
 * that nothing was written.
 */
#include <gtest/gtest.h>

#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElement.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXObservationWorkerPool.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriverTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"

namespace tovik::automation {
namespace {

using testing::backgroundInputErrorText;

class BackgroundPixelFocusTest : public ::testing::Test {
protected:
    void SetUp() override {
        editor =
            platform::sim::Scene::load(platform::testing::sceneFile("TextEditor.json")).apply(desktop).at(0);
        document = *desktop.windowID(editor, "document");
        generation = *SystemIdentityResolver::processStartIdentity(editor);
        identity = *SystemIdentityResolver::windowMutationIdentity(document);
    }

    void TearDown() override {
        // Passes a trivial read through the test's own pool for the same process and generation
        // while the simulated desktop still exists; the members are destroyed only after this
        // returns.
        EXPECT_TRUE(ElementDetectionTimeoutRunner::runDetached(
            editor, generation, 30.0, std::nullopt, [] { return true; }, pool));
    }

    // Uses `identity` as it stands at the call, so a test that edits `identity.windowID` first
    // pins the edited window. The captured bounds must be present, because they are dereferenced
    // here.
    UIAutomationTarget::ExactWindow exactWindow() const {
        return UIAutomationTarget::ExactWindow(identity, *identity.capturedBounds, std::nullopt);
    }

    UIInputExecutionResult::Action focusAt(platform::Point at) {
        return BackgroundInputDriver::focus(at, exactWindow(), {&pool, platform::ReadBudgetClock::shared()});
    }

    // Asks the simulated backend rather than the driver's answer, so it is independent evidence of
    // the write. A read without a value compares unequal to true and counts as not focused.
    bool focused(const std::string& name) const {
        return desktop.backends().ax->copyAttributeValue(*desktop.element(editor, name), "AXFocused").value ==
               platform::Value::boolean(true);
    }

    // `backends` is built from this desktop, so the desktop has to be declared first; destruction
    // runs in reverse, the pool before the backends and the desktop after both.
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    AXObservationWorkerPool pool;
    std::int32_t editor = 0;
    std::uint32_t document = 0;
    std::uint64_t generation = 0;
    WindowMutationIdentity identity;
};

TEST_F(BackgroundPixelFocusTest, TheTextFieldUnderThePointIsFocusedAndItsReceiptReturned) {
    // The search field.
    const auto action = ulmark::testing::outsideEveryDomain([&] { return focusAt({620, 126}); });
    EXPECT_EQ(action.actionName(), "AXFocused");
    EXPECT_EQ(action.elementRole(), "AXTextField");
    // Stops the test when no receipt came back, because the next two checks dereference it.
    ASSERT_TRUE(action.focusedElement());
    EXPECT_EQ(action.focusedElement()->windowID, std::int64_t{document});
    EXPECT_EQ(action.focusedElement()->processIdentifier, editor);
    EXPECT_EQ(action.anchorPoint(), (platform::Point{620, 126}));
    EXPECT_EQ(action.valueVerification(), std::nullopt);
    EXPECT_TRUE(action.outcome().dispatchState().mutationDispatched());
    EXPECT_TRUE(focused("search"));
}

TEST_F(BackgroundPixelFocusTest, APointWithoutATextControlOrOutsideTheWindowIsRefused) {
    EXPECT_EQ(backgroundInputErrorText([&] {
                  focusAt({488, 126});
              }), // the "Find:" label
              "refused: Background pixel focus is unavailable at the requested point. / Target a writable "
              "text field "
              "or use explicit foreground typing.");
    const std::string outside = "invalid: Background pixel-focus point is outside the exact target window";
    EXPECT_EQ(backgroundInputErrorText([&] { focusAt({50, 50}); }), outside);
    EXPECT_EQ(backgroundInputErrorText([&] { focusAt({740, 126}); }), outside); // the right edge is outside
    EXPECT_EQ(backgroundInputErrorText([&] {
                  focusAt({std::numeric_limits<double>::quiet_NaN(), 126});
              }),
              outside);
    EXPECT_FALSE(focused("search"));
}

TEST_F(BackgroundPixelFocusTest, AWindowIdBeyondUInt32IsRefusedBeforeTheRoute) {
    // 2^32 is one more than the largest 32-bit id, 4294967295, and would turn into 0 if it were
    // merely cut to 32 bits.
    identity.windowID = std::int64_t{1} << 32;
    EXPECT_EQ(backgroundInputErrorText([&] {
                  focusAt({620, 126});
              }),
              "stale: Exact-window pixel focus has an invalid window identifier");
    // This number fits in 32 bits, so it gets past the range check and is refused with the text
    // for a window that is not found.
    identity.windowID = 999999;
    EXPECT_EQ(backgroundInputErrorText([&] {
                  focusAt({620, 126});
              }),
              "stale: Target window 999999 no longer exists");
    EXPECT_FALSE(focused("search"));
}

TEST_F(BackgroundPixelFocusTest, TheFocusWriteIsRefusedWhenTheReceiptOrTheElementsWindowChanges) {
    ulmark::testing::outsideEveryDomain([&] {
        const AutomationElement search(ulmark::Element(*desktop.element(editor, "search")));
        std::int64_t checks = 0;
        // Makes a validator that answers true for the first `passing` calls and false from then
        // on: stale(0) fails at check 1, stale(1) passes check 1 and fails check 2. The counter is
        // shared by reference and reset here; `passing` is copied because the returned lambda
        // outlives this call.
        const auto stale = [&](std::int64_t passing) {
            checks = 0;
            return [&checks, passing](const WindowMutationIdentity&, const platform::Rect&) {
                return ++checks <= passing;
            };
        };
        EXPECT_EQ(backgroundInputErrorText([&] {
                      BackgroundInputDriver::performExactWindowFocusAction(search, exactWindow(), stale(0));
                  }),
                  "stale: Exact-window pixel-focus receipt changed before the Accessibility focus write");
        // The window changes between the first check and the write.
        EXPECT_EQ(backgroundInputErrorText([&] {
                      BackgroundInputDriver::performExactWindowFocusAction(search, exactWindow(), stale(1));
                  }),
                  "stale: Exact-window pixel-focus receipt changed before the Accessibility focus write");
        EXPECT_EQ(checks, 2);

        // An element of another window than the pinned one.
        WindowMutationIdentity drafts = identity;
        // Only the id differs from the pinned identity. The validator used below passes its first
        // five calls, so the refusal has to come from the element's own window.
        drafts.windowID = *desktop.windowID(editor, "drafts");
        const UIAutomationTarget::ExactWindow other(drafts, *drafts.capturedBounds, std::nullopt);
        EXPECT_EQ(
            backgroundInputErrorText(
                [&] { BackgroundInputDriver::performExactWindowFocusAction(search, other, stale(5)); }),
            "stale: Exact-window pixel-focus element changed windows before the Accessibility focus write");

        const AutomationElement label(ulmark::Element(*desktop.element(editor, "searchLabel")));
        // Caught by type so that the exact case of the error can be asked for; a normal return
        // counts as a failure too.
        try {
            BackgroundInputDriver::performExactWindowFocusAction(label, exactWindow(), stale(5));
            ADD_FAILURE() << "a label was focused";
        } catch (const FocusedElementReceiptError& error) {
            EXPECT_TRUE(error.is<FocusedElementReceiptError::FocusedAttributeNotSettable>());
        }
    });
    EXPECT_FALSE(focused("search"));
}

} // namespace
} // namespace tovik::automation
