#include <gtest/gtest.h>

#include "TovikBridge/OperationResultSemantics/TovikBridgeWindowContextBinding.hpp"

namespace tovik::bridge {
namespace {

namespace WindowBinding = TovikBridgeWindowContextBinding;
using automation::WindowContext;

WindowContext observedWindow() {
    WindowContext context;
    context.applicationName = "TextEdit";
    context.applicationBundleId = "com.apple.TextEdit";
    context.applicationProcessId = 812;
    context.applicationProcessStartIdentity = 777;
    context.windowTitle = "Quarterly Report.txt";
    context.windowID = 42;
    context.windowBounds = platform::Rect(0, 0, 800, 600);
    context.includeMenuBarElements = true;
    context.accessibilityTimeoutSeconds = 20;
    return context;
}

TEST(TovikBridgeWindowContextBinding, MatchesIgnoresOnlyTheStartIdentityAndFallbackFlag) {
    auto requested = observedWindow();
    auto observed = observedWindow();
    observed.applicationProcessStartIdentity = 1;
    observed.allowApplicationScopedAccessibilityFallback = true;
    EXPECT_TRUE(WindowBinding::matches(observed, requested));
    observed.windowTitle = "quarterly report.txt";
    EXPECT_FALSE(WindowBinding::matches(observed, requested));
    // Canonically equivalent titles are the same text.
    requested.windowTitle = "Caf\xC3\xA9";
    observed.windowTitle = "Cafe\xCC\x81";
    EXPECT_TRUE(WindowBinding::matches(observed, requested));
    EXPECT_TRUE(WindowBinding::matches(std::nullopt, std::nullopt));
    EXPECT_FALSE(WindowBinding::matches(observed, std::nullopt));
    EXPECT_FALSE(WindowBinding::matches(std::nullopt, requested));
}

TEST(TovikBridgeWindowContextBinding, RefinesTreatsRequestedDetailsAsConstraintsAndDefaults) {
    struct Case {
        std::string label;
        std::function<void(WindowContext& requested, WindowContext& observed)> change;
        bool refines;
    };
    const std::vector<Case> cases = {
        {"nothing requested", [](WindowContext&, WindowContext&) {}, true},
        {"title contained in another case", [](WindowContext& r, WindowContext&) { r.windowTitle = "REPORT"; }, true},
        {"title equal ignoring case", [](WindowContext& r, WindowContext&) { r.windowTitle = "quarterly report.TXT"; },
         true},
        {"title absent", [](WindowContext& r, WindowContext& o) { r.windowTitle = "Report"; o.windowTitle.reset(); },
         false},
        {"empty title", [](WindowContext& r, WindowContext&) { r.windowTitle = ""; }, false},
        {"timeout 15 by default", [](WindowContext&, WindowContext& o) { o.accessibilityTimeoutSeconds = 15; }, false},
        {"budget with a zero limit by default",
         [](WindowContext&, WindowContext& o) { o.traversalBudget = automation::AXTraversalBudget{0, 10, 10}; }, false},
        {"negative requested depth means zero",
         [](WindowContext& r, WindowContext& o) {
             r.traversalBudget = automation::AXTraversalBudget{-1, 10, 10};
             o.traversalBudget = automation::AXTraversalBudget{0, 10, 10};
         },
         true},
        {"menu-bar elements off by default", [](WindowContext&, WindowContext& o) { o.includeMenuBarElements = false; },
         false},
        {"web focus on by default", [](WindowContext&, WindowContext& o) { o.shouldFocusWebContent = true; }, false},
        {"fresh tree on by default", [](WindowContext&, WindowContext& o) { o.requiresFreshAccessibilityTree = true; },
         false},
        {"other window", [](WindowContext& r, WindowContext&) { r.windowID = 43; }, false},
        {"application by name", [](WindowContext& r, WindowContext&) { r.applicationName = "textedit"; }, true},
        {"application by another name", [](WindowContext& r, WindowContext&) { r.applicationName = "Safari"; }, false},
        {"application named without a process",
         [](WindowContext& r, WindowContext& o) {
             r.applicationName = "TextEdit";
             o.applicationProcessId = 0;
         },
         false},
        {"nameless application by its PID",
         [](WindowContext& r, WindowContext& o) {
             r.applicationName = "PID:812";
             o.applicationName.reset();
             o.applicationBundleId.reset();
         },
         true},
        {"other bundle", [](WindowContext& r, WindowContext&) { r.applicationBundleId = "com.apple.Safari"; }, false},
    };
    for (const auto& c : cases) {
        WindowContext requested;
        WindowContext observed = observedWindow();
        c.change(requested, observed);
        EXPECT_EQ(WindowBinding::refines(observed, requested), c.refines) << c.label;
    }
}

TEST(TovikBridgeWindowContextBinding, ABlankRequestedTitleIsMetByNoObservedTitle) {
    // Every observed title below equals or holds one of the blanks, or is untitled.
    for (const std::string blank : {"", " ", "\t", "\u00A0", " \n "}) {
        const std::vector<std::optional<std::string>> titles = {"Quarterly Report.txt", "", " ", blank, std::nullopt};
        for (const auto& title : titles) {
            WindowContext requested;
            requested.windowTitle = blank;
            WindowContext observed = observedWindow();
            observed.windowTitle = title;
            EXPECT_FALSE(WindowBinding::refines(observed, requested))
                << "'" << blank << "' against '" << title.value_or("<untitled>") << "'";
        }
    }
    // A title in words is still met by the window that holds it.
    WindowContext requested;
    requested.windowTitle = "Report";
    EXPECT_TRUE(WindowBinding::refines(observedWindow(), requested));
}

TEST(TovikBridgeWindowContextBinding, FallbackBindsOnlyAnApplicationWideReadOfTheNamedWindow) {
    const automation::ApplicationScopedAccessibilityFallbackOrigin origin{42, 812, 777, platform::Rect(0, 0, 800, 600)};
    WindowContext requested;
    requested.windowID = 42;
    requested.windowTitle = "Report";
    requested.allowApplicationScopedAccessibilityFallback = true;
    requested.windowMutationIdentity = automation::WindowMutationIdentity{42, 812, 777, platform::Rect(0, 0, 800, 600), false};
    WindowContext observed = observedWindow();
    observed.windowID.reset();
    observed.windowBounds.reset();
    observed.windowTitle.reset();
    EXPECT_TRUE(WindowBinding::applicationScopedFallbackRefines(observed, requested, origin));

    auto notAllowed = requested;
    notAllowed.allowApplicationScopedAccessibilityFallback.reset();
    EXPECT_FALSE(WindowBinding::applicationScopedFallbackRefines(observed, notAllowed, origin));
    auto web = requested;
    web.shouldFocusWebContent = true;
    EXPECT_FALSE(WindowBinding::applicationScopedFallbackRefines(observed, web, origin));
    auto noWindow = requested;
    noWindow.windowID.reset();
    EXPECT_FALSE(WindowBinding::applicationScopedFallbackRefines(observed, noWindow, origin));
    auto windowDetail = observed;
    windowDetail.windowBounds = platform::Rect(0, 0, 800, 600);
    EXPECT_FALSE(WindowBinding::applicationScopedFallbackRefines(windowDetail, requested, origin));
    auto otherGeneration = observed;
    otherGeneration.applicationProcessStartIdentity = 778;
    EXPECT_FALSE(WindowBinding::applicationScopedFallbackRefines(otherGeneration, requested, origin));
    EXPECT_FALSE(WindowBinding::applicationScopedFallbackRefines(observed, requested, std::nullopt));
}

} // namespace
} // namespace tovik::bridge
