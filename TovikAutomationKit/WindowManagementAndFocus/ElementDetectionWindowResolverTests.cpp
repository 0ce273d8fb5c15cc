/*
 * Exercises how a window context is turned into one running application and then one of its
 * windows, and which error appears when that cannot be done. The first tests call the resolver's
 * static decision functions on plain values; the later ones run resolveApplication and then
 * resolveWindow against a simulated desktop. The fixtures supply that desktop and its process ids,
 * and some tests hand the resolver their own identity readers so that the world changes between
 * two reads. Failures are compared by their text, so the wording of the errors is part of what is
 * pinned here.
 */
#include "TovikAutomationKit/WindowManagementAndFocus/ElementDetectionWindowResolver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/ScopedLocale.hpp"
#include "TovikAutomationKit/ElementDetectionService/ElementDetectionTesting.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/AXApp.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;
using Resolver = ElementDetectionWindowResolver;
using Authority = Resolver::ApplicationResolutionAuthority;

// Turns success and failure into one comparable string: the error's description, or the sentinel
// "resolved" when nothing was thrown. Only TovikError is caught; an exception of another kind
// leaves the helper and fails the calling test.
std::string failureOf(const std::function<void()>& resolve) {
    try {
        resolve();
    } catch (const TovikError& error) {
        return error.localizedDescription();
    }
    return "resolved";
}

// The context is filled from the weakest field to the strongest and nothing is cleared in between,
// so each expectation shows that the newly set field outranks those already present. Read
// backwards, the order is process id, window id, bundle path, executable path, bundle id, name,
// and last the frontmost application.
TEST(ElementDetectionWindowResolverAuthorityTest, OneFieldDecidesInAFixedOrder) {
    EXPECT_EQ(Resolver::applicationResolutionAuthority(std::nullopt), Authority::frontmost());
    // A context with no field set decides the same as no context at all.
    WindowContext context;
    EXPECT_EQ(Resolver::applicationResolutionAuthority(context), Authority::frontmost());
    context.applicationName = "Notes";
    EXPECT_EQ(Resolver::applicationResolutionAuthority(context),
              Authority::selector("Notes", Authority::SelectorKind::name));
    context.applicationBundleId = "com.example.notes";
    EXPECT_EQ(Resolver::applicationResolutionAuthority(context),
              Authority::selector("com.example.notes", Authority::SelectorKind::bundleIdentifier));
    context.applicationExecutablePath = "/bin/notes";
    EXPECT_EQ(Resolver::applicationResolutionAuthority(context),
              Authority::selector("/bin/notes", Authority::SelectorKind::executablePath));
    context.applicationBundlePath = "/Applications/Notes.app";
    EXPECT_EQ(Resolver::applicationResolutionAuthority(context),
              Authority::selector("/Applications/Notes.app", Authority::SelectorKind::bundlePath));
    // Four selectors are already set here, yet the window id alone becomes the authority. The
    // process id set below then displaces the window id in turn.
    context.windowID = 9;
    EXPECT_EQ(Resolver::applicationResolutionAuthority(context), Authority::exactWindow(9));
    context.applicationProcessId = 42;
    EXPECT_EQ(Resolver::applicationResolutionAuthority(context), Authority::processIdentifier(42));
}

