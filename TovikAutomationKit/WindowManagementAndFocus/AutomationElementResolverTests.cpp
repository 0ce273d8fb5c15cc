/*
 * Checks the resolver on three levels. The static scoring functions get descriptors built by hand,
 * so their sums can be worked out on paper. The walk's limit is tried on an artificial tree
 * without an end. The remaining tests run the resolver with its standard readers against the
 * desktop of ActionInputSceneTest and cover element lookup as well as scroll targets. They depend
 * on the applications, window names and coordinates of that scene, so a change to the scene can
 * break them without any change to the resolver.
 */
#include <gtest/gtest.h>

#include "TovikAutomationKit/InputDrivers/ActionInputDriverTesting.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/AutomationElementResolver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementQueryChooserTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;
using Descriptor = AXDescriptorReader::Descriptor;
using testing::ActionInputSceneTest;

// Sets only the fields the scoring tests vary. A text left out stays without a value, which
// differs from an empty string.
Descriptor described(std::string role, Rect frame, std::optional<std::string> identifier = std::nullopt,
                     std::optional<std::string> title = std::nullopt, std::optional<std::string> label = std::nullopt) {
    Descriptor d;
    d.role = std::move(role);
    d.frame = frame;
    d.identifier = std::move(identifier);
    d.title = std::move(title);
    d.label = std::move(label);
    return d;
}

// The id has neither menu prefix. A role is recorded only when the attributes name one, so a test
// can choose whether the role or the type decides.
DetectedElement detected(ElementType type, Rect bounds, std::map<std::string, std::string> attributes,
                         std::optional<std::string> label = std::nullopt) {
    DetectedElement e;
    e.id = "elem_1";
    e.type = type;
    e.bounds = bounds;
    e.attributes = std::move(attributes);
    e.label = std::move(label);
    return e;
}

// Each expected sum can be followed through score. In the second case the label " name " is
// trimmed and equals "Name" in lower case for 180, and the group role fits the type other for 50,
// which makes 230.
TEST(AutomationElementResolverScoring, SnapshotElementsAndQueriesScoreByTheirTexts) {
    const Rect here(0, 0, 100, 20);
    // The centres of the two frames are about 707 points apart and the frames do not touch, so the
    // frame score is 0 and the sums rest on words and role.
    const Rect far(500, 500, 100, 20);
    struct Case {
        Descriptor descriptor;
        DetectedElement element;
        std::optional<std::int64_t> expected;
    };
    // The frames 3 points off score 180. The "Archive" button reaches 590 because the label and
    // the title each bring 180, with 50 for the role on top. The button 10 points off gets 100 for
    // its frame and 50 for its role, too little, and it has no words to be told by.
    const Case cases[] = {
        // Equal identifiers, frames far apart: 500 plus 180 for the identifier as expected text, and
        // 50 for the role.
        {described("AXButton", far, "Save"), detected(ElementType::button, here, {{"identifier", "save"}}),
         730},
        {described("AXGroup", far, std::nullopt, std::nullopt, "Name"),
         detected(ElementType::other, here, {}, " name "), 180 + 50},
        // An element of another role never answers for the snapshot's, whatever words it shares.
        {described("AXStaticText", far, "Save"),
         detected(ElementType::button, here, {{"identifier", "save"}}), std::nullopt},
        {described("AXButton", far, std::nullopt, std::nullopt, "Name"),
         detected(ElementType::image, here, {}, "name"), std::nullopt},
        // A role match with frames 10 points apart is not enough.
        {described("AXButton", Rect(10, 0, 100, 20)), detected(ElementType::button, here, {}), std::nullopt},
        // Nor is the frame, exact or 3 points off, of a button that says another word.
        {described("AXButton", here, std::nullopt, "Delete"),
         detected(ElementType::button, here, {{"role", "AXButton"}, {"title", "Archive"}}, "Archive"),
         std::nullopt},
        {described("AXButton", Rect(3, 0, 100, 20), std::nullopt, "Delete"),
         detected(ElementType::button, here, {{"role", "AXButton"}, {"title", "Archive"}}, "Archive"),
         std::nullopt},
        {described("AXButton", Rect(3, 0, 100, 20), std::nullopt, "Archive"),
         detected(ElementType::button, here, {{"role", "AXButton"}, {"title", "Archive"}}, "Archive"),
         180 + 180 + 50 + 180},
        // A button the snapshot names by no word is told by its role and its place.
        {described("AXButton", Rect(3, 0, 100, 20)),
         detected(ElementType::button, here, {{"role", "AXButton"}}), 50 + 180},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutomationElementResolver::score(c.descriptor, c.element), c.expected);

    // This overload expects a query already in lower case, as resolve passes it; only the
    // element's texts are normalised inside. "Save As" merely contains the query and gets 100,
    // while an equal title gets 300.
    EXPECT_EQ(AutomationElementResolver::score(described("AXButton", here, std::nullopt, "Save As"), "save"), 100);
    EXPECT_EQ(AutomationElementResolver::score(described("AXButton", here, std::nullopt, "save"), "save"), 300);
    EXPECT_EQ(AutomationElementResolver::score(described("AXButton", here, std::nullopt, "Open"), "save"), std::nullopt);

    EXPECT_EQ(AutomationElementResolver::frameScore(here, here), 250);
    // The frames are equal, yet one without width earns nothing, because sizes are checked before
    // equality.
    EXPECT_EQ(AutomationElementResolver::frameScore(Rect(0, 0, 0, 20), Rect(0, 0, 0, 20)), 0);
    EXPECT_EQ(AutomationElementResolver::frameScore(here, Rect(3, 0, 100, 20)), 180);
    // The extra 10 points of height move the centre down by 5, which is beyond the near band of 4
    // and within the one of 12.
    EXPECT_EQ(AutomationElementResolver::frameScore(here, Rect(0, 0, 100, 30)), 100);
    // The centres are 55 points apart, so only the overlap counts: 8,550 of the smaller area of
    // 10,000 is above the required three quarters.
    EXPECT_EQ(AutomationElementResolver::frameScore(Rect(0, 0, 100, 100), Rect(5, 5, 90, 200)), 100);
    // Negative sizes are never standardised into equality.
    EXPECT_EQ(AutomationElementResolver::frameScore(Rect(100, 20, -100, -20), here), 0);
}

