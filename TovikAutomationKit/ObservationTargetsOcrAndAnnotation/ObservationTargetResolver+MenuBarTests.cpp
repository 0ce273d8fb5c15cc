/*
 * Checks how the resolver turns the menu bar, or a popover that is open or opened by a click, into
 * a capture target, with scripted screens, windows, metadata and menu services in place of a
 * desktop. The default scene has a Battery and a Wi-Fi item, no open window, and metadata ready
 * for one Wi-Fi popover that belongs to another process than the items. Tests put the popover in
 * the window list beforehand, let the scripted click put it there, or leave it out, which selects
 * between the direct, the opened and the failing path. The assertions then compare the target or
 * failure, the order of menu-service calls, and whether the click reached the bound progress
 * object.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Testing/ScopedLocale.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationActionProgressContext.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuServiceExactLeafActionResultProviding.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationMenuBarTesting.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationTargetResolverTesting.hpp"

namespace tovik::automation {
namespace {

using Outcome = DesktopActionOutcome;
using Click = UIAutomationActionResult<ClickResult>;
using Popover = UIAutomationActionResult<ResolvedObservationTarget>;
using platform::Rect;
using platform::Value;
using testing::MenuBarWindowEntry;

// Item and popover have different owners and windows on purpose: a result that mixes up the
// clicked item (610, window 321) with the captured popover (620, window 900) then fails a
// comparison.
constexpr std::int32_t kItemOwner = 610;
// Separates this process from a later one with the same id; the "another generation" case changes
// only this value, by one.
constexpr std::uint64_t kItemGeneration = 1700000000000610;
constexpr std::int32_t kPopoverOwner = 620;
constexpr std::uint64_t kPopoverGeneration = 1700000000000620;
constexpr std::uint32_t kItemWindow = 321;
constexpr std::uint32_t kPopoverWindow = 900;
const Rect kItemFrame{1340, 0, 30, 24};
const Rect kPopoverBounds{1200, 25, 300, 200};

// The delivery that an accepted click has to report. The rejected deliveries further down each
// change one half of it, either the mechanism or the mode.
const Outcome::Delivery kBackground{Outcome::Delivery::Mechanism::windowTargetedEvents,
                                    Outcome::Delivery::Mode::background};

// The screens as the service lists them; the primary one is the first marked primary.
class PopoverScreens final : public ScreenServiceProtocol {
public:
    // Tests replace or clear this list to put a secondary screen first, to leave no screen marked
    // primary, or to have no screens.
    std::vector<ScreenInfo> screens{testing::primaryMenuBarScreen()};
    std::vector<ScreenInfo> listScreens() const override { return screens; }
    std::optional<ScreenInfo> screenContainingWindow(const Rect&) const override { return std::nullopt; }
    std::optional<ScreenInfo> screen(std::int64_t at) const override {
        // Both ends are checked while the index is still signed, since a negative one would become
        // a huge value in the cast below.
        if (at < 0 || at >= static_cast<std::int64_t>(screens.size()))
            return std::nullopt;
        return screens[static_cast<std::size_t>(at)];
    }
    std::optional<ScreenInfo> primaryScreen() const override {
        for (const ScreenInfo& screen : screens)
            if (screen.isPrimary)
                return screen;
        // Screens can be listed without one being primary, and the menu-bar test uses that state
        // to get its not-found error.
        return std::nullopt;
    }
};

// The live window list from a script.
class PopoverWindowList final : public platform::cg::WindowListBackend {
public:
    std::vector<Value> entries;
    // Ignores the list options and rebuilds the answer from `entries` at each call, so a change
    // made during a click shows up in the next lookup.
    std::optional<Value> copyWindowInfo(std::uint32_t, std::uint32_t) override {
        return Value::array(entries);
    }
};

// A menu service that lists menu-bar items and cannot click an exact leaf.
class PlainPopoverMenus : public virtual MenuServiceProtocol {
public:
    std::vector<MenuBarItemInfo> items;
    // Listings and exact clicks in the order they arrive. Other operations are not logged but fail
    // the test, so an empty log together with a passing test means the menu service was left
    // alone.
    std::vector<std::string> calls;

    MenuStructure listMenus(const std::string&) override { return fail<MenuStructure>(); }
    MenuStructure listFrontmostMenus() override { return fail<MenuStructure>(); }
    void clickMenuItem(const std::string&, const std::string&) override { fail<int>(); }
    void clickMenuItemByName(const std::string&, const std::string&) override { fail<int>(); }
    void clickMenuExtra(const std::string&) override { fail<int>(); }
    bool isMenuExtraMenuOpen(const std::string&, std::optional<std::int32_t>) override {
        return fail<bool>();
    }
    std::optional<Rect> menuExtraOpenMenuFrame(const std::string&, std::optional<std::int32_t>) override {
        return fail<std::optional<Rect>>();
    }
    std::vector<MenuExtraInfo> listMenuExtras() override { return fail<std::vector<MenuExtraInfo>>(); }
    std::vector<MenuBarItemInfo> listMenuBarItems(bool includeRaw) override {
        // The flag goes into the log entry so that a test can require the raw listing and not just
        // any listing.
        calls.push_back(includeRaw ? "listMenuBarItems:raw" : "listMenuBarItems");
        return items;
    }
    ClickResult clickMenuBarItem(const std::string&) override { return fail<ClickResult>(); }
    ClickResult clickMenuBarItem(std::int64_t) override { return fail<ClickResult>(); }

protected:
    // A template, so overrides with different return types can share it; void ones call it with
    // int. The recorded failure stays even if the resolver catches the exception, and the throw
    // means no made-up value is returned.
    template <typename T> T fail() {
        ADD_FAILURE() << "an unexpected menu operation";
        throw platform::ErrorObject("test", 1, {});
    }
};

// The same with an exact-leaf click that answers `answer` (a verified background click of the
// requested leaf unless a test replaces it) and runs `onClick` first.
class ExactLeafPopoverMenus final : public PlainPopoverMenus,
                                    public MenuServiceExactLeafActionResultProviding {
public:
    // Runs inside the click, before the answer is produced. Tests use it to make the popover
    // appear or to signal that the click has begun.
    std::function<void()> onClick;
    // Replaceable as a whole; most replacements start from `verifiedClick` and alter the part
    // under test.
    std::function<Click(const MenuBarItemActionRequest&)> answer = verifiedClick;

    UIAutomationActionResult<> clickMenuItemActionResult(const std::string&, const std::string&) override {
        return fail<UIAutomationActionResult<>>();
    }
    UIAutomationActionResult<> clickMenuItemByNameActionResult(const std::string&,
                                                               const std::string&) override {
        return fail<UIAutomationActionResult<>>();
    }
    UIAutomationActionResult<> clickMenuExtraActionResult(const std::string&) override {
        return fail<UIAutomationActionResult<>>();
    }
    Click clickMenuBarItemActionResult(const std::string&) override { return fail<Click>(); }
    Click clickMenuBarItemActionResult(std::int64_t) override { return fail<Click>(); }
    Click clickMenuBarItemActionResult(const MenuBarItemActionRequest& request) override {
        // The call and its request are stored before `onClick` runs, so a test woken by that
        // callback already finds the request recorded.
        calls.push_back("click:" + request.name().value_or("?"));
        requests.push_back(request);
        if (onClick)
            onClick();
        return answer(request);
    }

    // Not cleared together with `calls`, so tests that loop over cases read the latest request
    // with back().
    std::vector<MenuBarItemActionRequest> requests;

    // Needs evidence that carries a window id, because the id is dereferenced unchecked. Leaves
    // without one are expected to be refused before any click request is made.
    static WindowMutationIdentity itemWindow(const DesktopSelectedLeafEvidence& leaf) {
        const DesktopActionTargetReceipt& receipt = leaf.selectedTargetReceipt();
        return WindowMutationIdentity{*receipt.windowID, receipt.processIdentifier,
                                      receipt.processStartIdentity, kItemFrame, std::nullopt};
    }
    // Derives the target window and the returned leaf from the request's own expected leaf, so
    // outcome, target and leaf agree with what was asked. It has no side effects, which lets tests
    // call it again afterwards to rebuild the click they expect to find in a result. The request
    // must have a name.
    static Click verifiedClick(const MenuBarItemActionRequest& request) {
        const DesktopSelectedLeafEvidence& leaf = request.expectedLeafEvidence();
        return Click(ClickResult{"Menu bar item: " + *request.name(), platform::Point{100, 12}},
                     Outcome::dispatchedUnverified(Outcome::Route::local, kBackground,
                                                   Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                                   Outcome::DispatchUnitCount::one()),
                     DesktopTargetIdentity(
                         UIAutomationTarget::ExactWindow(itemWindow(leaf), kItemFrame, std::nullopt)),
                     std::vector<DesktopSelectedLeafEvidence>{leaf});
    }
};

// Evidence as an index selection would leave it, with one winner and no tie. The resolver selects
// by name and therefore has to restate it. Passing nullopt as `windowID` gives a leaf that cannot
// be clicked through a window; the candidate digest stays that of Battery and Wi-Fi whatever title
// is given.
DesktopSelectedLeafEvidence itemLeaf(const std::string& title, std::int64_t index,
                                     std::optional<std::int64_t> windowID = kItemWindow,
                                     std::uint64_t generation = kItemGeneration) {
    return DesktopSelectedLeafEvidence(DesktopSelectedLeafEvidence::Kind::menuBarItem, std::to_string(index),
                                       DesktopSelectedLeafEvidence::MatchKind::index,
                                       DesktopActionTargetReceipt{kItemOwner, generation, windowID}, index,
                                       title, std::nullopt, "AXMenuBarItem", "AXMenuExtra", kItemFrame,
                                       DesktopSelectedLeafEvidence::digestCandidateSet({"Battery", "Wi-Fi"}),
                                       2, 1, false);
}

// A nullopt `leaf` makes an item that can still be found by title but has no evidence to route a
// click with.
MenuBarItemInfo item(const std::string& title, std::int64_t index,
                     std::optional<DesktopSelectedLeafEvidence> leaf) {
    MenuBarItemInfo info(title, index, true);
    info.frame = kItemFrame;
    info.selectionEvidence = std::move(leaf);
    return info;
}

// The title decides whether the hints match: the default fits the Wi-Fi hints, and "Bluetooth"
// makes a popover that is open but not the one wanted. Owner id and bounds equal those in the
// fixture's metadata, which a stable target requires.
MenuBarWindowEntry popoverEntry(std::string title = "Wi-Fi") {
    MenuBarWindowEntry entry = testing::menuBarWindow(kPopoverWindow, kPopoverBounds);
    entry.pid = Value::integer(kPopoverOwner);
    entry.owner = "Control Center";
    entry.name = std::move(title);
    entry.layer = 101;
    return entry;
}

// Builds the expected text through the error type itself, so these checks are about which detail
// was reported, not about the wording around it.
std::string notFound(const std::string& detail) {
    return DesktopObservationError::targetNotFound(detail).localizedDescription();
}

// The settle delay is zero unless given, so tests that open a popover do not wait. The click hint
// has no default, because leaving it out makes the resolver take one from the hint list.
MenuBarPopoverOpenOptions opening(std::optional<std::string> clickHint, bool fallback = false,
                                  std::uint64_t settle = 0) {
    MenuBarPopoverOpenOptions options;
    options.clickHint = std::move(clickHint);
    options.settleDelayNanoseconds = settle;
    options.useClickLocationAreaFallback = fallback;
    return options;
}

// The default state is a closed popover that could be resolved at once: its metadata is in place
// and only its window entry is missing. A test therefore controls the path by filling `entries` or
// by making the click do so.
class MenuBarPopoverResolutionTest : public ::testing::Test {
protected:
    // The members have been initialised before this body runs, so the window list exists when it
    // is installed as the process-wide backend.
    MenuBarPopoverResolutionTest() {
        platform::Backends backends;
        backends.windowList = windowList;
        installed.emplace(backends);
        menus->items = {item("Battery", 0, itemLeaf("Battery", 0)), item("Wi-Fi", 1, itemLeaf("Wi-Fi", 1))};
        metadata->exact[kPopoverWindow] = ExactWindowObservationMetadata{kPopoverOwner, kPopoverGeneration,
                                                                         "Wi-Fi", kPopoverBounds, "Control"};
    }

    // Takes the menu service as an argument so a test can pass null or one without exact-leaf
    // clicks. The first collaborator is null throughout, as neither menu-bar path is given
    // anything to look up with it.
    ObservationTargetResolver resolver(std::shared_ptr<MenuServiceProtocol> menu) {
        return ObservationTargetResolver(nullptr, std::move(menu), screens, metadata);
    }
    ObservationTargetResolver resolver() { return resolver(menus); }
    // The popover resolution with a progress bound, as an observation runs it.
    Popover resolveBound(const std::vector<std::string>& hints,
                         const std::optional<MenuBarPopoverOpenOptions>& open) {
        return DesktopObservationActionProgressContext::current().withValue(
            progress, [&] { return resolver().resolveMenuBarPopoverActionResult(hints, open); });
    }
    // Returns the expected error as a value so that its fields can be compared. Another platform
    // error is reported with its text and thrown on; when nothing is thrown there is no error to
    // return, so the helper records a failure and throws as well. That last throw stands outside
    // the try block and is not caught here.
    template <typename Error> Error failureOf(const std::function<void()>& call) {
        try {
            DesktopObservationActionProgressContext::current().withValue(progress, call);
        } catch (const Error& error) {
            return error;
        } catch (const platform::Error& other) {
            ADD_FAILURE() << "another error: " << other.localizedDescription();
            throw;
        }
        ADD_FAILURE() << "no error";
        throw platform::ErrorObject("test", 2, {});
    }
    DesktopActionFailure popoverFailure(const std::vector<std::string>& hints,
                                        const std::optional<MenuBarPopoverOpenOptions>& open) {
        return failureOf<DesktopActionFailure>(
            [&] { (void)resolver().resolveMenuBarPopoverActionResult(hints, open); });
    }
    // The list changes during the click, so the lookup before it finds nothing and the one after
    // it finds the popover. The entry stays afterwards; a test that wants another click has to
    // clear the list first.
    void popoverOpensOnClick() {
        menus->onClick = [this] { windowList->entries = {popoverEntry().value()}; };
    }

    std::shared_ptr<PopoverWindowList> windowList = std::make_shared<PopoverWindowList>();
    // Optional because the backend set is put together in the constructor body; it then keeps the
    // scripted window list installed while the fixture lives.
    std::optional<platform::ScopedBackends> installed;
    std::shared_ptr<PopoverScreens> screens = std::make_shared<PopoverScreens>();
    std::shared_ptr<testing::MetadataTable> metadata = std::make_shared<testing::MetadataTable>();
    std::shared_ptr<ExactLeafPopoverMenus> menus = std::make_shared<ExactLeafPopoverMenus>();
    std::shared_ptr<DesktopObservationActionProgress> progress =
        std::make_shared<DesktopObservationActionProgress>();
    // Messages are compared as English text, so the result must not depend on the machine's
    // locale.
    const platform::testing::ScopedLocale english{"en_US"};
};

TEST_F(MenuBarPopoverResolutionTest, TheMenuBarIsTheTopStripOfThePrimaryScreenInGlobalPoints) {
    struct Case {
        const char* name;
        // In AppKit coordinates, where y grows upwards: a menu bar at the top lowers the upper
        // edge of this rectangle, not its origin.
        Rect visibleFrame;
        Rect appKit; // the screen's own rectangle
        Rect target; // as captured
    };
    const Rect frame{0, 0, 1440, 900};
    // The bar's height is the gap between the upper edges: 900 - 875 = 25, so the strip starts at
    // y = 875. A gap of 0 (900 - 900) or -10 (900 - 910) gives no usable height, so 24 is used and
    // the strip starts at 900 - 24 = 876. Turned into global points with y growing downwards, each
    // strip starts at 900 - 900 = 0.
    const std::vector<Case> cases = {
        {"visible frame 25 points lower", {0, 0, 1440, 875}, {0, 875, 1440, 25}, {0, 0, 1440, 25}},
        {"visible frame equal to the frame", frame, {0, 876, 1440, 24}, {0, 0, 1440, 24}},
        {"visible frame above the frame", {0, 0, 1440, 910}, {0, 876, 1440, 24}, {0, 0, 1440, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenInfo screen = testing::menuBarScreen(frame, c.visibleFrame);
        // An unusual factor, so the capture hint checked below has to come from this screen and
        // not from a fixed default.
        screen.scaleFactor = 1.5;
        EXPECT_EQ(ObservationTargetResolver::menuBarBounds(screen), c.appKit);
        // A secondary screen listed first does not take the menu bar.
        screens->screens = {testing::lowerSecondMenuBarScreen(), screen};
        const ResolvedObservationTarget target = resolver().resolveMenuBar();
        EXPECT_EQ(target.kind(), ResolvedObservationKind::menubar());
        EXPECT_EQ(target.bounds(), c.target);
        EXPECT_EQ(target.captureScaleHint(), 1.5);
        // A strip of the screen belongs to no application or window, and nothing was clicked, so
        // the identity fields stay empty.
        EXPECT_EQ(target.app(), std::nullopt);
        EXPECT_EQ(target.window(), std::nullopt);
        EXPECT_EQ(target.detectionContext(), std::nullopt);
        EXPECT_EQ(target.mutationTargetIdentity(), std::nullopt);
    }
    // The second screen's own menu bar, in its space.
    EXPECT_EQ(ObservationTargetResolver::menuBarBounds(testing::lowerSecondMenuBarScreen()),
              (Rect{1440, 755, 1920, 25}));

    // A single screen that is not marked primary: the resolver must not settle for the first one
    // in the list.
    ScreenInfo unmarked = testing::primaryMenuBarScreen();
    unmarked.isPrimary = false;
    screens->screens = {unmarked};
    EXPECT_EQ(testing::thrownText([&] { resolver().resolveMenuBar(); }), notFound("primary menu bar screen"));
    // A missing screen service ends in the same error as a list without a primary screen, not in a
    // null access.
    EXPECT_EQ(testing::thrownText(
                  [] { ObservationTargetResolver(nullptr, nullptr, nullptr, nullptr).resolveMenuBar(); }),
              notFound("primary menu bar screen"));
}

TEST_F(MenuBarPopoverResolutionTest, AnOpenPopoverIsAnExactWindowOfItsOwnerAndNothingIsClicked) {
    windowList->entries = {popoverEntry().value()};
    // The hint differs from the title "Wi-Fi" in case and surrounding spaces and must still match.
    // Opening options are given as well, to show that they go unused while the popover is open.
    const Popover result = resolveBound({" wi-fi "}, opening("Wi-Fi"));
    EXPECT_EQ(result.outcome, std::nullopt);
    EXPECT_EQ(result.targetIdentity, std::nullopt);
    EXPECT_EQ(result.selectedLeafEvidence, std::nullopt);
    const ResolvedObservationTarget& target = result.payload;
    EXPECT_EQ(target.kind(), ResolvedObservationKind::menubarPopover());
    ASSERT_TRUE(target.app());
    EXPECT_EQ(target.app()->processIdentifier, kPopoverOwner);
    // The scripted window entry gives the process id but no generation; that comes from the
    // exact-window metadata.
    EXPECT_EQ(target.app()->processStartIdentity, kPopoverGeneration);
    EXPECT_EQ(target.app()->name, "Control Center");
    EXPECT_EQ(target.window(), (WindowIdentity{kPopoverWindow, "Wi-Fi", kPopoverBounds, 0}));
    EXPECT_EQ(target.bounds(), kPopoverBounds);
    EXPECT_EQ(target.captureScaleHint(), std::nullopt);
    EXPECT_EQ(target.mutationTargetIdentity(), std::nullopt);
    // The context repeats the window id, the owner's generation and the bounds, so detection is
    // bound to this very window and not just to an application called Control Center.
    EXPECT_EQ(target.detectionContext(),
              (WindowContext("Control Center", std::nullopt, std::nullopt, std::nullopt, kPopoverOwner,
                             std::nullopt, "Wi-Fi", std::int64_t{kPopoverWindow}, kPopoverBounds,
                             WindowMutationIdentity{kPopoverWindow, kPopoverOwner, kPopoverGeneration,
                                                    kPopoverBounds, std::nullopt},
                             std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt)));
    EXPECT_TRUE(menus->calls.empty());
    EXPECT_EQ(progress->latestReceipt(), std::nullopt);

    // Without an owner name the metadata names the application, else "Unknown"; no title is "".
    MenuBarWindowEntry anonymous = popoverEntry();
    anonymous.owner.reset();
    anonymous.name.reset();
    windowList->entries = {anonymous.value()};
    // An empty hint list accepts the open popover even though it has no title to match.
    EXPECT_EQ(resolveBound({}, std::nullopt).payload.app()->name, "Control");
    EXPECT_EQ(resolveBound({}, std::nullopt).payload.window()->title, "");
    metadata->exact[kPopoverWindow].applicationName.reset();
    EXPECT_EQ(resolveBound({}, std::nullopt).payload.app()->name, "Unknown");
}

TEST_F(MenuBarPopoverResolutionTest, APopoverWithoutAStableOwnerGenerationIsRefusedEvenWhenItMayBeOpened) {
    windowList->entries = {popoverEntry().value()};
    const ExactWindowObservationMetadata stable = metadata->exact[kPopoverWindow];
    // Three ways in which metadata stops vouching for the listed window: it is gone, it names
    // another owner, or its height is 200.5 where the list says 200. Even half a point counts as a
    // different window state.
    const std::vector<std::function<void()>> unstable = {
        [&] { metadata->exact.erase(kPopoverWindow); },
        [&] { metadata->exact[kPopoverWindow].ownerProcessIdentifier = kItemOwner; },
        [&] { metadata->exact[kPopoverWindow].bounds.size.height += 0.5; },
    };
    for (const auto& change : unstable) {
        // Each change starts again from good metadata, so a refusal is due to that change alone.
        metadata->exact[kPopoverWindow] = stable;
        change();
        // Opening and the area fallback are both allowed here, yet neither may be used. The
        // popover is already on screen, and pressing its item could close it.
        const DesktopActionFailure failure = popoverFailure({"Wi-Fi"}, opening("Wi-Fi", true));
        EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
        EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
        // Callers can tell from this that nothing was sent, unlike the failures that follow a
        // click.
        EXPECT_FALSE(failure.outcome().dispatchState().mutationDispatched());
        EXPECT_EQ(failure.message(), "The open menu-bar popover has no stable owner generation.");
        EXPECT_EQ(failure.hint(), "Refresh the menu-bar target before retrying; Tovik refused to click it.");
        EXPECT_EQ(failure.causeDescription(), std::nullopt);
        EXPECT_EQ(failure.standardErrorCode(), std::nullopt);
    }
    EXPECT_TRUE(menus->calls.empty());
}

TEST_F(MenuBarPopoverResolutionTest, NotFoundErrorsPassUnchangedWithoutOptionsAndOpenTheItemWithThem) {
    // Screens exist but no window matches.
    windowList->entries = {popoverEntry("Bluetooth").value()};
    EXPECT_EQ(testing::thrownText([&] { resolveBound({"Wi-Fi"}, std::nullopt); }),
              notFound("menu bar popover"));
    // With no screens the lookup ends earlier and with a different detail, so the two causes
    // remain distinguishable.
    screens->screens.clear();
    EXPECT_EQ(testing::thrownText([&] { resolveBound({"Wi-Fi"}, std::nullopt); }),
              notFound("menu bar popover screens"));
    EXPECT_EQ(testing::thrownText([] {
                  ObservationTargetResolver(nullptr, nullptr, nullptr, nullptr)
                      .resolveMenuBarPopoverActionResult({}, std::nullopt);
              }),
              notFound("menu bar popover screens"));
    // Without opening options a failed lookup is final: the items are not even listed.
    EXPECT_TRUE(menus->calls.empty());
    // No screens and options: opening is attempted (the area fallback finds no screen).
    EXPECT_EQ(popoverFailure({"Wi-Fi"}, opening(std::nullopt, true)).message(),
              "Menu-bar popover resolution failed after its background click was dispatched.");
    // One raw listing, then one click. The options held no click hint, so the name came from the
    // hint list. The click was sent even though the fallback later had no screen to place its area
    // on.
    EXPECT_EQ(menus->calls, (std::vector<std::string>{"listMenuBarItems:raw", "click:Wi-Fi"}));
}

TEST_F(MenuBarPopoverResolutionTest, OpeningChecksTheServiceAndTheHintBeforeAnythingIsRead) {
    EXPECT_EQ(testing::thrownText([&] {
                  (void)resolver(nullptr).resolveMenuBarPopoverActionResult({"Wi-Fi"}, opening("Wi-Fi"));
              }),
              notFound("menu bar popover menu service"));
    EXPECT_EQ(testing::thrownText([&] {
                  // Space, empty text, newline and tab are blank after trimming, so neither the
                  // options nor the hint list offers a name to click.
                  resolveBound({" ", "", "\n"}, opening(" \t"));
              }),
              notFound("menu bar popover click hint"));
    EXPECT_EQ(testing::thrownText([&] { resolveBound({}, opening(std::nullopt)); }),
              notFound("menu bar popover click hint"));

    // Offers the same items but lacks the exact-leaf interface, so the refusal can only be due to
    // what the service is able to do.
    const auto plain = std::make_shared<PlainPopoverMenus>();
    plain->items = menus->items;
    const DesktopActionFailure refused = failureOf<DesktopActionFailure>(
        [&] { (void)resolver(plain).resolveMenuBarPopoverActionResult({"Wi-Fi"}, opening("Wi-Fi")); });
    // Without an exact-leaf click there is no window-routed way to open the item in the
    // background. The resolver asks for consent instead of using the service's plain click.
    EXPECT_EQ(refused.outcome().refusalReason(), Outcome::RefusalReason::foregroundConsentRequired);
    EXPECT_EQ(refused.message(),
              "Background popover observation requires an exact window-routed menu-bar item.");
    EXPECT_EQ(refused.hint(),
              "Update the runtime or explicitly authorize a separate foreground menu-bar interaction.");
    // The capability is checked before the items are listed, so the refusal leaves no trace in the
    // log.
    EXPECT_TRUE(plain->calls.empty());
    EXPECT_TRUE(menus->calls.empty());
    EXPECT_EQ(progress->latestReceipt(), std::nullopt);
}

TEST_F(MenuBarPopoverResolutionTest, TheClickHintIsTheFirstEntryNotBlankTrimmed) {
    // The hint in the options is a single space and is passed over, as is the empty first entry. "
    // Wi-Fi \n" is then trimmed and used, and "Battery" is not reached.
    popoverOpensOnClick();
    (void)resolveBound({"", "  Wi-Fi \n", "Battery"}, opening(" "));
    ASSERT_EQ(menus->requests.size(), 1U);
    EXPECT_EQ(menus->requests.front().name(), "Wi-Fi");
    // The expected leaf is the item's evidence restated for the name that selected it.
    const DesktopSelectedLeafEvidence& expected = menus->requests.front().expectedLeafEvidence();
    // Still the same item as in the listing; only the way it was selected changes, from index 1 to
    // an exact match on its name.
    EXPECT_TRUE(expected.hasSameResolvedLeaf(*menus->items[1].selectionEvidence));
    // The evidence holds the lower-case form used for matching, while the request's name keeps the
    // spelling of the hint.
    EXPECT_EQ(expected.normalizedSelector(), "wi-fi");
    EXPECT_EQ(expected.matchKind(), DesktopSelectedLeafEvidence::MatchKind::exact);
    EXPECT_EQ(expected.winningCandidateCount(), 1);
    EXPECT_FALSE(expected.hasWinningTie());
}

TEST_F(MenuBarPopoverResolutionTest, AnItemThatCannotBeChosenOrRoutedIsRefusedBeforeTheClick) {
    struct Case {
        const char* name;
        std::vector<MenuBarItemInfo> items;
        std::string hint;
        Outcome::RefusalReason reason;
        std::string message;
        std::string hintText;
    };
    const std::string nameHint = "Use one exact current menu-bar item name.";
    const std::string routeHint = "Use an explicitly authorized foreground menu-bar action instead.";
    // A partial match needs whole words. "battery" is a word in both "Battery Health" and "Battery
    // Saver", which makes it ambiguous, while "batt" is a word in neither title and matches
    // nothing. The last two cases find their item but have no window to send a background click
    // to, so they need consent rather than a better name.
    const std::vector<Case> cases = {
        {"two partial matches",
         {item("Battery Health", 0, itemLeaf("Battery Health", 0)),
          item("Battery Saver", 1, itemLeaf("Battery Saver", 1))},
         "battery",
         Outcome::RefusalReason::invalidRequest,
         "Desktop leaf selector 'battery' is ambiguous: Battery Health, Battery Saver.",
         nameHint},
        // A name that only runs into a title's word names nothing.
        {"a part of a word",
         {item("Battery", 0, itemLeaf("Battery", 0)), item("Battery Saver", 1, itemLeaf("Battery Saver", 1))},
         "batt",
         Outcome::RefusalReason::targetUnavailable,
         "No desktop leaf matches 'batt'.",
         nameHint},
        {"no match", menus->items, "Clock", Outcome::RefusalReason::targetUnavailable,
         "No desktop leaf matches 'Clock'.", nameHint},
        {"no evidence",
         {item("Wi-Fi", 0, std::nullopt)},
         "Wi-Fi",
         Outcome::RefusalReason::foregroundConsentRequired,
         "The menu-bar item has no exact background window route.",
         routeHint},
        {"no window id",
         {item("Wi-Fi", 0, itemLeaf("Wi-Fi", 0, std::nullopt))},
         "Wi-Fi",
         Outcome::RefusalReason::foregroundConsentRequired,
         "The menu-bar item has no exact background window route.",
         routeHint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        menus->items = c.items;
        // Cleared for each case so that the check at the end of the loop sees one listing and
        // nothing left over from the case before.
        menus->calls.clear();
        const DesktopActionFailure failure = popoverFailure({}, opening(c.hint));
        EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
        EXPECT_EQ(failure.outcome().refusalReason(), c.reason);
        EXPECT_EQ(failure.message(), c.message);
        EXPECT_EQ(failure.hint(), c.hintText);
        EXPECT_EQ(failure.causeDescription(), std::nullopt);
        // The listing has to be read to make the choice, but the log shows no click after it.
        EXPECT_EQ(menus->calls, std::vector<std::string>{"listMenuBarItems:raw"});
    }
    // An exact match wins over partial ones.
    menus->items = {item("Battery", 0, itemLeaf("Battery", 0)),
                    item("Battery Saver", 1, itemLeaf("Battery Saver", 1))};
    popoverOpensOnClick();
    (void)resolveBound({}, opening("battery"));
    // "battery" equals the title "Battery" apart from case, so index 0 wins outright and "Battery
    // Saver" does not make it ambiguous.
    EXPECT_EQ(menus->requests.back().expectedLeafEvidence().selectedIndex(), 0);
    EXPECT_EQ(progress->latestReceipt()->outcome.state(), Outcome::State::dispatchedUnverified);
}

TEST_F(MenuBarPopoverResolutionTest, AClickWithoutExactBackgroundEvidenceIsIndeterminateWithItsDelivery) {
    using Mechanism = Outcome::Delivery::Mechanism;
    using Mode = Outcome::Delivery::Mode;
    // Varies delivery and unit count while route and evidence stay those of an accepted click, so
    // a rejection is down to the varied part.
    const auto unverified = [](Outcome::Delivery delivery, std::optional<Outcome::DispatchUnitCount> units) {
        return Outcome::dispatchedUnverified(Outcome::Route::local, delivery,
                                             Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, units);
    };
    // Two units, unlike the single one in the default answer, so the count in the failure has to
    // come from the returned outcome.
    const auto two = Outcome::DispatchUnitCount::make(2);
    // `change` spoils one part of an otherwise good click. `delivery` and `units` are what the
    // failure must still report, and nullopt stands for a click whose outcome named none.
    struct Case {
        const char* name;
        std::function<void(Click&)> change;
        std::optional<Outcome::Delivery> delivery;
        std::optional<Outcome::DispatchUnitCount> units;
    };
    // The cases go through the three parts that have to hold: an outcome with a window-targeted
    // background delivery and a unit count, a target that is the item's exact window, and exactly
    // one leaf equal to the requested one. Two copies of the right leaf fail too, so the number of
    // leaves matters as well as their content.
    const std::vector<Case> cases = {
        {"process-targeted",
         [&](Click& c) {
             c.outcome = unverified({Mechanism::processTargetedEvents, Mode::background}, two);
         },
         Outcome::Delivery{Mechanism::processTargetedEvents, Mode::background}, two},
        {"global",
         [&](Click& c) {
             c.outcome = unverified({Mechanism::globalEvents, Mode::background}, two);
         },
         Outcome::Delivery{Mechanism::globalEvents, Mode::background}, two},
        {"foreground",
         [&](Click& c) {
             c.outcome = unverified({Mechanism::windowTargetedEvents, Mode::foreground}, two);
         },
         Outcome::Delivery{Mechanism::windowTargetedEvents, Mode::foreground}, two},
        {"no unit count", [&](Click& c) { c.outcome = unverified(kBackground, std::nullopt); }, kBackground,
         std::nullopt},
        {"nothing dispatched",
         [](Click& c) { c.outcome = Outcome::confirmedNoChange(Outcome::Route::local); }, std::nullopt,
         std::nullopt},
        {"no outcome", [](Click& c) { c.outcome.reset(); }, std::nullopt, std::nullopt},
        {"no target", [](Click& c) { c.targetIdentity.reset(); }, kBackground,
         Outcome::DispatchUnitCount::one()},
        {"a process target",
         [](Click& c) {
             // The right process and generation, but without a window it does not show that the
             // click went to the item.
             c.targetIdentity =
                 DesktopTargetIdentity(ApplicationProcessIdentity{kItemOwner, kItemGeneration});
         },
         kBackground, Outcome::DispatchUnitCount::one()},
        {"another window",
         [](Click& c) {
             WindowMutationIdentity other{kItemWindow + 1, kItemOwner, kItemGeneration, kItemFrame,
                                          std::nullopt};
             c.targetIdentity =
                 DesktopTargetIdentity(UIAutomationTarget::ExactWindow(other, kItemFrame, std::nullopt));
         },
         kBackground, Outcome::DispatchUnitCount::one()},
        {"another generation",
         [](Click& c) {
             // Window and process id are right and only the generation is off by one, as with an
             // id taken over by a newer process.
             WindowMutationIdentity other{kItemWindow, kItemOwner, kItemGeneration + 1, kItemFrame,
                                          std::nullopt};
             c.targetIdentity =
                 DesktopTargetIdentity(UIAutomationTarget::ExactWindow(other, kItemFrame, std::nullopt));
         },
         kBackground, Outcome::DispatchUnitCount::one()},
        {"no leaf", [](Click& c) { c.selectedLeafEvidence = std::vector<DesktopSelectedLeafEvidence>{}; },
         kBackground, Outcome::DispatchUnitCount::one()},
        {"two leaves", [](Click& c) { c.selectedLeafEvidence->push_back(c.selectedLeafEvidence->front()); },
         kBackground, Outcome::DispatchUnitCount::one()},
        {"another leaf", [](Click& c) { c.selectedLeafEvidence = {itemLeaf("Battery", 0)}; }, kBackground,
         Outcome::DispatchUnitCount::one()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Captures the case by reference, so this answer is valid only within the iteration; the
        // next one replaces it before clicking again.
        menus->answer = [&](const MenuBarItemActionRequest& request) {
            Click click = ExactLeafPopoverMenus::verifiedClick(request);
            c.change(click);
            return click;
        };
        menus->calls.clear();
        // The popover does appear after the click, which shows that finding it does not make up
        // for incomplete evidence.
        popoverOpensOnClick();
        // The click of the case before left the popover in the list; if it stayed there, the
        // resolver would find it and never click.
        windowList->entries.clear();
        const DesktopActionFailure failure = popoverFailure({"Wi-Fi"}, opening(std::nullopt, true));
        // The click was requested and may have taken effect, so the state is neither refused nor
        // unverified but unknown.
        EXPECT_EQ(failure.outcome().state(), Outcome::State::indeterminate);
        EXPECT_EQ(failure.outcome().route(), Outcome::Route::local);
        EXPECT_EQ(failure.outcome().evidence(), Outcome::Evidence::completionUnknown);
        EXPECT_EQ(failure.outcome().delivery(), c.delivery);
        EXPECT_EQ(failure.outcome().dispatchState().unitCount(), c.units);
        EXPECT_EQ(failure.message(),
                  "The background menu-bar click returned incomplete or foreground action evidence.");
        EXPECT_EQ(failure.hint(), "Observe the menu bar before retrying and update the runtime host.");
        EXPECT_EQ(failure.causeDescription(), std::nullopt);
        // Calls the answer directly, not through the service, to rebuild the altered click.
        // Nothing is logged and `onClick` does not run a second time.
        const Click answered = menus->answer(menus->requests.back());
        EXPECT_EQ(failure.targetReceipt(), answered.actionTargetReceipt());
        // Nothing was recorded: the click never became the observation's action.
        EXPECT_EQ(progress->latestReceipt(), std::nullopt);
        EXPECT_EQ(menus->calls, (std::vector<std::string>{"listMenuBarItems:raw", "click:Wi-Fi"}));
    }
}

TEST_F(MenuBarPopoverResolutionTest,
       APopoverFoundAfterTheClickCarriesTheClickAndTheItemWindowAsMutationTarget) {
    popoverOpensOnClick();
    const Popover result = resolveBound({"Wi-Fi"}, opening(std::nullopt, false, 0));
    const Click click = ExactLeafPopoverMenus::verifiedClick(menus->requests.front());
    // Outcome, target and leaf are passed on exactly as the click returned them; the popover
    // changes only the payload.
    EXPECT_EQ(result.outcome, click.outcome);
    EXPECT_EQ(result.targetIdentity, click.targetIdentity);
    EXPECT_EQ(result.selectedLeafEvidence, click.selectedLeafEvidence);
    EXPECT_EQ(result.payload.window()->windowID, kPopoverWindow);
    EXPECT_EQ(result.payload.app()->processIdentifier, kPopoverOwner);
    // What was acted on is the item in process 610, although the window to capture belongs to
    // process 620.
    const DesktopObservationMutationTargetIdentity mutation{
        ApplicationProcessIdentity{kItemOwner, kItemGeneration},
        WindowMutationIdentity{kItemWindow, kItemOwner, kItemGeneration, kItemFrame, std::nullopt},
        kItemFrame};
    EXPECT_EQ(result.payload.mutationTargetIdentity(), mutation);
    EXPECT_EQ(result.payload.selectorResolutionProofs(), std::nullopt);
    // The click was recorded into the observation's progress.
    const auto receipt = progress->latestReceipt();
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->outcome, *click.outcome);
    EXPECT_EQ(receipt->targetReceipt, click.actionTargetReceipt());
    EXPECT_EQ(receipt->selectedLeafEvidence, click.selectedLeafEvidence);
}

TEST_F(MenuBarPopoverResolutionTest, WithoutAPopoverAfterTheClickTheAreaFallbackOrTheClicksFailureFollows) {
    // Fixes the click at x = 100, since the expected area below is worked out from it.
    menus->answer = [](const MenuBarItemActionRequest& request) {
        Click click = ExactLeafPopoverMenus::verifiedClick(request);
        click.payload.location = platform::Point{100, 12};
        return click;
    };
    const Popover area = resolveBound({"Wi-Fi"}, opening("Wi-Fi", true));
    // Centred on x = 100, an area 420 points wide would span -110 to 310, so it is moved right to
    // start at 0. It begins at y = 25, just below the menu bar.
    const Rect captured{0, 25, 420, 700};
    EXPECT_EQ(area.payload.kind(), ResolvedObservationKind::menubarPopover());
    EXPECT_EQ(area.payload.bounds(), captured);
    EXPECT_EQ(area.payload.app()->processIdentifier, -1);
    EXPECT_EQ(area.payload.app()->processStartIdentity, std::nullopt);
    // With no owner to name, the hint stands in as the application's name.
    EXPECT_EQ(area.payload.app()->name, "Wi-Fi");
    EXPECT_EQ(area.payload.window(), std::nullopt);
    EXPECT_EQ(area.payload.detectionContext(),
              (WindowContext("Wi-Fi", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                             "Wi-Fi", std::nullopt, captured, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, false, std::nullopt, std::nullopt)));
    // The area has no window of its own, but the click did go to the item, so the mutation target
    // is kept.
    EXPECT_EQ(area.payload.mutationTargetIdentity()->windowIdentity->windowID, kItemWindow);
    EXPECT_EQ(area.outcome->state(), Outcome::State::dispatchedUnverified);

    // Fallback off, or no location: the click's own failure, its outcome kept.
    const std::string cause = notFound("menu bar popover");
    // The first pass has a click location but no permission to use the area; the second has
    // permission but no location. Both must end in the same failure.
    for (const bool fallback : {false, true}) {
        if (fallback)
            menus->answer = [](const MenuBarItemActionRequest& request) {
                Click click = ExactLeafPopoverMenus::verifiedClick(request);
                click.payload.location.reset();
                return click;
            };
        // A new progress object for each pass, so the receipt below cannot be left over from an
        // earlier click.
        progress = std::make_shared<DesktopObservationActionProgress>();
        const DesktopActionFailure failure = popoverFailure({"Wi-Fi"}, opening(std::nullopt, fallback));
        // The default answer serves as the expectation in both passes, because removing the
        // location changes neither outcome nor leaf.
        const Click click = ExactLeafPopoverMenus::verifiedClick(menus->requests.back());
        EXPECT_EQ(failure.outcome(), *click.outcome);
        EXPECT_EQ(failure.message(),
                  "Menu-bar popover resolution failed after its background click was dispatched.");
        EXPECT_EQ(failure.hint(), "Observe the menu bar before retrying this popover observation.");
        // The lookup error that came after the click survives as the cause, while the message says
        // that a click had already been sent.
        EXPECT_EQ(failure.causeDescription(), cause);
        EXPECT_EQ(failure.targetReceipt(),
                  (DesktopActionTargetReceipt{kItemOwner, kItemGeneration, kItemWindow}));
        EXPECT_EQ(failure.selectedLeafEvidence(), click.selectedLeafEvidence);
        ASSERT_TRUE(progress->latestReceipt());
        EXPECT_EQ(progress->latestReceipt()->outcome, *click.outcome);
    }

    // A confirmed click cannot make the failure carry it: indeterminate with its delivery.
    menus->answer = [](const MenuBarItemActionRequest& request) {
        Click click = ExactLeafPopoverMenus::verifiedClick(request);
        // Three units, so the count checked below can only come from this outcome.
        click.outcome =
            Outcome::confirmedChange(Outcome::Route::local, kBackground, Outcome::DispatchUnitCount::make(3));
        return click;
    };
    const DesktopActionFailure confirmed = popoverFailure({"Wi-Fi"}, opening(std::nullopt));
    EXPECT_EQ(confirmed.outcome().state(), Outcome::State::indeterminate);
    EXPECT_EQ(confirmed.outcome().delivery(), kBackground);
    EXPECT_EQ(confirmed.outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(3));
    EXPECT_EQ(confirmed.causeDescription(), cause);
    EXPECT_EQ(confirmed.targetReceipt(),
              (DesktopActionTargetReceipt{kItemOwner, kItemGeneration, kItemWindow}));
}

TEST_F(MenuBarPopoverResolutionTest, ACancelledSettleFailsAfterTheClickWhichIsAlreadyRecorded) {
    // Past the signed range the settle waits for ever: only the cancellation ends it.
    platform::Latch clicked(1);
    // Signals from inside the click, so the test can wait until the resolver has got that far
    // before it cancels.
    menus->onClick = [&] { clicked.countDown(); };
    // The task holds its own reference to the progress object and binds it inside its body, where
    // the resolver runs.
    const auto bound = progress;
    const auto task = platform::Task<std::optional<DesktopActionFailure>>::detached([&, bound] {
        return DesktopObservationActionProgressContext::current().withValue(
            bound, [&]() -> std::optional<DesktopActionFailure> {
                // The failure is caught in the task and returned as a value, so the test can
                // inspect it after the task has ended.
                try {
                    (void)resolver().resolveMenuBarPopoverActionResult(
                        {"Wi-Fi"}, opening(std::nullopt, true, std::numeric_limits<std::uint64_t>::max()));
                } catch (const DesktopActionFailure& failure) {
                    return failure;
                }
                return std::nullopt;
            });
    });
    // A cancellation sent before the click could end the resolution with nothing dispatched, which
    // is a different path from the one tested here.
    ASSERT_TRUE(clicked.wait());
    task.cancel();
    // Waits for the task to finish, so the requests and the progress are read only after the
    // resolver has stopped writing to them.
    const std::optional<DesktopActionFailure> failure = task.value();
    ASSERT_TRUE(failure);
    const Click click = ExactLeafPopoverMenus::verifiedClick(menus->requests.front());
    // Cancelling does not undo the click, so the failure still carries its outcome.
    EXPECT_EQ(failure->outcome(), *click.outcome);
    EXPECT_EQ(failure->message(),
              "Menu-bar popover resolution failed after its background click was dispatched.");
    // The area fallback was allowed and the click had a location, yet the cancellation is reported
    // as the cause and not covered by a fallback target.
    EXPECT_EQ(failure->causeDescription(), platform::CancellationError().localizedDescription());
    ASSERT_TRUE(progress->latestReceipt());
    // Recording comes before the settle, so the receipt exists although the wait never completed.
    EXPECT_EQ(progress->latestReceipt()->outcome, *click.outcome);
}

} // namespace
} // namespace tovik::automation