TEST(ElementDetectionWindowResolverAuthorityTest, TheFirstContradictingFieldIsReported) {
    Resolver::Candidate candidate;
    candidate.processIdentifier = 42;
    candidate.bundleIdentifier = "com.example.TextEditor";
    candidate.name = "TextEditor";
    candidate.bundlePath = "/Applications/TextEditor.app";
    candidate.executablePath = "/Applications/TextEditor.app/Contents/MacOS/TextEditor";
    // The candidate allows fuzzy matching, which concerns names: "texted" agrees with "TextEditor"
    // below, while bundle ids and paths have to agree exactly as written.
    candidate.allowsFuzzyMatching = true;
    candidate.isRegularApplication = true;
    // No context means no constraints, so there is nothing to contradict.
    EXPECT_EQ(Resolver::applicationConstraintMismatch(candidate, std::nullopt), std::nullopt);

    struct Case {
        const char* what;
        std::function<void(WindowContext&)> set;
        // Empty when the candidate satisfies every field that the case sets; otherwise the exact
        // text for the field reported.
        std::optional<std::string> mismatch;
    };
    // Two near misses mark the limits of agreement: a bundle id that differs only in letter case
    // is a contradiction, and so is a bundle path that differs only by a trailing slash.
    const std::vector<Case> cases = {
        {"all agree",
         [](WindowContext& c) {
             c.applicationProcessId = 42;
             c.applicationBundleId = "com.example.TextEditor";
             c.applicationName = "texted";
             c.applicationBundlePath = "/Applications/TextEditor.app";
             c.applicationExecutablePath = "/Applications/TextEditor.app/Contents/MacOS/TextEditor";
         },
         std::nullopt},
        {"pid", [](WindowContext& c) { c.applicationProcessId = 43; },
         "applicationProcessId contradicts the resolved application"},
        {"bundle id in another case",
         [](WindowContext& c) { c.applicationBundleId = "com.example.texteditor"; },
         "applicationBundleId contradicts the resolved application"},
        {"name by the matcher's rules", [](WindowContext& c) { c.applicationName = "Mixer"; },
         "applicationName contradicts the resolved application"},
        {"bundle path not normalised",
         [](WindowContext& c) { c.applicationBundlePath = "/Applications/TextEditor.app/"; },
         "applicationBundlePath contradicts the resolved application"},
        {"executable path", [](WindowContext& c) { c.applicationExecutablePath = "/bin/TextEditor"; },
         "applicationExecutablePath contradicts the resolved application"},
        {"pid before bundle id",
         [](WindowContext& c) {
             // Both fields are wrong and the bundle id is assigned first, yet the process id is
             // reported. The order of the checks decides, not the order of assignment.
             c.applicationBundleId = "other";
             c.applicationProcessId = 1;
         },
         "applicationProcessId contradicts the resolved application"},
    };
    for (const Case& c : cases) {
        // A fresh context for each case keeps a field set by an earlier case from causing the
        // mismatch of a later one.
        WindowContext context;
        c.set(context);
        EXPECT_EQ(Resolver::applicationConstraintMismatch(candidate, context), c.mismatch) << c.what;
    }
    // A candidate that lacks a value cannot satisfy a context that asks for it: an unknown bundle
    // path counts as a contradiction, not as "no opinion".
    Resolver::Candidate pathless = candidate;
    pathless.bundlePath = std::nullopt;
    WindowContext asksForPath;
    asksForPath.applicationBundlePath = "/Applications/TextEditor.app";
    EXPECT_EQ(Resolver::applicationConstraintMismatch(pathless, asksForPath),
              "applicationBundlePath contradicts the resolved application");
}

using ElementDetectionWindowResolverTest = testing::TextEditorDetectionTest;

TEST_F(ElementDetectionWindowResolverTest, EachAuthorityFindsTheRunningApplicationOrSaysWhyNot) {
    const Resolver resolver(makeApplicationService());
    // Without a context the frontmost application is taken, which in this fixture is the one with
    // pid.
    EXPECT_EQ(resolver.resolveApplication(std::nullopt)->processIdentifier(), pid);
    EXPECT_EQ(resolver.resolveApplication(byProcess(pid))->processIdentifier(), pid);
    EXPECT_EQ(failureOf([&] { resolver.resolveApplication(byProcess(999999)); }),
              "Application 'PID:999999' not found");

    WindowContext bySelector;
    bySelector.applicationBundlePath = "/Applications/TextEditor.app";
    EXPECT_EQ(resolver.resolveApplication(bySelector)->processIdentifier(), pid);
    // The context has to be emptied first. A bundle path left in place would outrank the name, and
    // the lookup by name would not be exercised.
    bySelector = WindowContext();
    bySelector.applicationName = "TextEditor";
    EXPECT_EQ(resolver.resolveApplication(bySelector)->processIdentifier(), pid);
    bySelector.applicationName = "Nonexistent";
    // Only the fact of a failure is pinned for an unknown name, not its wording.
    EXPECT_NE(failureOf([&] { resolver.resolveApplication(bySelector); }), "resolved");

    // The process id picks the application, and the other application fields are then checked
    // against it. The bundle id cannot redirect the lookup to another application; it can only
    // make the call fail, with the mismatch text wrapped as invalid input.
    WindowContext contradicted = byProcess(pid);
    contradicted.applicationBundleId = "com.example.Mixer";
    EXPECT_EQ(
        failureOf([&] { resolver.resolveApplication(contradicted); }),
        "Invalid input: Invalid windowContext: applicationBundleId contradicts the resolved application");
    contradicted.applicationBundleId = std::nullopt;
    EXPECT_EQ(resolver.resolveApplication(contradicted)->processIdentifier(), pid);

    // With both, the process id decides; the window number is not asked about here.
    WindowContext both = byProcess(pid);
    both.windowID = 4242424;
    EXPECT_EQ(resolver.resolveApplication(both)->processIdentifier(), pid);
}