// From one matching pair the checks change the role, the frame, the type or the title, so each
// refusal can be traced to one condition.
TEST(AutomationElementResolverScoring, AnExactSnapshotMatchNeedsIdentifierFrameAndRole) {
    const Rect here(0, 0, 100, 20);
    // The spaces and capitals are deliberate: the identifier is compared trimmed and lower-cased,
    // so it must still equal "ok".
    const auto element = detected(ElementType::button, here, {{"identifier", " OK "}, {"role", "AXButton"}});
    EXPECT_TRUE(AutomationElementResolver::isExactSnapshotMatch(described("AXButton", here, "ok"), element));
    EXPECT_FALSE(AutomationElementResolver::isExactSnapshotMatch(described("AXCheckBox", here, "ok"), element));
    // One point of height is enough to lose the exact match, although the centres lie only half a
    // point apart and the frame would still score 180.
    EXPECT_FALSE(AutomationElementResolver::isExactSnapshotMatch(described("AXButton", Rect(0, 0, 100, 21), "ok"), element));
    // With no recorded role and the type other, nothing is left to confirm the role, so equal
    // identifiers and frames do not suffice.
    const auto typed = detected(ElementType::other, here, {{"identifier", "ok"}});
    EXPECT_FALSE(AutomationElementResolver::isExactSnapshotMatch(described("AXButton", here, "ok"), typed));
    // The same identifier on a control titled otherwise is another control.
    const auto titled =
        detected(ElementType::button, here, {{"identifier", "ok"}, {"role", "AXButton"}, {"title", "OK"}});
    // This check and the next differ in the live title alone, which shows that the title and not
    // the identifier tells the two controls apart.
    EXPECT_TRUE(
        AutomationElementResolver::isExactSnapshotMatch(described("AXButton", here, "ok", "OK"), titled));
    EXPECT_FALSE(
        AutomationElementResolver::isExactSnapshotMatch(described("AXButton", here, "ok", "Erase"), titled));
}

