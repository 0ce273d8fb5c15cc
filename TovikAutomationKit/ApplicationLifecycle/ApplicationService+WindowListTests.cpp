#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include <gtest/gtest.h>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/NoopAutomationFeedbackClient.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;
using Candidate = ApplicationService::WindowIDInferenceCandidate;

ServiceWindowInfo window(std::int64_t id, bool minimized = false, bool offScreen = false) {
    ServiceWindowInfo info;
    info.windowID = id;
    info.title = "Window " + std::to_string(id);
    info.index = 9;
    info.isMinimized = minimized;
    info.isOffScreen = offScreen;
    return info;
}

TEST(ApplicationServiceWindowListTest, WindowIDIsInferredOnlyFromOneCloseSameTitledWindowOfTheProcess) {
    const Rect bounds(100, 100, 600, 400);
    const Candidate near{11, 42, "Doc", Rect(104.9, 95.1, 604.9, 395.1)};
    struct Case {
        std::vector<Candidate> candidates;
        std::optional<std::int64_t> expected;
        const char* what;
    };
    const Case cases[] = {
        {{near}, 11, "one within 5 points"},
        {{near, {12, 42, "Doc", Rect(101, 101, 600, 400)}}, std::nullopt, "two fit"},
        {{{13, 42, "Doc", Rect(105, 100, 600, 400)}}, std::nullopt, "a full 5 points off"},
        {{{14, 42, "doc", bounds}}, std::nullopt, "title differs in case"},
        {{{15, 43, "Doc", bounds}, near}, 11, "another process's window"},
        {{}, std::nullopt, "no candidates"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplicationService::uniqueMatchingWindowID(42, "Doc", bounds, c.candidates), c.expected) << c.what;
}

TEST(ApplicationServiceWindowListTest, NormalizingKeepsTheFirstOfEachIdAndReindexes) {
    std::vector<ServiceWindowInfo> windows = {window(5), window(7), window(5), window(9)};
    windows[0].title = "first";
    windows[2].title = "second";
    windows[1].mutationPostconditionEvidence = WindowMutationPostconditionEvidence{};
    const std::vector<ServiceWindowInfo> normalized = ApplicationService::normalizeWindowIndices(windows);
    ASSERT_EQ(normalized.size(), 3u);
    EXPECT_EQ(normalized[0].title, "first");
    for (std::size_t index = 0; index < normalized.size(); ++index)
        EXPECT_EQ(normalized[index].index, static_cast<std::int64_t>(index));
    EXPECT_EQ(normalized[1].windowID, 7);
    EXPECT_EQ(normalized[1].mutationPostconditionEvidence, std::nullopt);
    EXPECT_EQ(normalized[2].windowID, 9);
    EXPECT_EQ(normalized[2].title, "Window 9");
}

class ApplicationServiceWindowListOutputTest : public ::testing::Test {
protected:
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    ApplicationService service{std::make_shared<PermissionsService>(), std::make_shared<NoopAutomationFeedbackClient>()};
    ServiceApplicationInfo app = [] {
        ServiceApplicationInfo info;
        info.name = "TextEditor";
        return info;
    }();
};

TEST_F(ApplicationServiceWindowListOutputTest, SummaryCountsPluralsAndHighlights) {
    using Output = UnifiedToolOutput<ServiceWindowListData>;
    const platform::Date start = platform::WallClock::system()->now();
    const Output one = service.buildWindowListOutput({window(1, true, true), window(1)}, app, start, {}, {});
    EXPECT_EQ(one.summary.brief, "Found 1 window for TextEditor");
    EXPECT_EQ(one.summary.detail, std::nullopt);
    EXPECT_EQ(one.summary.status, Output::Status::success);
    EXPECT_EQ(one.summary.counts, (std::map<std::string, std::int64_t>{{"windows", 1}, {"minimized", 1}, {"offScreen", 1}}));
    ASSERT_EQ(one.summary.highlights.size(), 2u);
    EXPECT_EQ(one.summary.highlights[0].label, "Minimized");
    EXPECT_EQ(one.summary.highlights[0].value, "1 window");
    EXPECT_EQ(one.summary.highlights[0].kind, Output::HighlightKind::info);
    EXPECT_EQ(one.summary.highlights[1].label, "Off-screen");
    EXPECT_EQ(one.summary.highlights[1].value, "1 window");
    EXPECT_EQ(one.summary.highlights[1].kind, Output::HighlightKind::warning);
    EXPECT_EQ(one.metadata.hints, std::vector<std::string>{"Use window title or index to target specific window"});
    EXPECT_GE(one.metadata.duration, 0);
    ASSERT_TRUE(one.data.targetApplication);
    EXPECT_EQ(one.data.targetApplication->name, "TextEditor");

    const Output three = service.buildWindowListOutput(
        {window(1, false, true), window(2, true, true), window(3, true)}, app, start, {"something was missed"},
        {"Screen recording permission not granted - window listing may be slower"});
    EXPECT_EQ(three.summary.brief, "Found 3 windows for TextEditor");
    EXPECT_EQ(three.summary.status, Output::Status::partial);
    ASSERT_EQ(three.summary.highlights.size(), 2u);
    EXPECT_EQ(three.summary.highlights[0].value, "2 windows");
    EXPECT_EQ(three.summary.highlights[1].value, "2 windows");
    EXPECT_EQ(three.metadata.warnings, std::vector<std::string>{"something was missed"});
    EXPECT_EQ(three.metadata.hints, (std::vector<std::string>{"Use window title or index to target specific window",
                                                              "Screen recording permission not granted - window listing may be slower"}));
    ASSERT_EQ(three.data.windows.size(), 3u);
    EXPECT_EQ(three.data.windows[2].index, 2);

    const Output none = service.buildWindowListOutput({}, app, start, {}, {});
    EXPECT_EQ(none.summary.brief, "Found 0 windows for TextEditor");
    EXPECT_TRUE(none.summary.highlights.empty());
}

class ApplicationServiceCreateWindowInfoTest : public ApplicationServiceWindowListOutputTest {
protected:
    void SetUp() override {
        pid = desktop.launch(platform::testing::editorApp());
        identity = ApplicationProcessIdentity{pid, *SystemIdentityResolver::processStartIdentity(pid)};
        documentID = *desktop.windowID(pid, "document");
    }
    WindowEnumerationContext::AXWindowDescriptor descriptor(std::optional<std::int64_t> id,
                                                            Rect bounds = Rect(100, 100, 600, 400)) const {
        WindowEnumerationContext::AXWindowDescriptor d;
        d.windowID = id;
        d.title = "Untitled";
        d.bounds = bounds;
        d.isMainWindow = true;
        d.subrole = "AXStandardWindow";
        d.isMinimized = false;
        return d;
    }

    std::int32_t pid = 0;
    ApplicationProcessIdentity identity;
    std::int64_t documentID = 0;
};

TEST_F(ApplicationServiceCreateWindowInfoTest, PinsAVerifiedWindowToItsGenerationAndBounds) {
    // With its own id, and with one inferred from the window list.
    for (const std::optional<std::int64_t> id : {std::optional<std::int64_t>(documentID), std::optional<std::int64_t>()}) {
        const std::optional<ServiceWindowInfo> info = service.createWindowInfo(descriptor(id), 4, identity);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->windowID, documentID);
        EXPECT_EQ(info->index, 4);
        EXPECT_EQ(info->observationCapability, WindowObservationCapability::combinedEligible());
        EXPECT_EQ(info->mutationIdentity, (WindowMutationIdentity{documentID, pid, identity.processStartIdentity,
                                                                  Rect(100, 100, 600, 400), false}));
        EXPECT_EQ(info->screenIndex, 0);
        EXPECT_TRUE(info->spaceID);
        EXPECT_TRUE(info->isOnScreen);
        EXPECT_FALSE(info->isOffScreen);
        EXPECT_EQ(info->alpha, 1.0);
        EXPECT_TRUE(info->isMainWindow);
        EXPECT_FALSE(info->isExcludedFromWindowsMenu);
    }
}

