#include <gtest/gtest.h>

#include <functional>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationServiceTesting.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/BridgeWireModel/ReceiptTestFixtures.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeDesktopObservationBinding.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"

namespace tovik::bridge {
namespace {

namespace ObservationBinding = TovikBridgeDesktopObservationBinding;
using namespace automation;
using Target = DesktopObservationTargetRequest;
using Kind = ResolvedObservationKind;

const platform::Rect kBounds(0, 0, 800, 600);
const WindowMutationIdentity kIdentity{42, 812, 777, kBounds, false};

// The parts of an observation of window 42 of TextEdit, each free to change before assembly.
struct Observation {
    DesktopObservationRequest request{Target::windowID(42), {}, {}, {}, {}};
    Kind kind = Kind::windowID(42);
    std::optional<ApplicationIdentity> app =
        ApplicationIdentity{812, 777, "com.apple.TextEdit", "TextEdit", std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt};
    std::optional<WindowIdentity> window = WindowIdentity{42, "Report", kBounds, 0};
    std::optional<platform::Rect> bounds = kBounds;
    std::optional<WindowContext> context;
    std::optional<DesktopObservationMutationTargetIdentity> mutation;
    CaptureMode mode = CaptureMode::window;
    std::optional<ServiceApplicationInfo> applicationInfo;
    std::optional<ServiceWindowInfo> windowInfo;
    std::optional<DisplayInfo> display;
    std::optional<CaptureDiagnostics> diagnostics;
    std::optional<std::string> savedPath;
    std::optional<ElementDetectionResult> elements;
    DesktopObservationFiles files;
    DesktopObservationDiagnostics observationDiagnostics;
    std::optional<DesktopObservationContentDigest> digest;

    Observation() {
        request.detection.mode = DetectionMode::none;
        WindowContext windowContext;
        windowContext.applicationProcessId = 812;
        windowContext.windowID = 42;
        windowContext.windowMutationIdentity = kIdentity;
        context = windowContext;
        ServiceApplicationInfo info;
        info.processIdentifier = 812;
        info.processStartIdentity = 777;
        info.bundleIdentifier = "com.apple.TextEdit";
        info.name = "TextEdit";
        applicationInfo = info;
        ServiceWindowInfo captured;
        captured.windowID = 42;
        captured.title = "Report";
        captured.bounds = kBounds;
        captured.mutationIdentity = kIdentity;
        windowInfo = captured;
        CaptureDiagnostics capture;
        capture.nativeScale = 2;
        capture.outputScale = 1;
        capture.scaleSource = "display";
        capture.finalPixelSize = platform::Size{800, 600};
        capture.engine = "ScreenCaptureKit";
        diagnostics = capture;
    }

    DesktopObservationResult result() const {
        const CaptureMetadata metadata(platform::Size{800, 600}, mode, std::nullopt, applicationInfo, windowInfo,
                                       display, platform::Date::fromReferenceDateSeconds(700), diagnostics);
        return DesktopObservationResult{
            ResolvedObservationTarget(kind, app, window, bounds, context, std::nullopt, std::vector<SelectorResolutionProof>{},
                                      mutation),
            CaptureResult{platform::bytesOf("pixels"), savedPath, metadata, std::nullopt},
            elements,
            std::nullopt,
            files,
            ObservationTimings{},
            observationDiagnostics,
            digest};
    }