// Covers the ways into the application root and two near misses. An id prefix suffices even for
// the type other, and a menu bar role in mixed case counts. A menu item without prefix or source
// stays with its window, as does a button that carries the menu bar source, because it is not
// menu-like.
TEST(AutomationElementResolverScoring, MenuBarElementsAreSearchedFromTheApplication) {
    struct Case {
        std::string id;
        ElementType type;
        std::map<std::string, std::string> attributes;
        bool expected;
    };
    const Case cases[] = {
        {"menu_file", ElementType::other, {}, true},
        {"elem_2", ElementType::other, {{"role", "axMENUBARitem"}}, true},
        {"elem_3", ElementType::menuItem, {}, false},
        {"elem_4", ElementType::menuItem, {{"source", "ApplicationMenuBar"}}, true},
        {"elem_5", ElementType::button, {{"source", "applicationMenuBar"}}, false},
    };
    for (const auto& c : cases) {
        DetectedElement e;
        e.id = c.id;
        e.type = c.type;
        e.attributes = c.attributes;
        // The id is added to the message because the loop would otherwise not show which case
        // failed.
        EXPECT_EQ(DetectedElementRootPolicy::requiresApplicationRoot(e), c.expected) << c.id;
    }
}

// A tree that goes on for ever: every element has one child.
class EndlessTree final : public AutomationElementTreeReading {
public:
    // Runs once for each element the walk examines, so the counter gives the number of elements
    // read. The method is const, but it may still raise the number its pointer leads to.
    AXDescriptorReader::ReadResult descriptor(const ulmark::Element&) const override {
        ++*examined;
        return AXDescriptorReader::ReadResult::descriptor(described("AXGroup", Rect(0, 0, 10, 10)));
    }
    std::vector<ulmark::Element> children(const ulmark::Element& element) const override {
        // The next node number makes each child a new element, so the walk never runs out and only
        // its limit can end it.
        return {ulmark::Element(platform::ax::ElementRef::node(1, element.underlyingElement.nodeID() + 1, 1))};
    }
    std::optional<std::int32_t> processIdentifier(const ulmark::Element&) const override { return 1; }
    // The members from here to parent exist to complete the interface; bestElement does not call
    // them.
    AutomationElementHitTestResult hitTest(platform::Point, std::int32_t) const override {
        return AutomationElementHitTestResult::unavailable(-25200);
    }
    std::optional<std::uint32_t> owningWindowID(const ulmark::Element&) const override { return std::nullopt; }
    bool isScrollContainer(const ulmark::Element&) const override { return false; }
    std::optional<ulmark::Element> parent(const ulmark::Element&) const override { return std::nullopt; }
    // The test reads this through its own pointer to the tree after the resolver has finished.
    std::shared_ptr<std::int64_t> examined = std::make_shared<std::int64_t>(0);
};

// Pins the limit from both sides: the counter must show exactly 4000 reads, and a score that would
// be given to the next element must never appear.
TEST(AutomationElementResolverWalk, TheFourThousandAndFirstElementIsNeverExamined) {
    const auto tree = std::make_shared<EndlessTree>();
    // The window resolver is required by the constructor but not used here, since bestElement
    // receives its root directly.
    const AutomationElementResolver resolver(std::make_shared<SystemAutomationWindowRootResolver>(), tree);
    std::int64_t scored = 0;
    const auto best = resolver.bestElement({ulmark::Element(platform::ax::ElementRef::node(1, 1, 1))}, std::nullopt,
                                           std::nullopt, [&](const Descriptor&) -> std::optional<std::int64_t> {
                                               // The first 4000 calls give no score. If the walk
                                               // took one element more, it would score 1, beat the
                                               // starting 0 and come back as the best.
                                               return ++scored == 4001 ? std::optional<std::int64_t>(1) : std::nullopt;
                                           });
    EXPECT_EQ(best, std::nullopt);
    EXPECT_EQ(*tree->examined, 4000);
}

