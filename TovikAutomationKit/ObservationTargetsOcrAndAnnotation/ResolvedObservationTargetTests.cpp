#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ResolvedObservationTarget.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Testing/JsonTesting.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using platform::testing::expectJsonEquals;
const json::CoderOptions kPlain = json::CoderOptions::plain();

SelectorResolutionProof proof(std::string selector) {
    return SelectorResolutionProof{SelectorResolutionProof::Scope::application,
                                   std::move(selector),
                                   SelectorResolutionProof::MatchKind::exactName,
                                   3,
                                   {501, 77},
                                   std::nullopt,
                                   std::string(64, 'f'),
                                   2,
                                   1,
                                   false};
}

const WindowMutationIdentity kWindow{42, 501, 77, platform::Rect(10, 20, 300, 200), std::nullopt};

ApplicationIdentity app(std::optional<std::vector<SelectorResolutionProof>> proofs) {
    ApplicationIdentity identity;
    identity.processIdentifier = 501;
    identity.name = "Editor";
    identity.selectorResolutionProofs = std::move(proofs);
    return identity;
}

TEST(ResolvedObservationTarget, ProofsAreInheritedFromTheAppNamingTheContextWindow) {
    WindowContext context;
    context.windowMutationIdentity = kWindow;
    const auto two = std::vector{proof("a"), proof("b")};

    const ResolvedObservationTarget withContext(ResolvedObservationKind::appWindow(), app(two), std::nullopt,
                                                std::nullopt, context);
    ASSERT_TRUE(withContext.selectorResolutionProofs());
    EXPECT_EQ(*withContext.selectorResolutionProofs(), (std::vector{proof("a").selecting(kWindow), proof("b").selecting(kWindow)}));
    EXPECT_EQ((*withContext.selectorResolutionProofs())[1].selectedWindowIdentity, kWindow);
    EXPECT_EQ(withContext.app()->selectorResolutionProofs, two);

    auto withSelected = two;
    withSelected[0].selectedWindowIdentity = kWindow;
    const ResolvedObservationTarget noContext(ResolvedObservationKind::appWindow(), app(withSelected));
    EXPECT_EQ(noContext.selectorResolutionProofs(), two);

    const ResolvedObservationTarget explicitEmpty(ResolvedObservationKind::appWindow(), app(two), std::nullopt,
                                                  std::nullopt, context, std::nullopt,
                                                  std::vector<SelectorResolutionProof>{});
    EXPECT_EQ(explicitEmpty.selectorResolutionProofs(), std::vector<SelectorResolutionProof>{});
    EXPECT_EQ(ResolvedObservationTarget(ResolvedObservationKind::frontmost(), app(std::vector<SelectorResolutionProof>{}))
                  .selectorResolutionProofs(),
              std::vector<SelectorResolutionProof>{});
    EXPECT_FALSE(ResolvedObservationTarget(ResolvedObservationKind::frontmost(), app(std::nullopt))
                     .selectorResolutionProofs()
                     .has_value());

    // Decoding keeps what was sent: no list stays no list.
    const auto decoded = json::decode<ResolvedObservationTarget>(
        R"({"kind":{"appWindow":{}},"app":)" + json::encode(app(two), kPlain) + "}", kPlain);
    EXPECT_FALSE(decoded.selectorResolutionProofs().has_value());
}

TEST(ResolvedObservationTarget, EqualityLooksAtTheEightIdentifyingContextFieldsOnly) {
    WindowContext base;
    base.windowTitle = "Doc";
    const auto target = [](std::optional<WindowContext> context) {
        return ResolvedObservationTarget(ResolvedObservationKind::windowID(42), std::nullopt, std::nullopt,
                                         platform::Rect(0, 0, 10, 10), std::move(context));
    };
    struct Case {
        const char* what;
        std::function<void(WindowContext&)> change;
        bool equal;
    };
    const Case cases[] = {
        {"traversal budget", [](WindowContext& c) { c.traversalBudget = AXTraversalBudget(); }, true},
        {"time-out", [](WindowContext& c) { c.accessibilityTimeoutSeconds = 3; }, true},
        {"bundle path", [](WindowContext& c) { c.applicationBundlePath = "/Applications/E.app"; }, true},
        {"title", [](WindowContext& c) { c.windowTitle = "Other"; }, false},
        {"web content", [](WindowContext& c) { c.shouldFocusWebContent = true; }, false},
        {"window id", [](WindowContext& c) { c.windowID = 42; }, false},
        {"mutation identity", [](WindowContext& c) { c.windowMutationIdentity = kWindow; }, false},
    };
    for (const auto& c : cases) {
        WindowContext changed = base;
        c.change(changed);
        EXPECT_EQ(target(base) == target(changed), c.equal) << c.what;
    }
    WindowContext unrelated;
    unrelated.accessibilityTimeoutSeconds = 1;
    EXPECT_EQ(target(std::nullopt), target(unrelated));
    EXPECT_FALSE(target(std::nullopt) == target(base));
    EXPECT_FALSE(target(base) == ResolvedObservationTarget(ResolvedObservationKind::windowID(43), std::nullopt,
                                                           std::nullopt, platform::Rect(0, 0, 10, 10), base));
}