    // The checks in the order both callers run them; the first facet.
    ObservationBinding::Facet firstFacet(bool requireContentDigest = false) const {
        const auto value = result();
        const ObservationBinding::Facet facets[] = {
            ObservationBinding::validateMutationTarget(request, value),
            ObservationBinding::validateRequestedTarget(request.target, value),
            ObservationBinding::validateCaptureMode(value.capture.metadata.mode(), request, value),
            ObservationBinding::validateCaptureOptions(request.capture, value),
            ObservationBinding::validateDetectionOptions(request.detection, value),
            ObservationBinding::validateOutputOptions(request.output, value, requireContentDigest),
            ObservationBinding::validateApplicationEvidence(value),
            ObservationBinding::validateWindowEvidence(value),
            ObservationBinding::validateDisplayEvidence(request.target, value),
            ObservationBinding::validateDiagnosticEvidence(request.target, value),
        };
        for (const auto& facet : facets) {
            if (facet) return facet;
        }
        return std::nullopt;
    }
};

// A menu bar observation: no application, no window.
Observation menubar() {
    Observation o;
    o.request.target = Target::menubar();
    o.kind = Kind::menubar();
    o.app.reset();
    o.window.reset();
    o.bounds = platform::Rect(0, 0, 1440, 24);
    o.context.reset();
    o.mode = CaptureMode::area;
    o.applicationInfo.reset();
    o.windowInfo.reset();
    o.display = DisplayInfo{0, std::nullopt, platform::Rect(0, 0, 1440, 24), 2};
    return o;
}

TEST(TovikBridgeDesktopObservationBinding, ConsistentObservationsPass) {
    EXPECT_EQ(Observation().firstFacet(), std::nullopt);
    EXPECT_EQ(menubar().firstFacet(), std::nullopt);
}

TEST(TovikBridgeDesktopObservationBinding, TheFirstDisagreementIsNamed) {
    struct Case {
        std::string label;
        std::function<void(Observation&)> change;
        std::string facet;
    };
    const std::vector<Case> cases = {
        {"mutation target without popover",
         [](Observation& o) { o.mutation = DesktopObservationMutationTargetIdentity{{812, 777}, std::nullopt, std::nullopt}; },
         "unexpected observation mutation target"},
        {"all screens", [](Observation& o) { o.request.target = Target::allScreens(); }, "all-screens composite target"},
        {"other window ID", [](Observation& o) { o.request.target = Target::windowID(43); }, "window ID selector"},
        {"window bounds differ from target bounds", [](Observation& o) { o.bounds = platform::Rect(0, 0, 800, 601); },
         "resolved window bounds"},
        {"app by PID with a sign", [](Observation& o) { o.request.target = Target::app(" pid:+812 ", std::nullopt); },
         ""},
        {"app by another PID", [](Observation& o) { o.request.target = Target::app("PID:813", std::nullopt); },
         "application selector"},
        {"app by PID beyond 32 bits",
         [](Observation& o) { o.request.target = Target::app("PID:4294968108", std::nullopt); }, "application selector"},
        {"title selection ignores case",
         [](Observation& o) { o.request.target = Target::app("TextEdit", WindowSelection::title("REPORT")); }, ""},
        {"title selection of another title",
         [](Observation& o) { o.request.target = Target::app("TextEdit", WindowSelection::title("Invoice")); },
         "application window title selector"},
        {"index selection", [](Observation& o) { o.request.target = Target::pid(812, WindowSelection::index(1)); },
         "application window index selector"},
        {"capture mode", [](Observation& o) { o.mode = CaptureMode::area; }, "capture mode"},
        {"no capture diagnostics", [](Observation& o) { o.diagnostics.reset(); }, "capture diagnostics"},
        {"scale", [](Observation& o) { o.request.capture.scale = CaptureScalePreference::native; }, "capture scale"},
        {"raster", [](Observation& o) { o.diagnostics->finalPixelSize = platform::Size{801, 600}; },
         "capture raster diagnostics"},
        {"legacy engine for modern",
         [](Observation& o) {
             o.request.capture.engine = CaptureEnginePreference::modern;
             o.diagnostics->engine = "CGWindowList";
         },
         "capture engine"},
        {"unknown engine for auto", [](Observation& o) { o.diagnostics->engine = "Other"; }, "capture engine"},
        {"fresh tree without detection",
         [](Observation& o) { o.request.detection.requiresFreshAccessibilityTree = true; },
         "fresh accessibility request without detection"},
        {"detection missing", [](Observation& o) { o.request.detection.mode = DetectionMode::accessibility; },
         "accessibility detection result"},
        {"inline pixels missing", [](Observation& o) { o.request.output.includeImageData = true; }, ""},
        {"raw screenshot missing", [](Observation& o) { o.request.output.saveRawScreenshot = true; },
         "requested raw screenshot output"},
        {"unexpected raw screenshot", [](Observation& o) { o.files.rawScreenshotPath = "/tmp/shot.png"; },
         "unexpected raw screenshot output"},
        {"saved path is the raw screenshot",
         [](Observation& o) {
             o.files.rawScreenshotPath = "/tmp/./shot.png";
             o.savedPath = "/tmp/shot.png";
         },
         ""},
        {"unexpected annotation", [](Observation& o) { o.files.annotatedScreenshotPath = "/tmp/a.png"; },
         "unexpected annotated screenshot output"},
        {"blank snapshot ID",
         [](Observation& o) {
             o.request.output.saveSnapshot = true;
             o.request.output.snapshotID = "  ";
             o.files.rawScreenshotPath = "/tmp/shot.png";
             o.files.publishedSnapshotID = "  ";
         },
         "snapshot publication"},
        {"unexpected publication", [](Observation& o) { o.files.publishedSnapshotID = "ps1"; },
         "unexpected snapshot publication"},
        {"captured application differs", [](Observation& o) { o.applicationInfo->name = "Safari"; },
         "captured application identity"},
        {"captured application without start", [](Observation& o) { o.applicationInfo->processStartIdentity.reset(); },
         "captured application identity"},
        {"context process", [](Observation& o) { o.context->applicationProcessId = 813; },
         "window-context process identity"},
        {"context bundle", [](Observation& o) { o.context->applicationBundleId = "com.apple.Safari"; },
         "window-context application bundle"},
        {"process generation", [](Observation& o) {
             o.context->windowMutationIdentity->ownerProcessStartIdentity = 778;
             o.windowInfo->mutationIdentity->ownerProcessStartIdentity = 778;
         },
         "application process generation"},
        {"captured window differs", [](Observation& o) { o.windowInfo->title = "Other"; }, "captured window identity"},
        {"context window title", [](Observation& o) { o.context->windowTitle = "Other"; },
         "window-context window title"},
        {"context exact window",
         [](Observation& o) {
             o.context->windowMutationIdentity->capturedBounds.reset();
             o.windowInfo->mutationIdentity->capturedBounds.reset();
         },
         "window-context exact-window receipt"},
        {"target diagnostics",
         [](Observation& o) {
             DesktopObservationTargetDiagnostics diagnostics;
             diagnostics.requestedKind = "window-id";
             diagnostics.resolvedKind = "app-window";
             o.observationDiagnostics.target = diagnostics;
         },
         "observation target diagnostics"},
    };
    for (const auto& c : cases) {
        Observation o;
        c.change(o);
        const auto facet = o.firstFacet();
        EXPECT_EQ(facet.value_or(""), c.facet) << c.label;
    }
}

// One reading of "PID:" for the three that read it: the matcher's selection, the observation
// binding's application check and the launch resolver. Each row means a process to all three,
// text to all three, or a selector of the form naming no process to all three.
TEST(TovikBridgeDesktopObservationBinding, ABlankWindowTitleSelectsNoWindow) {
    // The captured window's title holds a blank, or is one; the selector names it by a blank.
    for (const std::string blank : {"", " ", "\t", "\u00A0", " \n "}) {
        for (const std::string& title : std::vector<std::string>{"Quarterly Report", "", " ", blank}) {
            for (const bool byPid : {false, true}) {
                SCOPED_TRACE("'" + blank + "' against '" + title + "'" + (byPid ? " by PID" : " by name"));
                Observation o;
                o.window->title = title;
                o.windowInfo->title = title;
                o.request.target = byPid ? Target::pid(812, WindowSelection::title(blank))
                                         : Target::app("TextEdit", WindowSelection::title(blank));
                EXPECT_EQ(o.firstFacet(), std::optional<std::string>("application window title selector"));
                // A title in words still selects the window holding it.
                o.request.target = byPid ? Target::pid(812, WindowSelection::title("Report"))
                                         : Target::app("TextEdit", WindowSelection::title("Report"));
                o.window->title = "Quarterly Report";
                o.windowInfo->title = "Quarterly Report";
                EXPECT_EQ(o.firstFacet(), std::nullopt);
            }
        }
    }
}

TEST(TovikBridgeDesktopObservationBinding, AProcessIdentifierSelectorMeansTheSameToTheMatcherTheBindingAndTheLaunch) {
    platform::sim::Desktop desktop;
    const platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir temp;
    desktop.setBundleRoot(temp.path("root"));
    const std::string bundle = desktop.applicationSearchDirectories()[0] + "/Scratch.app";
    desktop.makeBundle(bundle, {.bundleIdentifier = "com.example.Scratch", .name = "Scratch"});
    const std::int32_t pid =
        desktop.launch({.bundleIdentifier = "com.example.Scratch", .name = "Scratch", .bundlePath = bundle});
    ApplicationService::Configuration configuration;
    configuration.applicationSearchDirectories = desktop.applicationSearchDirectories();
    const auto launches = std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(),
                                                               std::make_shared<NoopAutomationFeedbackClient>(),
                                                               std::move(configuration));
    const std::string number = std::to_string(pid);