// The resolver is built with its default arguments, so these tests go through the standard window
// lookup and tree reader rather than a substitute.
class AutomationElementResolverTest : public ActionInputSceneTest {
protected:
    // The name must belong to a window the scene has open, because the optional is read without a
    // check.
    std::uint32_t window(std::int32_t pid, const std::string& name) const { return *desktop.windowID(pid, name); }
    // Takes the window as it stands at this moment and uses the same frame for the identity and
    // for the target. Call it after the steps that open or move windows, or the target describes
    // an earlier state.
    UIAutomationTarget::ExactWindow exact(std::int32_t pid, const std::string& name) const {
        const auto id = window(pid, name);
        const auto bounds = *desktop.windowFrame(id);
        return UIAutomationTarget::ExactWindow(
            WindowMutationIdentity{id, pid, *SystemIdentityResolver::processStartIdentity(pid), bounds, false}, bounds,
            std::nullopt);
    }
    AutomationElementResolver resolver;
};

// The element a click reaches in the snapshot's window, or a typed value is written to, by its
// query: the one the chooser names among every element of the window, read before one is taken.
TEST_F(AutomationElementResolverTest, AQueryResolvesToTheElementItNamesNeverOneThatHoldsIt) {
    // Numbers the launches, so each row gets a fresh application and controls from earlier rows
    // are not in the window searched.
    int launched = 0;
    for (const auto& row : tovik::automation::testing::elementQueryCases()) {
        SCOPED_TRACE("'" + row.query + "'");
        const auto pid = tovik::automation::testing::launchTitledControls(desktop, std::to_string(++launched), row.titles);
        WindowContext context;
        context.applicationProcessId = pid;
        context.windowID = window(pid, "sheet");
        // Collects either the chosen title or the text of a refusal, so a row that expects a
        // refusal can be compared like one that expects an element.
        const auto answer = tovik::automation::testing::elementQueryAnswer([&]() -> std::optional<std::string> {
            const auto found = tovik::automation::testing::outsideTheMainActor(
                [&] { return resolver.resolve(row.query, context, pid, false); });
            if (!found)
                return std::nullopt;
            const auto title =
                tovik::automation::testing::titledControl(desktop, pid, row.titles, found->element().underlyingElement);
            // An element outside the row's controls becomes a text of its own. Returned as no
            // value, it would look like a search that found nothing, and a row that expects
            // nothing would pass.
            return title ? title : "an element that is none of the sheet's";
        });
        const auto expected = tovik::automation::testing::expectedElementQueryAnswer(row);
        EXPECT_EQ(answer.chosen, expected.chosen);
        // The walk meets them last first; the refusal names each.
        EXPECT_EQ(answer.refusal.has_value(), expected.refusal.has_value());
        for (const auto& title : row.refusedNaming)
            EXPECT_NE(answer.refusal.value_or("").find("'" + title + "'"), std::string::npos) << title;
    }
}

// The first lookup must succeed, which gives the empty answers after it their meaning: the same
// window and query fail only because one condition has changed.
TEST_F(AutomationElementResolverTest, ASnapshotElementAndAQueryResolveInTheirWindow) {
    WindowContext context;
    context.applicationProcessId = editor;
    context.windowID = window(editor, "document");
    const auto save = tovik::automation::testing::outsideTheMainActor([&] { return resolver.resolve("Save", context, editor, false); });
    // Stops the test here when nothing is found, because the next line reads the optional.
    ASSERT_TRUE(save);
    EXPECT_EQ(save->element().underlyingElement, *desktop.element(editor, "save"));
    // A text input only: the button titled Save is passed over.
    EXPECT_EQ(tovik::automation::testing::outsideTheMainActor([&] { return resolver.resolve("Save", context, editor, true); }), std::nullopt);
    // A query of spaces is blank after trimming and returns before any root is fetched.
    EXPECT_EQ(tovik::automation::testing::outsideTheMainActor([&] { return resolver.resolve("  ", context, false); }), std::nullopt);
    // Another process is not searched.
    EXPECT_EQ(tovik::automation::testing::outsideTheMainActor([&] { return resolver.resolve("Save", context, mixer, false); }), std::nullopt);

    // The value does not fit into 32 bits. The list must be empty, not fall back to the editor's
    // other windows.
    context.windowID = 5'000'000'000;
    EXPECT_TRUE(tovik::automation::testing::outsideTheMainActor([&] { return resolver.roots(context, editor, std::nullopt); }).empty());
}