TEST_F(ApplicationServiceCreateWindowInfoTest, RefusesWhatCannotBeIdentifiedOrPinned) {
    auto untitled = descriptor(documentID);
    untitled.title = "";
    auto unbounded = descriptor(documentID);
    unbounded.bounds = std::nullopt;
    const std::pair<WindowEnumerationContext::AXWindowDescriptor, const char*> refused[] = {
        {untitled, "no title"},
        {unbounded, "no bounds"},
        {descriptor(documentID, Rect(100.5, 100, 600, 400)), "catalog bounds half a point away"},
        {descriptor(std::int64_t{4294967296}), "id beyond 32 bits"},
        {descriptor(std::int64_t{-1}), "negative id"},
        {descriptor(std::int64_t{0}), "id 0"},
        {descriptor(std::int64_t{999999}), "absent from the catalog and not minimized"},
        {descriptor(std::nullopt, Rect(300, 300, 10, 10)), "nothing to infer from"},
    };
    for (const auto& [d, what] : refused)
        EXPECT_EQ(service.createWindowInfo(d, 0, identity), std::nullopt) << what;
    EXPECT_EQ(service.createWindowInfo(descriptor(documentID), 0,
                                       ApplicationProcessIdentity{pid, identity.processStartIdentity + 1}),
              std::nullopt);

    // Two same-titled windows close to the bounds: no id is inferred.
    platform::sim::Desktop::WindowSpec twin;
    twin.title = "Untitled";
    twin.frame = Rect(102, 101, 600, 400);
    desktop.openWindow(pid, twin);
    EXPECT_EQ(service.createWindowInfo(descriptor(std::nullopt), 0, identity), std::nullopt);
    EXPECT_TRUE(service.createWindowInfo(descriptor(documentID), 0, identity));
}