    enum class Meaning { process, text, noProcess };
    struct Row {
        std::string selector;
        Meaning meaning;
    };
    const std::vector<Row> rows = {
        {"PID:" + number, Meaning::process},
        {" pid:+" + number + "\n", Meaning::process},
        // The accent joins the colon: the fourth character is another one, so this is text.
        {"PID:\u0301" + number, Meaning::text},
        {"PI\u0301D:" + number, Meaning::text},
        {"PID:", Meaning::noProcess},
        {"PID: " + number, Meaning::noProcess},
        {"PID:" + number + "x", Meaning::noProcess},
        {"PID:4294967296", Meaning::noProcess},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.selector);
        Observation o;
        o.app->processIdentifier = pid;
        o.app->name = "Scratch";
        o.app->bundleIdentifier = "com.example.Scratch";
        const ApplicationIdentity& identity = *o.app;
        const bool process = row.meaning == Meaning::process;

        // The matcher.
        EXPECT_EQ(ApplicationIdentifierMatcher::matches(identity, row.selector), process);
        EXPECT_EQ(ApplicationIdentifierMatcher::processIdentifierSelector(row.selector).has_value(),
                  row.meaning != Meaning::text);

        // The binding's check of an observation of that application.
        EXPECT_EQ(ObservationBinding::validateRequestedTarget(Target::app(row.selector, std::nullopt), o.result()),
                  process ? ObservationBinding::Facet() : ObservationBinding::Facet("application selector"));