TEST_F(ElementDetectionWindowResolverTest, AnExactWindowNamesItsLiveOwnerOnlyWhenTwoReadsAgree) {
    WindowContext byWindow;
    byWindow.windowID = documentID;
    EXPECT_EQ(Resolver(makeApplicationService()).resolveApplication(byWindow)->processIdentifier(), pid);

    const std::string notProven = "live owner for exact window id " + std::to_string(documentID);
    // Extracts the criteria of a WindowNotFound error. Success and other kinds of TovikError both
    // end as "resolved", which equals none of the criteria expected below, so either one fails the
    // expectation.
    const auto criteriaOf = [&](const Resolver& resolver, const WindowContext& context) -> std::string {
        try {
            resolver.resolveApplication(context);
        } catch (const TovikError& error) {
            if (const auto* missing = error.as<TovikError::WindowNotFound>())
                return missing->criteria.value_or("");
        }
        return "resolved";
    };
    // The owner relaunches between the two reads: the start identities differ.
    std::int64_t starts = 0;
    // Only the process start reader matters here. It answers generation on the first call and
    // generation + 1 on the second, as a new process under the same pid would. The counter is
    // captured by reference and so must outlive the resolver.
    const Resolver relaunching(makeApplicationService(), {},
                               [&](std::int32_t) -> std::optional<std::uint64_t> {
                                   return generation + static_cast<std::uint64_t>(starts++);
                               });
    EXPECT_EQ(criteriaOf(relaunching, byWindow), notProven);
    // The window moves between the two reads.
    std::int64_t reads = 0;
    const Resolver moving(makeApplicationService(),
                          [&](std::uint32_t id) -> std::optional<SystemWindowIdentity> {
                              SystemWindowIdentity identity;
                              identity.windowID = id;
                              identity.ownerProcessIdentifier = pid;
                              // The first read gives y = 80 and the second y = 81, while window id
                              // and owner stay the same. A change of bounds alone is therefore
                              // enough to leave the owner unproven.
                              identity.bounds = Rect(100, 80 + static_cast<double>(reads++), 640, 480);
                              return identity;
                          });
    EXPECT_EQ(criteriaOf(moving, byWindow), notProven);

    // A context may also carry an identity captured earlier, which the live window must still
    // match. The unchanged identity passes first, so the failures after it come from the single
    // value altered each time.
    WindowContext receipted = byWindow;
    receipted.windowMutationIdentity =
        WindowMutationIdentity{documentID, pid, generation, Rect(100, 80, 640, 480), false};
    const Resolver live(makeApplicationService());
    EXPECT_EQ(live.resolveApplication(receipted)->processIdentifier(), pid);
    receipted.windowMutationIdentity->ownerProcessStartIdentity = generation + 1;
    EXPECT_EQ(criteriaOf(live, receipted), notProven);
    // The start identity is put back before the bounds are changed, so that the next failure can
    // come only from the bounds.
    receipted.windowMutationIdentity->ownerProcessStartIdentity = generation;
    receipted.windowMutationIdentity->capturedBounds = Rect(0, 0, 10, 10);
    EXPECT_EQ(criteriaOf(live, receipted), notProven);

    // Zero and 4294967296, one past the largest 32-bit id, cannot name a window; 77777 could, but
    // no such window is open. All three give the same not-found criteria with the number as it was
    // passed, whereas resolveWindow reports out-of-range ids as invalid input.
    for (const std::int64_t outside : {std::int64_t{0}, std::int64_t{4294967296}, std::int64_t{77777}}) {
        WindowContext context;
        context.windowID = outside;
        EXPECT_EQ(criteriaOf(live, context), "live owner for exact window id " + std::to_string(outside));
    }
}

TEST_F(ElementDetectionWindowResolverTest, NoFrontmostApplicationIsAnOperationError) {
    // With the fixture's application gone there is nothing frontmost to fall back on, and the
    // error says so instead of naming an application that was not found.
    desktop.quit(pid);
    EXPECT_EQ(failureOf([&] { Resolver(makeApplicationService()).resolveApplication(std::nullopt); }),
              "No frontmost application");
}

// ---- The window ------------------------------------------------------------------------------

// Element reads belong to the main domain.
// Read on the test's own thread: the application answers it, so never on the main actor.
std::optional<std::string> titleOf(const ulmark::Element& window) {
    return window.title();
}

