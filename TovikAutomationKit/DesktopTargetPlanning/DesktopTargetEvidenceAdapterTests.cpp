#include <gtest/gtest.h>

#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetEvidenceAdapter.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/TargetTesting.hpp"

namespace tovik::automation {
namespace {

using namespace testing;
namespace Adapter = DesktopTargetPlanning::DesktopTargetEvidenceAdapter;
using Evidence = DesktopTargetIdentity::Evidence;

const ApplicationProcessIdentity kGeneration{kPid, kStart};
const platform::Rect kOther(1, 2, 3, 4);

WindowContext contextWith(std::optional<WindowMutationIdentity> identity) {
    WindowContext context;
    context.applicationProcessId = kPid;
    context.applicationProcessStartIdentity = 999;
    context.windowID = 55;
    context.windowBounds = kOther;
    context.focusedElement = focusedField();
    context.windowMutationIdentity = std::move(identity);
    return context;
}

TEST(DesktopTargetEvidenceAdapterTest, ARequestContextClaimsAWindowOnlyWithAMutationIdentity) {
    const auto withoutIdentity = contextWith(std::nullopt);
    EXPECT_EQ(Adapter::evidence(withoutIdentity),
              Evidence(kPid, ApplicationProcessIdentity{kPid, 999}, std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt));
    EXPECT_EQ(Adapter::selectorContextEvidence(withoutIdentity),
              Evidence(kPid, std::nullopt, 55, std::nullopt, kOther, focusedField()))
        << "a selector passes its window fields and takes no generation from the start identity";

    WindowContext bare;
    bare.applicationProcessId = 41;
    bare.windowMutationIdentity = windowIdentity();
    EXPECT_EQ(Adapter::evidence(bare), Evidence(41, kGeneration, kWindowID, windowIdentity(), kWindowBounds,
                                                std::nullopt))
        << "the identity's window id, captured bounds and owner generation fill in";
    EXPECT_EQ(Adapter::evidence(contextWith(windowIdentity())),
              Evidence(kPid, ApplicationProcessIdentity{kPid, 999}, 55, windowIdentity(), kOther, focusedField()));
}

TEST(DesktopTargetEvidenceAdapterTest, EachRecordKindClaimsWhatItsRuleAllows) {
    EXPECT_EQ(Adapter::evidence(kGeneration, std::nullopt, kOther, std::nullopt),
              Evidence(kPid, kGeneration, std::nullopt, std::nullopt, kOther, std::nullopt));
    EXPECT_EQ(Adapter::evidence(kPid, std::nullopt, 9, std::nullopt, std::nullopt, std::nullopt),
              Evidence(kPid, std::nullopt, 9, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(Adapter::evidence(std::nullopt, kStart, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
              Evidence()) << "a start identity without a process id claims nothing";

    ApplicationIdentity application;
    application.processIdentifier = kPid;
    EXPECT_EQ(Adapter::evidence(application), Evidence(kPid, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                       std::nullopt));
    application.processStartIdentity = kStart;
    EXPECT_EQ(Adapter::evidence(application).processIdentity, kGeneration);

    EXPECT_EQ(Adapter::evidence(DesktopActionTargetReceipt{kPid, kStart, 12}),
              Evidence(kPid, kGeneration, 12, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(Adapter::evidence(windowIdentity(std::nullopt), std::nullopt, std::nullopt),
              Evidence(kPid, kGeneration, kWindowID, windowIdentity(std::nullopt), std::nullopt, std::nullopt));
    EXPECT_EQ(Adapter::evidence(windowIdentity(), kOther, focusedField()).windowBounds, kOther);

    WindowIdentity listed;
    listed.windowID = 8;
    listed.bounds = kOther;
    EXPECT_EQ(Adapter::evidence(listed), Evidence(std::nullopt, std::nullopt, 8, std::nullopt, kOther, std::nullopt));

    UIAutomationSnapshot snapshot(1, std::nullopt, std::nullopt, std::nullopt, {}, platform::Date());
    snapshot.windowID = 4294967295u;
    snapshot.applicationProcessId = 3;
    EXPECT_EQ(Adapter::evidence(snapshot), Evidence(3, std::nullopt, 4294967295LL, std::nullopt, std::nullopt,
                                                    std::nullopt)) << "widened, never negative";
    snapshot.windowMutationIdentity = windowIdentity();
    snapshot.focusedElement = focusedField();
    EXPECT_EQ(Adapter::evidence(snapshot).processIdentity, kGeneration);
    EXPECT_EQ(Adapter::evidence(snapshot).focusedElement, focusedField());
}

TEST(DesktopTargetEvidenceAdapterTest, AWindowTargetNamesOnlyItsWindowIdAndTheExpectedIdentityTheRest) {
    EXPECT_EQ(Adapter::evidence(WindowTarget::windowId(7), std::nullopt),
              Evidence(std::nullopt, std::nullopt, 7, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(Adapter::evidence(WindowTarget::application("X"), std::nullopt), Evidence());

    // The target's own id stands even when the expected identity names another window, so the
    // coalescer sees the contradiction.
    EXPECT_EQ(Adapter::evidence(WindowTarget::windowId(7), windowIdentity()),
              Evidence(kPid, kGeneration, 7, windowIdentity(), kWindowBounds, std::nullopt));
    EXPECT_EQ(Adapter::evidence(WindowTarget::title("Draft"), windowIdentity()),
              Evidence(kPid, kGeneration, kWindowID, windowIdentity(), kWindowBounds, std::nullopt));
    EXPECT_EQ(Adapter::evidence(WindowTarget::frontmost(), windowIdentity(std::nullopt)).windowBounds, std::nullopt)
        << "an identity without captured bounds claims none";
}

TEST(DesktopTargetEvidenceAdapterTest, CaptureMetadataGivesTheApplicationThenTheWindow) {
    EXPECT_TRUE(Adapter::fragments(CaptureMetadata(platform::Size{1, 1}, CaptureMode::screen, std::nullopt,
                                                   std::nullopt, std::nullopt, std::nullopt, platform::Date()))
                    .empty());
    ServiceApplicationInfo application;
    application.processIdentifier = kPid;
    application.processStartIdentity = kStart;
    ServiceWindowInfo window;
    window.windowID = kWindowID;
    window.bounds = kWindowBounds;
    EXPECT_EQ(Adapter::evidence(window), Evidence(std::nullopt, std::nullopt, kWindowID, std::nullopt, kWindowBounds,
                                                  std::nullopt)) << "no owner without a mutation identity";
    window.mutationIdentity = windowIdentity();
    const auto fragments = Adapter::fragments(CaptureMetadata(platform::Size{1, 1}, CaptureMode::window, std::nullopt,
                                                              application, window, std::nullopt, platform::Date()));
    ASSERT_EQ(fragments.size(), 2u);
    EXPECT_EQ(fragments[0], Evidence(kPid, kGeneration, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(fragments[1], Evidence(kPid, kGeneration, kWindowID, windowIdentity(), kWindowBounds, std::nullopt));
}

} // namespace
} // namespace tovik::automation