        // The launch resolver.
        switch (row.meaning) {
        case Meaning::process: {
            const auto pinned = launches->resolveRequestedRunningApplication(row.selector);
            ASSERT_TRUE(pinned.has_value());
            EXPECT_EQ(pinned->processIdentity.processIdentifier, pid);
            EXPECT_EQ(launches->resolveApplicationURL(row.selector).path(), bundle);
            break;
        }
        case Meaning::text:
            EXPECT_FALSE(launches->resolveRequestedRunningApplication(row.selector).has_value());
            break;
        case Meaning::noProcess:
            EXPECT_EQ(automation::testing::thrownDescription(
                          [&] { (void)launches->resolveRequestedRunningApplication(row.selector); }),
                      "Invalid input: Invalid PID launch selector: " + row.selector);
            break;
        }
    }
}

TEST(TovikBridgeDesktopObservationBinding, MenusScreensAndDigests) {
    struct Case {
        std::string label;
        std::function<void(Observation&)> change;
        std::string facet;
    };
    const std::vector<Case> cases = {
        {"menu bar with an application",
         [](Observation& o) { o.app = ApplicationIdentity{812, 777, std::nullopt, "X", {}, {}, {}, {}}; },
         "menu-bar target"},
        {"menu bar bounds differ from the display", [](Observation& o) { o.display->bounds = platform::Rect(0, 0, 1440, 25); },
         "captured menu bounds"},
        {"menu bar without display", [](Observation& o) { o.display.reset(); }, "captured menu identity"},
        {"menu bar with invalid bounds", [](Observation& o) { o.bounds = platform::Rect(0, 0, 1440, 0); },
         "menu-bar target"},
        {"screen with bounds",
         [](Observation& o) {
             o.request.target = Target::screen(std::nullopt);
             o.kind = Kind::screen(std::nullopt);
             o.mode = CaptureMode::screen;
         },
         "screen target kind or index"},
        {"screen without index on display 0",
         [](Observation& o) {
             o.request.target = Target::screen(std::nullopt);
             o.kind = Kind::screen(std::nullopt);
             o.bounds.reset();
             o.mode = CaptureMode::screen;
         },
         ""},
        {"screen index both present and equal required",
         [](Observation& o) {
             o.request.target = Target::screen(std::nullopt);
             o.kind = Kind::screen(0);
             o.bounds.reset();
             o.mode = CaptureMode::screen;
         },
         "screen target kind or index"},
        {"popover without openIfNeeded given a setup click",
         [](Observation& o) {
             o.request.target = Target::menubarPopover({"Wi-Fi"}, std::nullopt);
             o.mutation = DesktopObservationMutationTargetIdentity{{812, 777}, std::nullopt, std::nullopt};
         },
         "unexpected observation mutation target"},
        {"popover click hint trimmed",
         [](Observation& o) {
             o.request.target = Target::menubarPopover({"Wi-Fi"}, MenuBarPopoverOpenOptions{" Wi-Fi "});
             o.kind = Kind::menubarPopover();
             DesktopObservationTargetDiagnostics diagnostics;
             diagnostics.requestedKind = "menubar-popover";
             diagnostics.resolvedKind = "menubar-popover";
             diagnostics.hints = {"Wi-Fi"};
             diagnostics.openIfNeeded = true;
             diagnostics.clickHint = "Wi-Fi";
             diagnostics.bounds = o.bounds;
             o.observationDiagnostics.target = diagnostics;
         },
         ""},
    };
    for (const auto& c : cases) {
        Observation o = menubar();
        c.change(o);
        EXPECT_EQ(o.firstFacet().value_or(""), c.facet) << c.label;
    }

    Observation digested;
    digested.files.rawScreenshotPath = "/tmp/shot.png";
    digested.savedPath = "/tmp/shot.png";
    EXPECT_EQ(digested.firstFacet(true), "capture-content digest");
    digested.digest = DesktopObservationContentDigest{std::string(64, 'a'), std::nullopt, std::nullopt};
    EXPECT_EQ(digested.firstFacet(true), "raw screenshot content digest");
    digested.digest->rawScreenshotSHA256 = std::string(64, 'A');
    EXPECT_EQ(digested.firstFacet(true), "raw screenshot content digest");
    digested.digest->rawScreenshotSHA256 = std::string(64, 'b');
    EXPECT_EQ(digested.firstFacet(true), std::nullopt);
}

