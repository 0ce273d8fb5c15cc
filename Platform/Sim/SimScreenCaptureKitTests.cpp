/*
 * Exercises the simulated capture backend through the interface the desktop hands out: content,
 * filters, screenshots, lookups, faults, call counts and teardown. The handlers report into an
 * `Outcome`, whose latch holds them on the backend's queue until the test calls `get` or
 * `release`; a handler run inside the call would be on the wrong thread and is caught. A fault set
 * replaces the previous one entirely, and the helpers themselves make counted calls that obey the
 * faults in force, so the order of setup steps matters.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/ScreenCaptureKitBackend.hpp"
#include "Platform/Desktop/SystemBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/SimCaptureTestScene.hpp"
#include "Platform/Sim/SimRenderer.hpp"

namespace platform::sim {
namespace {

using graphics::Image;
using sck::SCShareableContent;
using sck::SCWindow;
using testing::CaptureScene;
using Faults = Desktop::ScreenCaptureKitFaults;

// A bound against hanging, not an expected duration. It is built anew for each wait, so earlier
// waits do not use it up.
Deadline guard() { return Deadline::afterSeconds(60); }

// The outcome of one call, delivered by its completion handler, which must not run before the
// call has returned (the handler waits for `returned`) nor on the calling thread.
template <typename T>
struct Outcome {
    // Shared pointers make copies of an outcome equal: the one captured by the handler and the one
    // returned to the test use the same result and latch.
    std::shared_ptr<OneShot<T>> result = OneShot<T>::make();
    std::shared_ptr<Latch> returned = std::make_shared<Latch>(1);
    // Taken when the outcome is built, so it must be built on the thread that makes the call.
    std::thread::id caller = std::this_thread::get_id();

    void arrived(T value, std::exception_ptr error) const {
        // A timeout is recorded as a failure, but the result is still delivered so the waiting
        // test can go on.
        EXPECT_TRUE(returned->wait(guard()));
        EXPECT_NE(std::this_thread::get_id(), caller);
        if (error) {
            result->fail(error);
        } else {
            result->deliver(std::move(value));
        }
    }
    // Lets the handler go on (once) and waits for what it delivers.
    void release() const {
        // `get` releases as well, so after an explicit `release` or an earlier `get` the latch is
        // already at zero and is left alone.
        if (returned->remaining() > 0) returned->countDown();
    }
    T get() const {
        release();
        auto value = result->wait(guard());
        // Tells a call that never completed from one that completed with an error.
        if (!value) throw std::runtime_error("no completion");
        return std::move(*value);
    }
};

// The domain and code of a failed outcome.
template <typename T>
std::pair<std::string, std::int64_t> failure(const Outcome<T>& outcome) {
    // A successful call gives an empty domain and code 0, which match none of the expected errors,
    // so an unexpected success fails the comparison.
    try {
        outcome.get();
    } catch (const Error& error) {
        return {error.domain(), error.code()};
    }
    return {"", 0};
}

class SimScreenCaptureKit : public ::testing::Test {
protected:
    void SetUp() override { scene.emplace(*desktop, 2); }

    // Without flags the current-content call is used. With flags, the first leaves out desktop
    // windows and the second keeps on-screen windows only.
    Outcome<SCShareableContent> content(std::optional<std::pair<bool, bool>> flags = std::nullopt) {
        Outcome<SCShareableContent> outcome;
        const auto handler = [outcome](std::optional<SCShareableContent> value, std::exception_ptr error) {
            // With an error there is no content; the empty value only fills the parameter, since
            // `arrived` looks at the error first.
            outcome.arrived(value.value_or(SCShareableContent{}), error);
        };
        if (flags) {
            sck->getShareableContent(flags->first, flags->second, handler);
        } else {
            sck->getCurrentShareableContent(handler);
        }
        return outcome;
    }

    Outcome<std::shared_ptr<const Image>> screenshot(const sck::SCContentFilter& filter,
                                                     sck::SCStreamConfiguration configuration) {
        Outcome<std::shared_ptr<const Image>> outcome;
        sck->captureImage(filter, configuration, [outcome](std::shared_ptr<const Image> image, std::exception_ptr error) {
            outcome.arrived(std::move(image), error);
        });
        return outcome;
    }

    // Makes a full content query, so it adds one started and one completed call, and it throws
    // when the faults hide the window. Tests therefore look windows up before setting such faults.
    SCWindow window(std::uint32_t id) {
        // The loop binds to a member of the temporary that `get` returns, which keeps the whole
        // temporary alive until the loop ends.
        for (const SCWindow& candidate : content({{false, false}}).get().windows) {
            if (candidate.windowID == id) return candidate;
        }
        throw std::runtime_error("window not in content");
    }

    // The window screenshot as the capture paths configure it: the filter's size at its scale.
    Outcome<std::shared_ptr<const Image>> windowShot(std::uint32_t id) {
        const auto filter = sck->makeDesktopIndependentWindowFilter(window(id));
        // The configured size is in pixels: an 800x600 point window at scale 2 asks for 1600x1200.
        sck::SCStreamConfiguration configuration{
            .width = static_cast<std::int64_t>(filter.contentRect().width() * filter.pointPixelScale()),
            .height = static_cast<std::int64_t>(filter.contentRect().height() * filter.pointPixelScale()),
            .captureResolution = sck::SCStreamConfiguration::captureResolutionBest,
            .showsCursor = false,
            .ignoreShadowsSingleWindow = true,
            .scalesToFit = true,
            .includeChildWindows = false};
        return screenshot(filter, configuration);
    }

    std::unique_ptr<Desktop> desktop = std::make_unique<Desktop>();
    // Optional because the scene needs the desktop and is built in `SetUp`.
    std::optional<CaptureScene> scene;
    // Must be declared after `desktop`, which it is read from. It is a shared pointer of its own,
    // so the backend can still be called after a test has destroyed the desktop.
    std::shared_ptr<sck::Backend> sck = desktop->backends().screenCaptureKit;
};

TEST_F(SimScreenCaptureKit, ContentComesFromTheOneModel) {
    const auto all = content({{false, false}}).get();
    ASSERT_EQ(all.displays.size(), 2U);
    // Sizes are in points: the display is listed as 1440x900 although its filter reports a scale
    // of 2.
    EXPECT_EQ(all.displays[0], (sck::SCDisplay{CaptureScene::kMainDisplay, 1440, 900, Rect(0, 0, 1440, 900)}));
    EXPECT_EQ(all.displays[1], (sck::SCDisplay{CaptureScene::kLeftDisplay, 800, 600, Rect(-800, 0, 800, 600)}));
    const auto cover = std::find_if(all.windows.begin(), all.windows.end(),
                                    [&](const SCWindow& w) { return w.windowID == scene->coverWindow; });
    ASSERT_NE(cover, all.windows.end());
    EXPECT_EQ(*cover, (SCWindow{scene->coverWindow, CaptureScene::kCoverFrame, "Cover", 0, true,
                                sck::SCRunningApplication{scene->coverPid, "com.example.cover", "Cover"}}));
    // Three windows include the minimized one, which the on-screen query below leaves out to give
    // two.
    EXPECT_EQ(all.windows.size(), 3U);
    EXPECT_EQ(all.applications.size(), 2U);

    // On-screen only leaves out the minimized window; that is also what the current content holds.
    const auto onScreen = content({{false, true}}).get();
    EXPECT_EQ(onScreen.windows.size(), 2U);
    EXPECT_EQ(content().get().windows.size(), 2U);

    // Desktop windows are left out on request; a missing window is absent from every list.
    desktop->openWindow(scene->coverPid, Desktop::WindowSpec{.name = "icons", .frame = Rect(0, 0, 1440, 900),
                                                              .layer = cg::kCGDesktopIconWindowLevel});
    EXPECT_EQ(content({{false, false}}).get().windows.size(), 4U);
    // Four windows less the icon window, whose layer equals the limit and is still dropped.
    EXPECT_EQ(content({{true, false}}).get().windows.size(), 3U);
    desktop->setScreenCaptureKitFaults({.windowsMissing = {scene->coverWindow}});
    // The fault hides a window from a query that would otherwise list everything.
    for (const SCWindow& w : content({{false, false}}).get().windows) EXPECT_NE(w.windowID, scene->coverWindow);
}

TEST_F(SimScreenCaptureKit, WindowScreenshotIsTheWindowAtItsScale) {
    const auto filter = sck->makeDesktopIndependentWindowFilter(window(scene->editorWindow));
    // The origin is zero because the rectangle describes the window's content, not its place on
    // the desktop.
    EXPECT_EQ(filter.contentRect(), Rect(0, 0, 800, 600));
    EXPECT_EQ(filter.pointPixelScale(), 2);
    CaptureScene::expectEditorRaster(windowShot(scene->editorWindow).get(), 2);
}

TEST_F(SimScreenCaptureKit, DisplayScreenshotTakesItsSourceRectAndExclusions) {
    const auto displays = content().get().displays;
    const auto filter = sck->makeDisplayFilter(displays[0], {scene->coverWindow});
    EXPECT_EQ(filter.pointPixelScale(), 2);
    // The editor's button, which the cover window hides unless excluded.
    const Rect button = CaptureScene::kButton.offsetBy(100, 100);
    const auto image = screenshot(filter, {.width = 160, .height = 48, .sourceRect = button, .showsCursor = false}).get();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 160);
    EXPECT_EQ(image->height(), 48);
    EXPECT_EQ(image->pixel(80, 40), palette::button);
    // The same area without the exclusion and without a configured size, so the drawn size is
    // used. Reading the same pixel as before shows the cover window's body in place of the button.
    const auto covered = screenshot(sck->makeDisplayFilter(displays[0], {}), {.sourceRect = button}).get();
    EXPECT_EQ(covered->pixel(80, 40), palette::windowBody);
}

TEST_F(SimScreenCaptureKit, DenialAnswersOnceOrAlways) {
    desktop->setScreenCaptureKitFaults({.denial = Faults::Denial::once});
    // The first call consumes the denial, so the query after it succeeds without the faults being
    // reset.
    EXPECT_EQ(failure(content()), std::pair(std::string(sck::kSCStreamErrorDomain), std::int64_t{-3801}));
    EXPECT_EQ(content().get().displays.size(), 2U);

    desktop->setScreenCaptureKitFaults({.denial = Faults::Denial::always});
    // Two rounds show that this denial, unlike the one-time one, is not used up.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(failure(content()).second, -3801);
    }
    try {
        content().get();
    } catch (const Error& error) {
        EXPECT_EQ(error.localizedDescription(), "The user declined TCCs for application, window, display capture");
    }

    // A chosen text, for a denial and for a missing grant alike.
    const std::string transient = "Capture declined by a transient TCC check";
    desktop->setScreenCaptureKitFaults({.denial = Faults::Denial::once, .denialDescription = transient});
    // The first round consumes the one-time denial with the grant in place; the second is declined
    // for the missing grant alone. Both must carry the chosen text.
    for (const bool granted : {true, false}) {
        desktop->setScreenRecordingAllowed(granted);
        try {
            content().get();
            ADD_FAILURE() << "no denial";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), -3801);
            EXPECT_EQ(error.localizedDescription(), transient);
        }
    }
    // Without the grant the next query would be declined with -3801 before the content failure was
    // looked at.
    desktop->setScreenRecordingAllowed(true);

    desktop->setScreenCaptureKitFaults({.contentFailureCode = -3811});
    EXPECT_EQ(failure(content()).second, -3811);
}

TEST_F(SimScreenCaptureKit, WithoutTheGrantCapturesAreDeclinedAndPreflightMayDisagree) {
    // Made while the grant is still in place, because finding the window takes a content query.
    const auto filter = sck->makeDesktopIndependentWindowFilter(window(scene->editorWindow));
    auto system = desktop->backends().system;
    // Changes what the preflight reports and nothing else: the request and the capture still
    // follow the real grant.
    desktop->setScreenRecordingPreflight(false);
    EXPECT_FALSE(system->preflightScreenCaptureAccess());
    EXPECT_TRUE(system->requestScreenCaptureAccess());
    EXPECT_NE(screenshot(filter, {}).get(), nullptr); // the probe succeeds

    desktop->setScreenRecordingAllowed(false);
    // The reverse case: the preflight says yes while content and screenshots are both declined.
    desktop->setScreenRecordingPreflight(true);
    EXPECT_TRUE(system->preflightScreenCaptureAccess());
    EXPECT_FALSE(system->requestScreenCaptureAccess());
    EXPECT_EQ(failure(content()).second, -3801);
    EXPECT_EQ(failure(screenshot(filter, {})).second, -3801);
    // Removing the override makes the preflight follow the grant again, which is off at this
    // point.
    desktop->setScreenRecordingPreflight(std::nullopt);
    EXPECT_FALSE(system->preflightScreenCaptureAccess());
}

TEST_F(SimScreenCaptureKit, PrivateLookupFindsOneWindowOrNothing) {
    const auto lookup = [&](std::uint32_t id) {
        Outcome<std::optional<SCWindow>> outcome;
        // The lookup's handler carries no error, so null is passed and nullopt itself is the
        // outcome.
        sck->fetchWindowForWindowID(id, [outcome](std::optional<SCWindow> found) { outcome.arrived(found, nullptr); });
        return outcome.get();
    };
    EXPECT_TRUE(sck->hasPrivateWindowLookup());
    const auto found = lookup(scene->editorWindow);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->frame, CaptureScene::kEditorFrame);
    EXPECT_EQ(lookup(99999), std::nullopt);
    desktop->setScreenCaptureKitFaults({.privateLookupFindsNothing = true});
    EXPECT_EQ(lookup(scene->editorWindow), std::nullopt);
    // Replaces the previous faults, so this lookup finds nothing because of the hidden window
    // alone.
    desktop->setScreenCaptureKitFaults({.windowsMissing = {scene->editorWindow}});
    EXPECT_EQ(lookup(scene->editorWindow), std::nullopt);
    // Only availability is asked for here; a lookup in this state would break the backend's
    // precondition.
    desktop->setScreenCaptureKitFaults({.privateLookupAvailable = false});
    EXPECT_FALSE(sck->hasPrivateWindowLookup());
}

TEST_F(SimScreenCaptureKit, OwnerlessWindowsAreListedAndFoundWithoutTheirApplication) {
    desktop->setScreenCaptureKitFaults({.windowsWithoutOwner = {scene->editorWindow}});
    for (const SCWindow& listed : content({{false, false}}).get().windows) {
        if (listed.windowID == scene->editorWindow) {
            EXPECT_EQ(listed.owningApplication, std::nullopt);
        } else {
            // The other windows keep their owners, so the fault reaches no further than the id it
            // names.
            EXPECT_NE(listed.owningApplication, std::nullopt);
        }
    }
    Outcome<std::optional<SCWindow>> outcome;
    sck->fetchWindowForWindowID(
        scene->editorWindow, [outcome](std::optional<SCWindow> found) { outcome.arrived(found, nullptr); });
    const auto found = outcome.get();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->frame, CaptureScene::kEditorFrame);
    EXPECT_EQ(found->owningApplication, std::nullopt);
    // The window still captures; only its owner is withheld.
    CaptureScene::expectEditorRaster(windowShot(scene->editorWindow).get(), 2);
}

TEST_F(SimScreenCaptureKit, ScreenshotOfAnotherSizeOrOfAMissingWindow) {
    // Fetched before the faults are set, since the window can no longer be found in the content
    // once it is hidden.
    const SCWindow editor = window(scene->editorWindow);
    desktop->setScreenCaptureKitFaults({.screenshotPixelSize = std::pair<std::int64_t, std::int64_t>{1599, 1200}});
    // The helper asks for 1600 pixels, 800 points at scale 2; the injected size wins.
    EXPECT_EQ(windowShot(scene->editorWindow).get()->width(), 1599);
    desktop->setScreenCaptureKitFaults({.windowsMissing = {scene->editorWindow}});
    // A filter can still be made from the old description, as making one does not check the
    // window. The capture then fails on the window's id.
    EXPECT_EQ(failure(screenshot(sck->makeDesktopIndependentWindowFilter(editor), {})).second, -3815);
}

TEST_F(SimScreenCaptureKit, LateCompletionArrivesAfterTheCallReturned) {
    desktop->setScreenCaptureKitFaults({.completion = Faults::Completion::afterDelay, .delay = std::chrono::milliseconds(5)});
    EXPECT_EQ(content().get().displays.size(), 2U);
    // The count is raised before the handler is called, so it is settled by the time `get`
    // returns.
    EXPECT_EQ(desktop->screenCaptureKitCalls().completed, 1);
}

TEST_F(SimScreenCaptureKit, NeverCompletingCallsFailAtTeardownAndAreCounted) {
    // Completes before calls are held back and is the one completed call counted below.
    const auto filter = sck->makeDesktopIndependentWindowFilter(window(scene->editorWindow));
    desktop->setScreenCaptureKitFaults({.completion = Faults::Completion::never});
    const auto first = content();
    const auto second = screenshot(filter, {});
    EXPECT_FALSE(first.result->isDelivered());
    const auto calls = desktop->screenCaptureKitCalls();
    EXPECT_EQ(calls.inFlight, 2);
    EXPECT_EQ(calls.maximumInFlight, 2);
    EXPECT_EQ(calls.completed, 1); // the content query that found the window
    // Teardown drains the queue, and the failing handlers wait there for their latches. Releasing
    // them beforehand keeps the drain from sitting until the guard runs out.
    first.release();
    second.release();
    desktop.reset();
    EXPECT_EQ(failure(first), std::pair(std::string(sck::kSCStreamErrorDomain), std::int64_t{-3805}));
    EXPECT_EQ(failure(second).second, -3805);
    // Calls made after teardown fail too, never hang.
    EXPECT_EQ(failure(content()).second, -3805);
}

TEST_F(SimScreenCaptureKit, HeldCallsCompleteWhenTheTestLetsThemGo) {
    desktop->setScreenCaptureKitFaults({.completion = Faults::Completion::never});
    const auto first = content();
    // Opens the latch first, so that a missing result can be put down to the held call and not to
    // the waiting handler.
    first.release();
    // A deadline of zero seconds makes this a check for a result rather than a wait.
    EXPECT_FALSE(first.result->wait(Deadline::afterSeconds(0)).has_value());
    EXPECT_EQ(desktop->completeHeldScreenCaptureKitCalls(), 1);
    EXPECT_EQ(first.get().displays.size(), 2U);
    EXPECT_EQ(desktop->screenCaptureKitCalls().inFlight, 0);
    // Still held by the faults: the next call waits for the next release.
    const auto second = content();
    second.release();
    // Letting held calls go is a single act, not a change of mode: the second call is held like
    // the first.
    EXPECT_EQ(desktop->screenCaptureKitCalls().inFlight, 1);
    EXPECT_EQ(desktop->completeHeldScreenCaptureKitCalls(), 1);
    EXPECT_EQ(second.get().displays.size(), 2U);
    // Nothing is pending any more, so there is nothing to let go.
    EXPECT_EQ(desktop->completeHeldScreenCaptureKitCalls(), 0);
}

TEST_F(SimScreenCaptureKit, OneCallAtATimeCountsOneInFlight) {
    // `get` waits for each call, and a call stops counting as in flight before its handler
    // delivers, so consecutive calls do not overlap and the maximum stays at 1.
    for (int i = 0; i < 3; ++i) content().get();
    const auto calls = desktop->screenCaptureKitCalls();
    EXPECT_EQ(calls.started, 3);
    EXPECT_EQ(calls.completed, 3);
    EXPECT_EQ(calls.inFlight, 0);
    EXPECT_EQ(calls.maximumInFlight, 1);
}

TEST_F(SimScreenCaptureKit, HookMovingTheWindowGivesTheOldOrTheNewFrameNeverAMix) {
    const auto element = *desktop->windowElement(scene->editorWindow);
    auto ax = desktop->backends().ax;
    // Made from the old 800x600 frame, before the hook shrinks the window.
    const auto filter = sck->makeDesktopIndependentWindowFilter(window(scene->editorWindow));
    std::int64_t hooked = 0;
    desktop->setCaptureHook([&](const Desktop::CaptureRequest& request) {
        // Written on the backend's queue before the result is delivered and read by the test after
        // `get`, so a plain integer is enough.
        ++hooked;
        EXPECT_EQ(request.source, Desktop::CaptureRequest::Source::screenCaptureKit);
        EXPECT_EQ(request.kind, Desktop::CaptureRequest::Kind::window);
        ax->setAttributeValue(element, "AXSize", Value::box(ValueBox::size(Size{400, 300})));
    });
    // Configured without a size, the screenshot has the window's own size when it is drawn.
    const auto image = screenshot(filter, {}).get();
    EXPECT_EQ(hooked, 1);
    CaptureScene::expectEditorRaster(image, 2, Size{400, 300});
    // The window strip ends where the new frame ends: drawn from one state only.
    EXPECT_EQ(image->pixel(799, 10), palette::titleStrip);
    // The last pixel of the new 800x600 raster; with the strip's end above, it shows that both
    // edges come from the new size.
    EXPECT_EQ(image->pixel(799, 599), palette::windowBody);
}

} // namespace
} // namespace platform::sim