TEST(ResolvedObservationKind, CodesEachCaseAsOneKeyObject) {
    struct Case {
        ResolvedObservationKind kind;
        const char* text;
    };
    const Case cases[] = {
        {ResolvedObservationKind::screen(1), R"({"screen":{"index":1}})"},
        {ResolvedObservationKind::screen(std::nullopt), R"({"screen":{}})"},
        {ResolvedObservationKind::frontmost(), R"({"frontmost":{}})"},
        {ResolvedObservationKind::appWindow(), R"({"appWindow":{}})"},
        {ResolvedObservationKind::windowID(4294967295U), R"({"windowID":{"_0":4294967295}})"},
        {ResolvedObservationKind::area(platform::Rect(0, 0, 800, 600)), R"({"area":{"_0":[[0,0],[800,600]]}})"},
        {ResolvedObservationKind::menubar(), R"({"menubar":{}})"},
        {ResolvedObservationKind::menubarPopover(), R"({"menubarPopover":{}})"},
    };
    for (const auto& c : cases) {
        expectJsonEquals(json::encode(c.kind, kPlain), c.text);
        EXPECT_EQ(json::decode<ResolvedObservationKind>(c.text, kPlain), c.kind) << c.text;
    }
    EXPECT_EQ(json::decode<ResolvedObservationKind>(R"({"screen":{"index":null},"other":1})", kPlain),
              ResolvedObservationKind::screen(std::nullopt));
    for (const char* bad : {R"({"frontmost":{},"menubar":{}})", "{}"}) {
        try {
            json::decode<ResolvedObservationKind>(bad, kPlain);
            ADD_FAILURE() << bad;
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(error.kind(), json::DecodingError::Kind::typeMismatch) << bad;
            EXPECT_EQ(error.debugDescription(), "Invalid number of keys found, expected one.") << bad;
        }
    }
    for (const char* bad : {R"({"frontmost":null})", R"({"windowID":{"_0":-1}})", R"({"windowID":{"_0":4294967296}})",
                            R"({"area":{}})"}) {
        EXPECT_THROW(json::decode<ResolvedObservationKind>(bad, kPlain), json::DecodingError) << bad;
    }
}

TEST(DesktopObservationMutationTargetIdentity, FromProcessAndExactWindowTargets) {
    const auto process =
        DesktopObservationMutationTargetIdentity::from(DesktopTargetIdentity(ApplicationProcessIdentity{501, 77}));
    EXPECT_EQ(process, (DesktopObservationMutationTargetIdentity{{501, 77}, std::nullopt, std::nullopt}));
    const std::string processText = json::encode(process, kPlain);
    expectJsonEquals(processText, R"({"processIdentity":)" + json::encode(ApplicationProcessIdentity{501, 77}, kPlain) + "}");
    EXPECT_EQ(json::decode<DesktopObservationMutationTargetIdentity>(processText, kPlain), process);

    const WindowMutationIdentity owned{42, 600, 99, platform::Rect(10, 20, 300, 200), std::nullopt};
    const auto window = DesktopObservationMutationTargetIdentity::from(
        DesktopTargetIdentity(UIAutomationTarget::ExactWindow(owned, platform::Rect(10, 20, 300, 200), std::nullopt)));
    EXPECT_EQ(window, (DesktopObservationMutationTargetIdentity{{600, 99}, owned, platform::Rect(10, 20, 300, 200)}));
    EXPECT_EQ(json::decode<DesktopObservationMutationTargetIdentity>(json::encode(window, kPlain), kPlain), window);
}

TEST(ResolvedObservationTarget, RoundTripsWithOptionalKeysLeftOut) {
    const ResolvedObservationTarget sparse(ResolvedObservationKind::menubar());
    expectJsonEquals(json::encode(sparse, kPlain), R"({"kind":{"menubar":{}}})");
    const ResolvedObservationTarget full(ResolvedObservationKind::area(platform::Rect(1, 2, 3, 4)), app(std::vector{proof("a")}),
                                         WindowIdentity{42, "Doc", platform::Rect(0, 0, 5, 5), 0},
                                         platform::Rect(1, 2, 3, 4), std::nullopt, 2.0, std::nullopt,
                                         DesktopObservationMutationTargetIdentity{{501, 77}, kWindow, platform::Rect(10, 20, 300, 200)});
    EXPECT_EQ(json::decode<ResolvedObservationTarget>(json::encode(full, kPlain), kPlain), full);
    EXPECT_THROW(json::decode<ResolvedObservationTarget>(R"({"app":{"processIdentifier":1,"name":"a"}})", kPlain),
                 json::DecodingError);
}

} // namespace
} // namespace tovik::automation