TEST(TovikBridgeDesktopObservationBinding, RawScreenshotPathsFollowTheWritersRule) {
    const platform::testing::TempDir dir;
    Observation o;
    o.request.output.saveRawScreenshot = true;
    o.request.output.path = dir.path();
    o.files.rawScreenshotPath = dir.path() + "/tovik-observation-1.png";
    EXPECT_EQ(o.firstFacet(), std::nullopt);
    o.request.output.path = dir.path() + "/shot";
    EXPECT_EQ(o.firstFacet(), "raw screenshot output path");
    // The file named, never another one beside it; "x/.." names no folder x.
    o.files.rawScreenshotPath = dir.path() + "/shot.png";
    EXPECT_EQ(o.firstFacet(), "raw screenshot output path");
    o.files.rawScreenshotPath = dir.path() + "/shot";
    EXPECT_EQ(o.firstFacet(), std::nullopt);
    o.request.output.path = dir.path() + "/x/../shot";
    EXPECT_EQ(o.firstFacet(), std::nullopt);
    o.request.output.saveAnnotatedScreenshot = true;
    EXPECT_EQ(o.firstFacet(), "requested annotated screenshot output");
    o.files.annotatedScreenshotPath = dir.path() + "/shot_annotated.png";
    EXPECT_EQ(o.firstFacet(), std::nullopt);
    EXPECT_FALSE(ObservationBinding::pathsMatch(" ", " "));
    EXPECT_TRUE(ObservationBinding::pathsMatch("/a/b/../c", " /a/c/ "));
}