TEST_F(ElementDetectionWindowResolverTest, AnExactWindowResolvesStrictlyAndLeavesNoMessagingTimeoutBehind) {
    const Resolver resolver(makeApplicationService());
    const auto app = resolver.resolveApplication(byProcess(pid));
    // Capturing starts after the application is resolved, so the messages below come from
    // resolving the window.
    platform::testing::LogCapture logs(platform::log::Level::debug);
    WindowContext exact = byProcess(pid);
    exact.windowID = documentID;
    const Resolver::WindowResolution resolution = resolver.resolveWindow(app, exact);
    EXPECT_EQ(titleOf(resolution.window), "Untitled");
    EXPECT_FALSE(resolution.isDialog);
    // Zero means that the element has no timeout of its own. Both elements are handed to the
    // caller, so a timeout left on either would also govern the caller's later accessibility
    // calls.
    EXPECT_EQ(resolution.appElement.underlyingElement.messagingTimeout(), 0.0F);
    EXPECT_EQ(resolution.window.underlyingElement.messagingTimeout(), 0.0F);
    const auto messages = logs.messages();
    // The log line identifies the window by number and has '<private>' where the title would be;
    // "Untitled" must not appear in it.
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Resolved window via CGWindowID " + std::to_string(documentID) +
                            ": '<private>' for TextEditor"),
              messages.end());

    // The id is signed and 64 bits wide in the context, so the range has to be checked before
    // narrowing: 4294967296 would otherwise wrap to 0 and -1 to 4294967295.
    for (const std::int64_t outside : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{4294967296}}) {
        exact.windowID = outside;
        EXPECT_EQ(failureOf([&] { resolver.resolveWindow(app, exact); }),
                  "Invalid input: Invalid windowID: windowID must be a positive UInt32 value");
    }

    // Another process's window, or one that does not exist: never a fallback.
    platform::sim::Desktop::AppSpec other;
    other.name = "Other";
    other.windows.push_back(
        platform::sim::Desktop::WindowSpec{.name = "w", .title = "Other", .frame = Rect(0, 30, 400, 300)});
    const std::int32_t otherPid = desktop.launch(other);
    // The first id belongs to a real window of the other process, the second to none. Both give
    // the same criteria, so the error does not reveal which of the two it was.
    for (const std::uint32_t foreign : {*desktop.windowID(otherPid, "w"), std::uint32_t{777777}}) {
        exact.windowID = foreign;
        EXPECT_EQ(testing::windowNotFoundCriteria([&] { resolver.resolveWindow(app, exact); }),
                  "window id " + std::to_string(foreign) + " owned by TextEditor");
    }
}

TEST_F(ElementDetectionWindowResolverTest, WithoutAWindowNumberADialogWinsThenTheTitleThenTheMainWindow) {
    // Titles are matched by a part of them and without regard to case, as "untit" shows, so the
    // locale is fixed to keep the result independent of the machine's settings.
    platform::testing::ScopedLocale english("en_US");
    const Resolver resolver(makeApplicationService());
    const auto app = resolver.resolveApplication(byProcess(pid));
    // The minimized drafts window is not renderable, even when its title is asked for.
    WindowContext titled = byProcess(pid);
    titled.windowTitle = "drafts";
    EXPECT_EQ(titleOf(resolver.resolveWindow(app, titled).window), "Untitled");
    titled.windowTitle = "untit";
    EXPECT_EQ(titleOf(resolver.resolveWindow(app, titled).window), "Untitled");
    EXPECT_EQ(titleOf(resolver.resolveWindow(app, std::nullopt).window), "Untitled");

    // Pressing the item opens the About dialog that the remaining expectations rely on, so the
    // test stops here if the press fails.
    ASSERT_TRUE(ulmark::Element(*desktop.element(pid, "aboutItem")).press());
    // The context still asks for "untit", which matches the document window, but the open dialog
    // is returned instead.
    const Resolver::WindowResolution dialog = resolver.resolveWindow(app, titled);
    EXPECT_EQ(titleOf(dialog.window), "About TextEditor");
    EXPECT_TRUE(dialog.isDialog);
    // A title-selected window that is itself that dialog stays selected, as a dialog.
    titled.windowTitle = "about";
    EXPECT_TRUE(resolver.resolveWindow(app, titled).isDialog);
}

