/*
 * Exercises how ObservationTargetResolver turns a target request and a desktop snapshot into a
 * screen, area, window or windowless application, or into an error text. Most tests fill two
 * in-memory tables, one holding applications with their listed windows, the other catalog windows,
 * exact window reads and live process generations. They then resolve and compare the result with
 * what the tables were given. The tables also log calls, so tests can prove which source was
 * asked, in what order, or not at all. The last tests run the same resolver over a simulated
 * desktop through the application service.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/ScopedLocale.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationError.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationTargetResolverTesting.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/SystemExactWindowMetadataProvider.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowSelectorResolutionProof.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using Request = DesktopObservationTargetRequest;
using platform::Rect;

// Expected error texts spell this value out as "PID 812", so changing it means changing those
// strings too.
constexpr std::int32_t kPid = 812;
// Tests make a process of "another generation" by adding or subtracting one, which models a pid
// that now belongs to a different process.
constexpr std::uint64_t kGeneration = 1700000000000001;

// The bundle identifier made here is also the key for listed windows: an application named
// "Editor" has its windows stored and requested under "com.example.Editor". Passing no generation
// gives an application whose process cannot be confirmed, which sends the resolver to the listing.
ApplicationIdentity known(std::int32_t pid, std::string name, std::optional<std::uint64_t> generation) {
    ApplicationIdentity identity;
    identity.processIdentifier = pid;
    identity.processStartIdentity = generation;
    // This has to come before the name is moved from on the next line; in the other order the
    // identifier would be built from a moved-from string.
    identity.bundleIdentifier = "com.example." + name;
    identity.name = std::move(name);
    return identity;
}

// The fixed date keeps snapshots independent of the clock. No frontmost application or screens are
// added here, so tests that need a frontmost one set it themselves.
DesktopStateSnapshot snapshotOf(std::vector<ApplicationIdentity> applications) {
    DesktopStateSnapshot snapshot = DesktopStateSnapshot::empty(platform::Date::fromReferenceDateSeconds(0));
    snapshot.runningApplications = std::move(applications);
    return snapshot;
}

// A capturable listed window at a position of its application's list.
ServiceWindowInfo listed(std::int64_t id, std::string title, std::int64_t index,
                         Rect bounds = Rect(0, 0, 400, 300)) {
    ServiceWindowInfo window = testing::listedWindow(id, std::move(title), bounds);
    window.index = index;
    return window;
}

// The default bounds equal those of exactly(), so a window built by both with the same title reads
// the same from either source. Tests pass other bounds when they must tell the two reads apart.
// The initializer is positional and follows the field order of SystemWindowIdentity.
SystemWindowIdentity catalogued(std::uint32_t id, std::string title, std::int32_t owner = kPid,
                                std::optional<std::uint64_t> generation = kGeneration,
                                Rect bounds = Rect(10, 20, 640, 480)) {
    return SystemWindowIdentity{id, owner, generation, std::move(title), bounds,
                                0,  1.0,   true,       std::nullopt,     std::nullopt};
}

// Stands for the answer to reading one window by its id. The owner's name is optional: passing
// none checks the fallback name made from the pid.
ExactWindowObservationMetadata exactly(std::string title, Rect bounds = Rect(10, 20, 640, 480),
                                       std::int32_t owner = kPid, std::uint64_t generation = kGeneration,
                                       std::optional<std::string> name = std::string("Editor")) {
    return ExactWindowObservationMetadata{owner, generation, std::move(title), bounds, std::move(name)};
}

using testing::thrownText;

// Goes through the real error type, so a test states just the detail and does not repeat the
// wording around it.
std::string notFound(const std::string& detail) {
    return DesktopObservationError::targetNotFound(detail).localizedDescription();
}

// The snapshot's proof of matching `identifier` to the one application it names.
SelectorResolutionProof applicationProof(const std::string& identifier,
                                         const ApplicationIdentity& application,
                                         const std::vector<ApplicationIdentity>& in) {
    // The whole application list goes in, not just the expected match, so the proof is made over
    // the same candidates the snapshot offers. The identifier must match something in the list and
    // the application must have a generation, because both results are dereferenced unchecked. No
    // window is selected yet; callers add one with selecting().
    std::vector<ApplicationIdentifierMatcher::Candidate> candidates;
    for (const ApplicationIdentity& each : in)
        candidates.push_back(ApplicationIdentifierMatcher::Candidate::from(each));
    return ApplicationIdentifierMatcher::resolution(identifier, candidates)
        ->proof({application.processIdentifier, *application.processStartIdentity}, std::nullopt);
}

// Fixture with empty tables for each test. An id, pid or name that a test does not enter is
// unknown to the resolver, and several tests rely on exactly that.
class ObservationTargetResolverTest : public ::testing::Test {
protected:
    ResolvedObservationTarget resolve(const Request& request, const DesktopStateSnapshot& snapshot) {
        return resolver().resolve(request, snapshot);
    }
    // Builds a new resolver for each call over the same shared tables. A test can therefore change
    // a table between two resolves and see the change, with nothing remembered by the resolver
    // itself.
    ObservationTargetResolver resolver() { return testing::resolverOver(applications, catalog); }

    std::shared_ptr<testing::FakeWindowApplications> applications =
        std::make_shared<testing::FakeWindowApplications>();
    std::shared_ptr<testing::CatalogTable> catalog = std::make_shared<testing::CatalogTable>();
    // Title matching depends on the locale, so it is pinned here instead of following the machine.
    // The Turkish test lays a second scoped locale over this one.
    const platform::testing::ScopedLocale english{"en_US"};
};

TEST_F(ObservationTargetResolverTest, ScreensAndAreasNeedNoServiceAndAllScreensAreRefused) {
    const DesktopStateSnapshot empty = snapshotOf({});
    const ResolvedObservationTarget screen = resolve(Request::screen(std::nullopt), empty);
    EXPECT_EQ(screen.kind(), ResolvedObservationKind::screen(std::nullopt));
    // A screen target carries no bounds, unlike the area below, which returns its own rectangle.
    EXPECT_EQ(screen.bounds(), std::nullopt);
    EXPECT_EQ(screen.app(), std::nullopt);
    EXPECT_EQ(resolve(Request::screen(2), empty).kind(), ResolvedObservationKind::screen(2));

    const Rect area(5, 6, 70, 80);
    const ResolvedObservationTarget region = resolve(Request::area(area), empty);
    EXPECT_EQ(region.kind(), ResolvedObservationKind::area(area));
    EXPECT_EQ(region.bounds(), area);
    EXPECT_EQ(region.detectionContext(), std::nullopt);

    EXPECT_EQ(thrownText([&] { resolve(Request::allScreens(), empty); }),
              DesktopObservationError::unsupportedTarget("all screens require multi-artifact output")
                  .localizedDescription());
    // Every result is an action that changed nothing.
    const auto action = resolver().resolveActionResult(Request::area(area), empty);
    EXPECT_EQ(action.outcome, std::nullopt);
    EXPECT_EQ(action.targetIdentity, std::nullopt);
    EXPECT_EQ(action.selectedLeafEvidence, std::nullopt);
    // The logs accumulate over the whole test, so these two checks cover each resolve above,
    // including the refused one.
    EXPECT_TRUE(applications->calls.empty());
    EXPECT_TRUE(catalog->calls.empty());
}

TEST_F(ObservationTargetResolverTest, MenuBarTargetsWithoutScreensAreNotFoundBeforeAnyOtherRead) {
    const DesktopStateSnapshot empty = snapshotOf({});
    // With no screens in the snapshot both menu bar requests fail, each with its own detail. The
    // empty logs below show that the popover search gives up before asking for applications or
    // windows.
    EXPECT_EQ(thrownText([&] { resolve(Request::menubar(), empty); }), notFound("primary menu bar screen"));
    EXPECT_EQ(thrownText([&] {
                  resolver().resolveActionResult(Request::menubarPopover({"Wi-Fi"}, std::nullopt), empty);
              }),
              notFound("menu bar popover screens"));
    EXPECT_TRUE(applications->calls.empty());
    EXPECT_TRUE(catalog->calls.empty());
}

TEST_F(ObservationTargetResolverTest, AWindowIdIsAnExactWindowOfItsConfirmedOwner) {
    // The read reports no owner name, so the application's name falls back to "PID:4242".
    catalog->exact[77] = exactly("Doc", Rect(1, 2, 300, 200), 4242, kGeneration, std::nullopt);
    // The owner counts as confirmed because this live generation equals the one in the window's
    // metadata.
    catalog->generations[4242] = kGeneration;
    const ResolvedObservationTarget target = resolve(Request::windowID(77), snapshotOf({}));
    EXPECT_EQ(target.kind(), ResolvedObservationKind::windowID(77));
    ASSERT_TRUE(target.app());
    EXPECT_EQ(target.app()->name, "PID:4242");
    EXPECT_EQ(target.app()->processStartIdentity, kGeneration);
    EXPECT_EQ(target.app()->bundleIdentifier, std::nullopt);
    EXPECT_EQ(target.window(), (WindowIdentity{77, "Doc", Rect(1, 2, 300, 200), 0}));
    EXPECT_EQ(target.bounds(), Rect(1, 2, 300, 200));
    ASSERT_TRUE(target.detectionContext());
    const WindowContext& context = *target.detectionContext();
    EXPECT_EQ(context.applicationName, "PID:4242");
    EXPECT_EQ(context.applicationProcessId, 4242);
    // The context leaves this field empty even though the application identity has the generation;
    // it travels in the window mutation identity checked next.
    EXPECT_EQ(context.applicationProcessStartIdentity, std::nullopt);
    EXPECT_EQ(context.windowMutationIdentity,
              (WindowMutationIdentity{77, 4242, kGeneration, Rect(1, 2, 300, 200), std::nullopt}));
    EXPECT_EQ(context.requiresFreshAccessibilityTree, false);
    // The caller named the window by id, so nothing was chosen among candidates and there is no
    // selection to prove.
    EXPECT_EQ(target.selectorResolutionProofs(), std::nullopt);

    // Unknown window, owner without a generation, owner of another generation.
    catalog->exact[78] = exactly("Other", Rect(1, 2, 3, 4), 4343);
    catalog->exact[79] = exactly("Old", Rect(1, 2, 3, 4), 4242, kGeneration - 1);
    // Id 76 has no entry at all. The three causes give the same text, so a caller cannot tell a
    // vanished window from one whose owner could not be confirmed.
    for (const std::uint32_t id : {76U, 78U, 79U})
        EXPECT_EQ(thrownText([&] { resolve(Request::windowID(id), snapshotOf({})); }),
                  notFound("window id " + std::to_string(id)));
    EXPECT_TRUE(applications->calls.empty());
}

TEST_F(ObservationTargetResolverTest, AnAmbiguousApplicationFailsBeforeAnyServiceCall) {
    // Same name, different pids and generations: neither is a better match, so the resolver
    // reports both as suggestions instead of picking one.
    const auto snapshot = snapshotOf({known(1, "Notes", 11), known(2, "Notes", 22)});
    try {
        resolve(Request::app("Notes", std::nullopt), snapshot);
        // Without this line the test would pass silently if the resolver returned a target instead
        // of throwing.
        ADD_FAILURE() << "resolved";
    } catch (const TovikError& error) {
        const auto* ambiguous = error.as<TovikError::AmbiguousAppIdentifier>();
        ASSERT_NE(ambiguous, nullptr) << error.description();
        EXPECT_EQ(ambiguous->identifier, "Notes");
        EXPECT_EQ(ambiguous->suggestions.size(), 2U);
    }
    EXPECT_TRUE(applications->calls.empty());
    EXPECT_TRUE(catalog->calls.empty());
}

TEST_F(ObservationTargetResolverTest, AnApplicationTheSnapshotDoesNotKnowIsLookedUpAndItsErrorsPassOn) {
    applications->applications = {testing::application(9, "Mail")};
    // The entry exists but is empty: an application with no windows resolves to a plain
    // application window target and is not an error.
    applications->windows["Mail"] = {};
    EXPECT_EQ(resolve(Request::app("Mail", std::nullopt), snapshotOf({known(1, "Notes", 11)})).kind(),
              ResolvedObservationKind::appWindow());
    // Checked before the next resolve, because the log is cumulative. The looked-up application is
    // listed by its name, whereas those known from the snapshot are listed by bundle identifier.
    EXPECT_EQ(applications->calls,
              (std::vector<std::string>{"findApplication:Mail", "listWindows:Mail with a time-out"}));
    EXPECT_EQ(thrownText([&] { resolve(Request::app("Nope", std::nullopt), snapshotOf({})); }),
              TovikError::appNotFound("Nope").localizedDescription());
}

TEST_F(ObservationTargetResolverTest, AutomaticPinsTheBestCatalogWindowAndReadsItAgainAsAnExactWindow) {
    const ApplicationIdentity editor = known(kPid, "Editor", kGeneration);
    const std::vector<ApplicationIdentity> running = {known(5, "Mail", 55), editor};
    // Window 40 is tiny and untitled, 41 is ordinary, and 42 carries kGeneration + 1. Window 42 is
    // dropped as belonging to another process, which leaves two candidates, and 41 ranks first.
    catalog->catalog[kPid] = {catalogued(40, "", kPid, kGeneration, Rect(0, 0, 20, 20)),
                              catalogued(41, "Report"), catalogued(42, "Stray", kPid, kGeneration + 1)};
    catalog->generations[kPid] = kGeneration;
    // A different title and x = 11 instead of 10 let the checks below tell which of the two reads
    // each value came from.
    catalog->exact[41] = exactly("Report (read again)", Rect(11, 20, 640, 480));

    const ResolvedObservationTarget target =
        resolve(Request::app("Editor", std::nullopt), snapshotOf(running));
    EXPECT_EQ(target.kind(), ResolvedObservationKind::windowID(41));
    // The exact read's title and bounds win over the catalog's.
    EXPECT_EQ(target.window(), (WindowIdentity{41, "Report (read again)", Rect(11, 20, 640, 480), 0}));
    const WindowMutationIdentity exact{41, kPid, kGeneration, Rect(11, 20, 640, 480), std::nullopt};
    EXPECT_EQ(target.detectionContext()->windowMutationIdentity, exact);
    EXPECT_EQ(target.detectionContext()->applicationBundleId, "com.example.Editor");

    // The application's proof names the window; the window proof covers the kept catalog windows
    // (not the one of another generation).
    const SelectorResolutionProof matched = applicationProof("Editor", editor, running);
    ASSERT_TRUE(target.app()->selectorResolutionProofs);
    // The proof kept on the application names no window; the copy in the target's own list is the
    // one pinned to window 41.
    EXPECT_EQ(*target.app()->selectorResolutionProofs, std::vector<SelectorResolutionProof>{matched});
    ASSERT_TRUE(target.selectorResolutionProofs());
    ASSERT_EQ(target.selectorResolutionProofs()->size(), 2U);
    // Pinned with the catalog's bounds, x = 10, as they were when the window was chosen. The
    // context's identity above has x = 11 from the later read and leaves the last field empty.
    EXPECT_EQ(
        target.selectorResolutionProofs()->at(0),
        matched.selecting(WindowMutationIdentity{41, kPid, kGeneration, Rect(10, 20, 640, 480), false}));
    const SelectorResolutionProof& windowProof = target.selectorResolutionProofs()->at(1);
    EXPECT_EQ(windowProof.scope, SelectorResolutionProof::Scope::window);
    EXPECT_EQ(windowProof.matchKind, SelectorResolutionProof::MatchKind::automaticWindowRank);
    EXPECT_EQ(windowProof.candidateCount, 2);
    EXPECT_TRUE(applications->calls.empty());
}

TEST_F(ObservationTargetResolverTest, ACatalogOfAnotherGenerationFailsEvenForAutomatic) {
    catalog->catalog[kPid] = {catalogued(41, "Report")};
    // The snapshot and the catalog window agree on kGeneration, but the live process reports one
    // more. The pid has changed hands, so even an automatic choice must fail and not fall back to
    // the listing.
    catalog->generations[kPid] = kGeneration + 1;
    EXPECT_EQ(thrownText([&] {
                  resolve(Request::pid(kPid, std::nullopt), snapshotOf({known(kPid, "Editor", kGeneration)}));
              }),
              notFound("live process generation for PID 812"));
    // No live generation at all is treated like a wrong one. A title request fails here too,
    // although a title that merely matches no catalog window would go on to the listing.
    catalog->generations.clear();
    EXPECT_EQ(thrownText([&] {
                  resolve(Request::pid(kPid, WindowSelection::title("Rep")),
                          snapshotOf({known(kPid, "Editor", kGeneration)}));
              }),
              notFound("live process generation for PID 812"));
}

TEST_F(ObservationTargetResolverTest, ATitleNoCatalogWindowMatchesFallsBackToTheListing) {
    const ApplicationIdentity editor = known(kPid, "Editor", kGeneration);
    catalog->catalog[kPid] = {catalogued(41, "Report")};
    catalog->generations[kPid] = kGeneration;
    ServiceWindowInfo drafts = listed(89, "Drafts", 0);
    // Listed windows bring their own identity with the application's generation, which lets a
    // window chosen from the listing be pinned without a second read.
    drafts.mutationIdentity = WindowMutationIdentity{89, kPid, kGeneration, drafts.bounds, false};
    ServiceWindowInfo inbox = listed(90, "Inbox", 1);
    inbox.mutationIdentity = WindowMutationIdentity{90, kPid, kGeneration, inbox.bounds, false};
    applications->windows["com.example.Editor"] = {drafts, inbox};

    const ResolvedObservationTarget target =
        resolve(Request::app("Editor", WindowSelection::title("inbox")), snapshotOf({editor}));
    // "inbox" matches "Inbox" regardless of case. The catalog holds just "Report", so the window
    // comes from the listing, together with its position 1 and its own mutation identity.
    EXPECT_EQ(target.kind(), ResolvedObservationKind::windowID(90));
    EXPECT_EQ(target.window(), (WindowIdentity{90, "Inbox", inbox.bounds, 1}));
    EXPECT_EQ(target.detectionContext()->windowMutationIdentity, inbox.mutationIdentity);
    EXPECT_EQ(applications->calls,
              std::vector<std::string>{"listWindows:com.example.Editor with a time-out"});
    ASSERT_TRUE(target.selectorResolutionProofs());
    // The window proof is made over the complete listing, both windows, and not just the chosen
    // one.
    EXPECT_EQ(target.selectorResolutionProofs()->back(),
              WindowSelectorResolutionProof::make(WindowSelection::title("inbox"),
                                                  applications->windows["com.example.Editor"], inbox,
                                                  {kPid, kGeneration}));

    // An index always lists; a title the catalog holds stays on the catalog.
    applications->calls.clear();
    // Needed from here on: a window chosen from the catalog is read again by id, and without this
    // entry that read would find nothing.
    catalog->exact[41] = exactly("Report");
    EXPECT_EQ(resolve(Request::app("Editor", WindowSelection::index(0)), snapshotOf({editor})).kind(),
              ResolvedObservationKind::windowID(89));
    EXPECT_EQ(resolve(Request::app("Editor", WindowSelection::title("report")), snapshotOf({editor})).kind(),
              ResolvedObservationKind::windowID(41));
    // One call for two resolves: the index request listed the windows, while the title request was
    // answered by the catalog. Index 0 gave 89, the first listed window, not catalog window 41.
    EXPECT_EQ(applications->calls,
              std::vector<std::string>{"listWindows:com.example.Editor with a time-out"});
}

TEST_F(ObservationTargetResolverTest, ACatalogTitleMatchedExactlyStaysOnTheCatalogWhateverTheLocale) {
    // In Turkish "INBOX" does not contain "inbox" (I lowers to dotless ı), but the two are
    // equal without locale: the title selects the catalog window as it would the listed one.
    const platform::testing::ScopedLocale turkish("tr_TR");
    catalog->catalog[kPid] = {catalogued(41, "INBOX")};
    catalog->generations[kPid] = kGeneration;
    catalog->exact[41] = exactly("INBOX");
    EXPECT_EQ(resolve(Request::pid(kPid, WindowSelection::title("inbox")),
                      snapshotOf({known(kPid, "Editor", kGeneration)}))
                  .kind(),
              ResolvedObservationKind::windowID(41));
    // A missed match would have gone on to the listing, as in the test before, and left a call
    // here.
    EXPECT_TRUE(applications->calls.empty());
}

TEST_F(ObservationTargetResolverTest, AProcessMissingFromTheSnapshotWithAWindowId) {
    // Owned by that process: the exact window itself, under its owner's name.
    catalog->exact[77] = exactly("Doc", Rect(1, 2, 300, 200), 4242);
    // Equal to the generation in the window's metadata, so the window's owner is confirmed without
    // asking for the application list.
    catalog->generations[4242] = kGeneration;
    const ResolvedObservationTarget direct =
        resolve(Request::pid(4242, WindowSelection::id(77)), snapshotOf({}));
    EXPECT_EQ(direct.kind(), ResolvedObservationKind::windowID(77));
    EXPECT_EQ(direct.app()->name, "Editor");
    EXPECT_EQ(direct.selectorResolutionProofs(), std::nullopt);
    EXPECT_TRUE(applications->calls.empty());

    // Owned by another process.
    EXPECT_EQ(thrownText([&] { resolve(Request::pid(4343, WindowSelection::id(77)), snapshotOf({})); }),
              notFound("window id 77 owned by PID 4343"));
    // Owned by a newer generation of that process.
    catalog->generations[4242] = kGeneration + 1;
    EXPECT_EQ(thrownText([&] { resolve(Request::pid(4242, WindowSelection::id(77)), snapshotOf({})); }),
              notFound("live process generation for PID 4242"));

    // Not reported: the application list decides.
    EXPECT_EQ(thrownText([&] { resolve(Request::pid(4242, WindowSelection::id(78)), snapshotOf({})); }),
              notFound("pid 4242"));
    // The three resolves before this one left the log empty; the single call comes from window 78,
    // which has no exact read.
    EXPECT_EQ(applications->calls, std::vector<std::string>{"listApplications"});
    ServiceApplicationInfo listedEditor;
    listedEditor.processIdentifier = 4242;
    // Matches the live generation set above, so the process now counts as found and the failure
    // moves from the pid to the missing window.
    listedEditor.processStartIdentity = kGeneration + 1;
    listedEditor.name = "Editor";
    applications->applications = {listedEditor};
    EXPECT_EQ(thrownText([&] { resolve(Request::pid(4242, WindowSelection::id(78)), snapshotOf({})); }),
              notFound("window id 78 owned by PID 4242"));
}

TEST_F(ObservationTargetResolverTest, AnApplicationWithoutShareableWindowsOrWithoutAnyWindow) {
    const ApplicationIdentity legacy = known(kPid, "Legacy", std::nullopt);
    // Six windows of 70x30, each too small to capture, the first without a title. The summary is
    // limited to five, so "w5", the sixth, must be left out.
    std::vector<ServiceWindowInfo> small;
    for (std::int64_t i = 0; i < 6; ++i)
        small.push_back(listed(100 + i, i == 0 ? "" : "w" + std::to_string(i), i, Rect(0, 0, 70, 30)));
    applications->windows["com.example.Legacy"] = small;
    const std::string summary = ObservationTargetResolver::captureCandidateSummary(small, 5);
    EXPECT_EQ(summary.find("w5"), std::string::npos);
    EXPECT_NE(summary.find("#0 id=100 '<untitled>' 70x30 alpha=1.00 reason=window too small"),
              std::string::npos);
    // Windows exist but none is usable, so this is an error that lists the rejected candidates. An
    // application with no windows at all, below, still resolves.
    EXPECT_EQ(thrownText([&] { resolve(Request::app("Legacy", std::nullopt), snapshotOf({legacy})); }),
              notFound("shareable window for Legacy. Candidates: " + summary));

    applications->windows["com.example.Legacy"] = {};
    const ResolvedObservationTarget none =
        resolve(Request::app("Legacy", std::nullopt), snapshotOf({legacy}));
    EXPECT_EQ(none.kind(), ResolvedObservationKind::appWindow());
    EXPECT_EQ(none.window(), std::nullopt);
    EXPECT_EQ(none.bounds(), std::nullopt);
    ASSERT_TRUE(none.detectionContext());
    EXPECT_EQ(none.detectionContext()->applicationName, "Legacy");
    EXPECT_EQ(none.detectionContext()->windowID, std::nullopt);
    EXPECT_EQ(none.selectorResolutionProofs(), std::nullopt);

    // The service's application proof, pinned to a window, names none once no window is chosen.
    ServiceApplicationInfo found = testing::application(kPid + 1, "Found");
    found.processStartIdentity = kGeneration;
    SelectorResolutionProof pinned;
    pinned.selectedProcessIdentity = {kPid + 1, kGeneration};
    // Window 5 is not in any table; it stands for a window that the service's proof had already
    // selected.
    pinned.selectedWindowIdentity = WindowMutationIdentity{5, kPid + 1, kGeneration, Rect(0, 0, 1, 1), false};
    found.selectorResolutionProofs = std::vector<SelectorResolutionProof>{pinned};
    applications->applications = {found};
    applications->windows["Found"] = {};
    const ResolvedObservationTarget unpinned = resolve(Request::app("Found", std::nullopt), snapshotOf({}));
    EXPECT_EQ(unpinned.kind(), ResolvedObservationKind::appWindow());
    EXPECT_EQ(unpinned.selectorResolutionProofs(),
              std::vector<SelectorResolutionProof>{pinned.selecting(std::nullopt)});
    // Only the target's copy of the proof loses its window. The application keeps the proof
    // exactly as the service supplied it.
    EXPECT_EQ(unpinned.app()->selectorResolutionProofs, found.selectorResolutionProofs);
}

TEST_F(ObservationTargetResolverTest, AnApplicationWithoutAGenerationListsWindowsThatPinNothing) {
    ServiceWindowInfo pinned = listed(90, "Inbox", 0);
    // The listed window claims generation 1, but the snapshot's application has none to compare it
    // with. The resolver therefore returns the window without a mutation identity or proofs.
    pinned.mutationIdentity = WindowMutationIdentity{90, kPid, 1, pinned.bounds, false};
    applications->windows["com.example.Legacy"] = {pinned};
    // Both selections take the listing route. Even an explicit id is not read as an exact window,
    // since the owner could not be confirmed; the empty catalog log at the end shows this.
    for (const WindowSelection& selection : {WindowSelection::automatic(), WindowSelection::id(90)}) {
        const ResolvedObservationTarget target =
            resolve(Request::app("Legacy", selection), snapshotOf({known(kPid, "Legacy", std::nullopt)}));
        EXPECT_EQ(target.kind(), ResolvedObservationKind::windowID(90));
        EXPECT_EQ(target.detectionContext()->windowMutationIdentity, std::nullopt);
        EXPECT_EQ(target.selectorResolutionProofs(), std::nullopt);
    }
    EXPECT_TRUE(catalog->calls.empty());
}

TEST_F(ObservationTargetResolverTest, AListedWindowIdBeyondThirtyTwoBitsIsRefusedNotCut) {
    // 4294967296 is 2 to the 32nd, so cutting this id to 32 bits would give 90, the id of some
    // other window. The error must show the full value, 4294967386.
    applications->windows["com.example.Legacy"] = {listed(4294967296 + 90, "Inbox", 0)};
    EXPECT_EQ(thrownText([&] {
                  resolve(Request::app("Legacy", std::nullopt),
                          snapshotOf({known(kPid, "Legacy", std::nullopt)}));
              }),
              notFound("window id 4294967386"));
    // The largest 32-bit value is still accepted, which fixes the limit exactly.
    applications->windows["com.example.Legacy"] = {listed(4294967295, "Inbox", 0)};
    EXPECT_EQ(resolve(Request::app("Legacy", std::nullopt), snapshotOf({known(kPid, "Legacy", std::nullopt)}))
                  .kind(),
              ResolvedObservationKind::windowID(4294967295));
}

TEST_F(ObservationTargetResolverTest, FrontmostComesFromTheSnapshotOrElseTheService) {
    DesktopStateSnapshot snapshot = snapshotOf({});
    // Known from the snapshot, so the log below has the window listing but no question about which
    // application is frontmost.
    snapshot.frontmostApplication = known(kPid, "Legacy", std::nullopt);
    applications->windows["com.example.Legacy"] = {};
    EXPECT_EQ(resolve(Request::frontmost(), snapshot).app()->name, "Legacy");
    EXPECT_EQ(applications->calls,
              std::vector<std::string>{"listWindows:com.example.Legacy with a time-out"});

    ServiceApplicationInfo service;
    service.processIdentifier = 9;
    service.name = "Front";
    applications->frontmost = service;
    applications->windows["Front"] = {};
    applications->calls.clear();
    EXPECT_EQ(resolve(Request::frontmost(), snapshotOf({})).app()->name, "Front");
    // With no frontmost application in the snapshot the service is asked first, then its windows
    // are listed. It has just a pid and a name, so the name is the listing key.
    EXPECT_EQ(applications->calls,
              (std::vector<std::string>{"getFrontmostApplication", "listWindows:Front with a time-out"}));
}

TEST_F(ObservationTargetResolverTest, AProviderAnsweringOnlyMetadata) {
    // This provider can read a window by id but offers no catalog and no live generations.
    auto metadataOnly = std::make_shared<testing::MetadataTable>();
    metadataOnly->exact[41] = exactly("Report");
    ObservationTargetResolver plain = testing::resolverOver(applications, metadataOnly);
    const auto snapshot = snapshotOf({known(kPid, "Editor", kGeneration)});
    // The window is found, but its owner cannot be confirmed, so requests by id fail. Naming the
    // application as well changes the text to include its pid.
    EXPECT_EQ(thrownText([&] { plain.resolve(Request::windowID(41), snapshot); }), notFound("window id 41"));
    EXPECT_EQ(thrownText([&] { plain.resolve(Request::app("Editor", WindowSelection::id(41)), snapshot); }),
              notFound("window id 41 owned by PID 812"));
    // Automatic and title requests do not depend on the provider: they go to the listing, where
    // this window carries its own identity.
    ServiceWindowInfo report = listed(41, "Report", 0);
    report.mutationIdentity = WindowMutationIdentity{41, kPid, kGeneration, report.bounds, false};
    applications->windows["com.example.Editor"] = {report};
    for (const WindowSelection& selection : {WindowSelection::automatic(), WindowSelection::title("Report")})
        EXPECT_EQ(plain.resolve(Request::app("Editor", selection), snapshot).kind(),
                  ResolvedObservationKind::windowID(41));
    // One listing for each of the two selections, and none from the failed id requests.
    EXPECT_EQ(applications->calls,
              (std::vector<std::string>{"listWindows:com.example.Editor with a time-out",
                                        "listWindows:com.example.Editor with a time-out"}));
}

// The TextEditor scene through the application service and the window server.
class ObservationTargetResolverDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Applying the scene returns the pids of its applications; this one is taken to be the
        // first. Ids come from the simulation, so tests read them here and do not hard-code them.
        pid =
            platform::sim::Scene::load(platform::testing::sceneFile("TextEditor.json")).apply(desktop).at(0);
        untitled = *desktop.windowID(pid, "document");
        // Read through the installed backends, so the simulated desktop must already hold the
        // process when this runs.
        generation = *SystemIdentityResolver::processStartIdentity(pid);
    }

    // Declaration order matters: the backends are taken from this desktop, so it must be built
    // before them and destroyed after them.
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    std::int32_t pid = 0;
    std::uint32_t untitled = 0;
    std::uint64_t generation = 0;
    ObservationTargetResolver resolver{
        std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(),
                                             std::make_shared<NoopAutomationFeedbackClient>()),
        nullptr, nullptr, std::make_shared<SystemExactWindowMetadataProvider>()};
};

TEST_F(ObservationTargetResolverDesktopTest, AProcessAndItsWindowIdResolveToTheExactWindow) {
    // The snapshot is empty, so the process is unknown to it and the window is reached through its
    // id alone. Name, title and bounds in the checks come from the scene.
    const ResolvedObservationTarget target =
        resolver.resolve(Request::pid(pid, WindowSelection::id(untitled)), snapshotOf({}));
    EXPECT_EQ(target.kind(), ResolvedObservationKind::windowID(untitled));
    EXPECT_EQ(target.app()->name, "TextEditor");
    EXPECT_EQ(target.bounds(), Rect(100, 80, 640, 480));
    ASSERT_TRUE(target.detectionContext());
    EXPECT_EQ(target.detectionContext()->windowTitle, "Untitled");
    EXPECT_EQ(target.detectionContext()->windowMutationIdentity,
              (WindowMutationIdentity{untitled, pid, generation, Rect(100, 80, 640, 480), std::nullopt}));
    EXPECT_EQ(target.selectorResolutionProofs(), std::nullopt);
}

TEST_F(ObservationTargetResolverDesktopTest, AProcessFoundThroughTheServicePinsItsCatalogWindow) {
    // No window is given this time, so the service finds the process, the catalog supplies the
    // window and the choice is by rank. That is why proofs are expected here and not in the test
    // above.
    const ResolvedObservationTarget target =
        resolver.resolve(Request::pid(pid, std::nullopt), snapshotOf({}));
    EXPECT_EQ(target.kind(), ResolvedObservationKind::windowID(untitled));
    EXPECT_EQ(target.detectionContext()->windowMutationIdentity,
              (WindowMutationIdentity{untitled, pid, generation, Rect(100, 80, 640, 480), std::nullopt}));
    ASSERT_TRUE(target.selectorResolutionProofs());
    EXPECT_EQ(target.selectorResolutionProofs()->back().matchKind,
              SelectorResolutionProof::MatchKind::automaticWindowRank);
    // The proof must name the same pid and generation that the fixture read from the simulated
    // system.
    EXPECT_EQ(target.selectorResolutionProofs()->back().selectedProcessIdentity,
              (ApplicationProcessIdentity{pid, generation}));
}

} // namespace
} // namespace tovik::automation