TEST(TovikBridgeDesktopObservationBinding, PopoverSetupOutcomesFollowWhatTheObservationDid) {
    namespace Semantics = TovikBridgeOperationReceiptSemantics;
    using Outcome = DesktopActionOutcome;
    Observation o = menubar();
    o.request.target = Target::menubarPopover({"Wi-Fi"}, MenuBarPopoverOpenOptions{});
    o.request.capture.focus = CaptureFocus::background;
    const auto noChange = Outcome::confirmedNoChange(Outcome::Route::bridge);
    const auto clicked = Outcome::dispatchedUnverified(
        Outcome::Route::bridge, {Outcome::Delivery::Mechanism::windowTargetedEvents, Outcome::Delivery::Mode::background},
        Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, Outcome::DispatchUnitCount::one());
    const auto expectPhrase = [&](const std::optional<Outcome>& outcome, const std::string& phrase) {
        testing::expectError([&] { Semantics::validateDesktopObservationSetupResult(o.result(), o.request, outcome); },
                             TovikBridgeOperationReceiptError::receiptMismatch(phrase), phrase);
    };
    EXPECT_NO_THROW(Semantics::validateDesktopObservationSetupResult(o.result(), o.request, noChange));
    expectPhrase(clicked, "menu-bar observation conditional pipeline outcome");
    expectPhrase(std::nullopt, "menu-bar observation conditional pipeline outcome");
    o.mutation = DesktopObservationMutationTargetIdentity{{812, 777}, std::nullopt, std::nullopt};
    EXPECT_NO_THROW(Semantics::validateDesktopObservationSetupResult(o.result(), o.request, clicked));
    expectPhrase(noChange, "menu-bar observation setup outcome");
}

TEST(TovikBridgeDesktopObservationBinding, ScreenReadsNameOneConsistentOwner) {
    Observation o = menubar();
    o.request.target = Target::screen(std::nullopt);
    o.kind = Kind::screen(std::nullopt);
    o.bounds.reset();
    auto detection = platform::json::decode<ElementDetectionResult>(testing::responsePayloads().at("elementDetection"),
                                                                    platform::json::CoderOptions::bridge());
    WindowContext context;
    context.applicationProcessId = 812;
    context.applicationProcessStartIdentity = 777;
    context.windowID = 42;
    context.windowBounds = kBounds;
    context.windowMutationIdentity = kIdentity;
    context.focusedElement = FocusedElementIdentity{812, 42, "AXTextField", std::nullopt, std::nullopt,
                                                    platform::Rect(10, 10, 100, 20)};
    const auto facetWith = [&](const WindowContext& value) {
        detection.metadata.windowContext = value;
        o.elements = detection;
        return ObservationBinding::validateApplicationEvidence(o.result());
    };
    EXPECT_EQ(facetWith(context), std::nullopt);
    struct Case {
        std::string label;
        std::function<void(WindowContext&)> change;
    };
    const std::vector<Case> cases = {
        {"element of another process", [](WindowContext& c) { c.focusedElement->processIdentifier = 813; }},
        {"window ID beyond 32 bits", [](WindowContext& c) { c.windowID = 4294967296; }},
        {"element outside the window", [](WindowContext& c) { c.focusedElement->frame = platform::Rect(790, 10, 20, 20); }},
        {"blank role", [](WindowContext& c) { c.focusedElement->role = " "; }},
        {"window without owner", [](WindowContext& c) { c.applicationProcessId.reset(); }},
    };
    for (const auto& c : cases) {
        auto changed = context;
        c.change(changed);
        EXPECT_EQ(facetWith(changed), "screen accessibility owner") << c.label;
    }
}

} // namespace
} // namespace tovik::bridge