TEST_F(ElementDetectionWindowResolverTest, ABlankTitleNamesNoWindowUnlessAnExactWindowIsGiven) {
    platform::testing::ScopedLocale english("en_US");
    // This title contains a space, so a plain substring search for " " would find it. That is the
    // wrong match which the blank titles below must not produce.
    desktop.openWindow(pid,
                       {.name = "report", .title = "Quarterly Report", .frame = Rect(120, 100, 500, 400)});
    const Resolver resolver(makeApplicationService());
    const auto app = resolver.resolveApplication(byProcess(pid));
    WindowContext titled = byProcess(pid);
    // A no-break space and a mix of spaces and a newline count as blank just like the empty
    // string. The error quotes the title untrimmed, so each blank can be recognised in it.
    for (const std::string blank : {"", " ", "\t", "\u00A0", " \n "}) {
        SCOPED_TRACE("'" + blank + "'");
        titled.windowTitle = blank;
        // Neither the window holding a space nor the main window a title that matches nothing
        // falls back to.
        EXPECT_EQ(testing::windowNotFoundCriteria([&] { resolver.resolveWindow(app, titled); }),
                  "window title '" + blank + "' in TextEditor");
    }
    // The exact window decides by itself, whatever title comes with it.
    WindowContext exact = titled;
    exact.windowID = documentID;
    EXPECT_EQ(titleOf(resolver.resolveWindow(app, exact).window), "Untitled");
    // Only a wholly blank title is refused. The space inside "y R" still counts and matches across
    // the two words of "Quarterly Report".
    titled.windowTitle = "y R";
    EXPECT_EQ(titleOf(resolver.resolveWindow(app, titled).window), "Quarterly Report");
}

TEST_F(ElementDetectionWindowResolverTest, AnApplicationWithoutAnyWindowIsNamedInTheError) {
    platform::sim::Desktop::AppSpec empty;
    empty.name = "Idle";
    // The process is running and can be resolved by its id, so the failure comes from the window
    // step, and its text says that the application itself was found.
    const std::int32_t idle = desktop.launch(empty);
    const Resolver resolver(makeApplicationService());
    EXPECT_EQ(testing::windowNotFoundCriteria([&] {
                  resolver.resolveWindow(resolver.resolveApplication(byProcess(idle)), byProcess(idle));
              }),
              "App 'Idle' is running but has no windows or dialogs");
}

// Two processes without bundle identifiers, one of them holding the focused window.
class ElementDetectionFocusedWindowFallbackTest : public ::testing::Test {
protected:
    // The ids come back in a list, and the positions used here depend on the order of applications
    // in the scene file. Helper is activated last so that the focus is with it and not with
    // Scratch.
    void SetUp() override {
        const auto pids =
            platform::sim::Scene::load(platform::testing::sceneFile("WebContent.json")).apply(desktop);
        scratch = pids.at(1);
        helper = pids.at(2);
        desktop.activate(helper);
    }
    std::shared_ptr<ApplicationService> applicationService() const {
        return std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(),
                                                    std::make_shared<NoopAutomationFeedbackClient>());
    }

    // Must stay declared before backends, which is built from it. Members are destroyed in reverse
    // order, so the desktop also outlives the backends that refer to it.
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    std::int32_t scratch = 0;
    std::int32_t helper = 0;
};

TEST_F(ElementDetectionFocusedWindowFallbackTest, AnotherUnbundledProcesssFocusedWindowIsNeverTaken) {
    // Scratch has no window of its own while Helper holds the focus. Neither has a bundle id, so
    // comparing those would find two absent values equal; ownership of the focused window has to
    // be told by process.
    const Resolver resolver(applicationService());
    const auto app = platform::workspace::backend()->runningApplication(scratch);
    ASSERT_TRUE(app);
    EXPECT_EQ(testing::windowNotFoundCriteria([&] { resolver.resolveWindow(app, std::nullopt); }),
              "App 'Scratch' is running but has no windows or dialogs");
}

TEST_F(ElementDetectionFocusedWindowFallbackTest, TheApplicationsOwnFocusedWindowServesWhenItListsNoWindows) {
    // Makes reading Helper's window list fail while its focused window can still be read, which
    // leaves the fallback as the way to a window.
    desktop.setAttributeFault(platform::ax::ElementRef::application(helper), "AXWindows",
                              platform::sim::AttributeFault::error(-25204));
    const Resolver resolver(applicationService());
    const auto app = platform::workspace::backend()->runningApplication(helper);
    platform::testing::LogCapture logs(platform::log::Level::debug);
    const Resolver::WindowResolution resolution = resolver.resolveWindow(app, std::nullopt);
    EXPECT_EQ(titleOf(resolution.window), "Tool");
    EXPECT_FALSE(resolution.isDialog);
    const auto messages = logs.messages();
    // The title "Tool" alone would not show how the window was found; this message proves that the
    // fallback supplied it.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Using focused window fallback for Helper"),
              messages.end());
}

} // namespace
} // namespace tovik::automation