TEST_F(ApplicationServiceCreateWindowInfoTest, MinimizedWindowOutsideTheCatalogKeepsAMinimizedIdentity) {
    auto minimized = descriptor(std::int64_t{999999});
    minimized.isMinimized = true;
    const std::optional<ServiceWindowInfo> info = service.createWindowInfo(minimized, 0, identity);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mutationIdentity, (WindowMutationIdentity{999999, pid, identity.processStartIdentity,
                                                              Rect(100, 100, 600, 400), true}));
    EXPECT_EQ(info->observationCapability,
              WindowObservationCapability::unknown(WindowObservationCapability::UnknownReason::rasterCaptureUnverified));
    EXPECT_TRUE(info->isMinimized);
    EXPECT_FALSE(info->isOnScreen);
    EXPECT_TRUE(info->isOffScreen);
    EXPECT_EQ(info->alpha, 1.0);
    EXPECT_EQ(info->layer, 0);
    EXPECT_EQ(info->sharingState, std::nullopt);

    // A minimized window the catalog does list is verified but not capturable.
    auto listed = descriptor(documentID);
    listed.isMinimized = true;
    const std::optional<ServiceWindowInfo> catalogued = service.createWindowInfo(listed, 0, identity);
    ASSERT_TRUE(catalogued);
    EXPECT_EQ(catalogued->observationCapability,
              WindowObservationCapability::unknown(WindowObservationCapability::UnknownReason::rasterCaptureUnverified));

    // A descriptor's own identity is taken as it stands.
    auto pinned = descriptor(documentID, Rect(100.5, 100, 600, 400));
    pinned.mutationIdentity = WindowMutationIdentity{documentID, pid, identity.processStartIdentity, Rect(1, 2, 3, 4), false};
    const std::optional<ServiceWindowInfo> own = service.createWindowInfo(pinned, 0, identity);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->mutationIdentity, pinned.mutationIdentity);
    EXPECT_EQ(own->observationCapability,
              WindowObservationCapability::unknown(WindowObservationCapability::UnknownReason::rasterCaptureUnverified));
}

} // namespace
} // namespace tovik::automation