// Goes through three outcomes for points around one window: an element that owns the scroll,
// pixels without such an owner, and errors when the window or the point does not fit.
TEST_F(AutomationElementResolverTest, APointResolvesToItsScrollOwnerOrPixelsOrARefusal) {
    const auto document = exact(editor, "document");
    // The link sits in an article of a web area in a scroll area: the web area owns the scroll.
    const auto owner = tovik::automation::testing::outsideTheMainActor([&] { return resolver.resolveScrollTarget({550, 180}, document); });
    const auto* semantic = owner.as<ScrollCoordinateTarget::SemanticOwner>();
    ASSERT_TRUE(semantic);
    EXPECT_EQ(semantic->role, "AXWebArea");
    EXPECT_EQ(semantic->element.element().underlyingElement, *desktop.element(editor, "page"));

    // A plain control under its window: pixels only, while the window keeps its bounds.
    const auto pixels = tovik::automation::testing::outsideTheMainActor([&] { return resolver.resolveScrollTarget({210, 126}, document); });
    ASSERT_NE(pixels.as<ScrollCoordinateTarget::PixelOnly>(), nullptr);
    EXPECT_EQ(pixels.as<ScrollCoordinateTarget::PixelOnly>()->reason, ScrollCoordinateUnavailability::noSemanticOwner());
    // Number, process and start identity are taken over from the document target and only the
    // bounds are given anew, so the refusal must come from the bounds.
    const auto shifted = UIAutomationTarget::ExactWindow(
        WindowMutationIdentity{document.identity().windowID, editor, document.identity().ownerProcessStartIdentity,
                               Rect(100, 80, 640, 479), false},
        Rect(100, 80, 640, 479), std::nullopt);
    // The error is caught by hand because its whole value is compared. ADD_FAILURE is needed after
    // the call, or a call that does not throw would pass unnoticed.
    try {
        tovik::automation::testing::outsideTheMainActor([&] { (void)resolver.resolveScrollTarget({210, 126}, shifted); });
        ADD_FAILURE();
    } catch (const TovikError& error) {
        EXPECT_EQ(error, TovikError::snapshotStale("The exact window changed during coordinate scroll resolution"));
    }
    // One pixel outside: nothing is asked of the application.
    desktop.clearCallLog();
    // The x of 740 is the left edge at 100 plus the width of 640, so a point on the right edge
    // already counts as outside.
    EXPECT_EQ(ActionInputDriver::classify(failureOf([&] { (void)resolver.resolveScrollTarget({740, 200}, document); })),
              ActionInputError::unsupported(ActionInputUnsupportedReason::missingElement()));
    EXPECT_TRUE(desktop.callLog().empty());
}

// Three codes lead to three results: the first still allows scrolling by pixels and is kept as the
// reason, the second is refused as an unknown error, and the third is refused as a missing
// permission.
TEST_F(AutomationElementResolverTest, HitTestCodesDecideBetweenPixelsAndARefusal) {
    const auto meter =
        platform::workspace::backend()->runningApplications("com.example.Meter").front()->processIdentifier();
    const auto meterWindow = exact(meter, "meter");
    const auto pixels = tovik::automation::testing::outsideTheMainActor([&] { return resolver.resolveScrollTarget({1250, 480}, meterWindow); });
    ASSERT_NE(pixels.as<ScrollCoordinateTarget::PixelOnly>(), nullptr);
    EXPECT_EQ(pixels.as<ScrollCoordinateTarget::PixelOnly>()->reason,
              ScrollCoordinateUnavailability::hitTestUnavailable(-25212));

    // The code is set for the editor alone and applies until another is set, so the meter result
    // above does not depend on it.
    desktop.setHitTestFault(editor, -25204);
    const auto document = exact(editor, "document");
    const auto refused =
        failureAs<DesktopActionFailure>([&] { (void)resolver.resolveScrollTarget({550, 180}, document); });
    // The failure is read through the optional below, so the test must stop if none was thrown.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), "Coordinate scroll could not complete its Accessibility hit test.");
    EXPECT_EQ(refused->causeDescription(),
              "AXUIElementCopyElementAtPosition at the application root failed with AX error -25204.");
    EXPECT_EQ(refused->standardErrorCode(), StandardErrorCode::unknownError);
    // The receipt names the process, its start identity and the window, so a refusal can be tied
    // to the exact target even if the process identifier is used again later.
    EXPECT_EQ(refused->targetReceipt(),
              (DesktopActionTargetReceipt{editor, document.identity().ownerProcessStartIdentity,
                                          document.identity().windowID}));
    // Replaces the earlier code while the target and the point stay the same, so the different
    // outcome can come only from the code.
    desktop.setHitTestFault(editor, -25211);
    const auto denied =
        failureAs<DesktopActionFailure>([&] { (void)resolver.resolveScrollTarget({550, 180}, document); });
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->standardErrorCode(), StandardErrorCode::accessibilityPermissionDenied);
    EXPECT_EQ(denied->outcome().refusalReason(), DesktopActionOutcome::RefusalReason::permissionDenied);
}

// A hit that lands in the sheet belongs to another window than the one targeted, and the scroll
// must be refused rather than sent to the sheet.
TEST_F(AutomationElementResolverTest, AHitInASheetIsNotTheDocumentsAncestry) {
    // Pressing this item opens the sheet. The assertion has to come first, because the lookup of
    // saveSheet below reads an optional that is empty while the sheet is closed.
    ASSERT_EQ(desktop.backends().ax->performAction(*desktop.element(editor, "closeItem"), "AXPress"), 0);
    const auto document = exact(editor, "document");
    const auto sheet = *desktop.windowFrame(window(editor, "saveSheet"));
    // The point is derived from the sheet's current frame, so it stays on the sheet wherever the
    // sheet is placed.
    const platform::Point inSheetButton{sheet.minX() + 290, sheet.minY() + 120};
    try {
        tovik::automation::testing::outsideTheMainActor([&] { (void)resolver.resolveScrollTarget(inSheetButton, document); });
        ADD_FAILURE();
    } catch (const TovikError& error) {
        EXPECT_EQ(error, TovikError::snapshotStale("Coordinate scroll could not verify the hit's exact-window ancestry"));
    }
}

// Nested groups under a window: 31 elements and the window as the 32nd is reached, one more is
// beyond the walk.
TEST_F(AutomationElementResolverTest, TheAncestryWalkStopsAtThirtyTwoElements) {
    // The leaf and 30 groups are 31 elements, which makes the window the 32nd and still reachable.
    // With 31 groups the window would be the 33rd.
    for (const int depth : {30, 31}) {
        std::string children = R"({"name": "leaf", "role": "AXStaticText", "frame": [[0, 0], [10, 10]]})";
        // Builds from the inside out: each pass wraps the text made so far in one more group, so
        // the leaf stays innermost and the number of passes is the number of groups.
        for (int level = 0; level < depth; ++level)
            children = R"({"role": "AXGroup", "frame": [[0, 0], [10, 10]], "children": [)" + children + "]}";
        // The depth is part of the bundle identifier, so the two rounds launch applications that
        // can be told apart.
        auto scene = platform::sim::Scene::parse(
            R"({"apps": [{"bundleIdentifier": "com.example.Deep)" + std::to_string(depth) +
            R"(", "name": "Deep", "windows": [{"name": "deep", "title": "Deep", "frame": [[0, 400], [100, 100]], "children": [)" +
            children + "]}]}]}");
        const auto pid = scene.apply(desktop).at(0);
        const auto target = exact(pid, "deep");
        if (depth == 30) {
            // The point lies 5 points inside the window's corner at (0, 400), within the 10 by 10
            // frames of the nested elements. The groups own no scroll, so reaching the window ends
            // in pixels only.
            const auto reached = tovik::automation::testing::outsideTheMainActor([&] { return resolver.resolveScrollTarget({5, 405}, target); });
            EXPECT_NE(reached.as<ScrollCoordinateTarget::PixelOnly>(), nullptr);
        } else {
            try {
                tovik::automation::testing::outsideTheMainActor([&] { (void)resolver.resolveScrollTarget({5, 405}, target); });
                ADD_FAILURE();
            } catch (const TovikError& error) {
                // The message is compared in full, because a stale snapshot is also reported for
                // changed bounds and for an ancestry that cannot be verified.
                EXPECT_EQ(error, TovikError::snapshotStale("Coordinate scroll ancestry exceeded its bounded traversal"));
            }
        }
    }
}

} // namespace
} // namespace tovik::automation
