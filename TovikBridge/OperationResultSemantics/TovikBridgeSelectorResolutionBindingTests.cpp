#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/DialogPreparedActions/DialogTestFixtures.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeSelectorResolutionBinding.hpp"

namespace tovik::bridge {
namespace {

namespace SelectorBinding = TovikBridgeSelectorResolutionBinding;
namespace T = automation::testing;
using automation::DialogTargetSelector;
using automation::SelectorResolutionProof;
using Proofs = std::vector<SelectorResolutionProof>;

TEST(TovikBridgeSelectorResolutionBinding, ApplicationProofsMustBeOrderedAndBind) {
    const auto app = T::dialogOwner();
    const auto appProof = T::applicationProof();
    const auto windowProof = T::windowProof();
    EXPECT_EQ(SelectorBinding::applicationMismatch("TextEdit", app, std::nullopt, std::nullopt, false), std::nullopt);
    EXPECT_EQ(SelectorBinding::applicationMismatch("TextEdit", app, std::nullopt, Proofs{}, true),
              "missing application selector proof");
    for (const auto& proofs : {Proofs{appProof, windowProof, windowProof}, Proofs{windowProof, appProof},
                               Proofs{appProof, appProof}, Proofs{windowProof}}) {
        EXPECT_EQ(SelectorBinding::applicationMismatch("TextEdit", app, std::nullopt, proofs, false),
                  "application selector proof order");
    }
    EXPECT_EQ(SelectorBinding::applicationMismatch("TextEdit", app, std::nullopt, Proofs{appProof, windowProof}, true),
              std::nullopt);
    const auto other = SelectorBinding::applicationMismatch("Safari", app, std::nullopt, Proofs{appProof}, true);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->starts_with("application ")) << *other;
}

TEST(TovikBridgeSelectorResolutionBinding, DialogWindowsAreReResolved) {
    const auto proven = T::dialogEvidence(Proofs{T::applicationProof()}, T::windowProof("title:Untitled"));
    EXPECT_EQ(SelectorBinding::dialogMismatch(DialogTargetSelector(std::nullopt, 812, std::nullopt, "Untitled"),
                                      proven, true),
              std::nullopt);
    // Without an application identifier the application check is skipped, the window still checked.
    EXPECT_EQ(SelectorBinding::dialogMismatch(DialogTargetSelector(std::nullopt, 812, std::nullopt, "Untitled"),
                                      T::dialogEvidence(), true),
              "missing window selector proof");
    EXPECT_EQ(SelectorBinding::dialogMismatch(DialogTargetSelector(), T::dialogEvidence(), false), std::nullopt);
    const auto otherTitle = SelectorBinding::dialogMismatch(
        DialogTargetSelector(std::nullopt, 812, std::nullopt, "Inspector"), proven, true);
    ASSERT_TRUE(otherTitle);
    EXPECT_TRUE(otherTitle->starts_with("window ")) << *otherTitle;
    EXPECT_EQ(SelectorBinding::dialogMismatch(DialogTargetSelector("Safari", std::nullopt, std::nullopt, "Untitled"),
                                      T::dialogEvidence(), true),
              "missing application selector proof");
}

TEST(TovikBridgeSelectorResolutionBinding, TheHighestWindowIDIsReResolvedLikeAnyOther) {
    // Selectors outside 1...4294967295 cannot be made, so every selector that reaches the check
    // is turned into a selection by id; the highest one must not be mistaken for out of range.
    const auto proven = T::dialogEvidence(Proofs{T::applicationProof()}, T::windowProof("title:Untitled"));
    const DialogTargetSelector highest(std::nullopt, std::nullopt, 4294967295);
    EXPECT_EQ(SelectorBinding::dialogMismatch(highest, T::dialogEvidence(), false), std::nullopt);
    EXPECT_EQ(SelectorBinding::dialogMismatch(highest, T::dialogEvidence(), true), "missing window selector proof");
    const auto otherWindow = SelectorBinding::dialogMismatch(highest, proven, true);
    ASSERT_TRUE(otherWindow);
    EXPECT_TRUE(otherWindow->starts_with("window ")) << *otherWindow;
    EXPECT_NE(*otherWindow, "window selector ID out of range");
}

TEST(TovikBridgeSelectorResolutionBinding, CapturesNamedByWindowIDNeedNoProof) {
    auto payload = platform::json::decode<TovikBridgeCaptureWindowRequest>(testing::requestPayloads().at("captureWindow"),
                                                                           platform::json::CoderOptions::bridge());
    payload.appIdentifier = " TextEdit ";
    payload.windowId = 42;
    const auto request = TovikBridgeRequest::captureWindow(payload);
    payload.windowId.reset();
    const auto byApp = TovikBridgeRequest::captureWindow(payload);
    const automation::CaptureResult result{{},
                                           std::nullopt,
                                           automation::CaptureMetadata(platform::Size{800, 600},
                                                                       automation::CaptureMode::window, std::nullopt,
                                                                       std::nullopt, std::nullopt, std::nullopt,
                                                                       platform::Date()),
                                           std::nullopt};
    EXPECT_EQ(SelectorBinding::captureMismatch(request, result, true), std::nullopt);
    EXPECT_EQ(SelectorBinding::captureMismatch(byApp, result, true), "missing application selector proof");
    EXPECT_EQ(SelectorBinding::captureMismatch(byApp, result, false), std::nullopt);
}

TEST(TovikBridgeSelectorResolutionBinding, ObservationsByPIDNeedTheirProcessAndOnlyWindowProofs) {
    using automation::DesktopObservationTargetRequest;
    using automation::WindowSelection;
    const auto observed = [](std::int32_t pid, std::optional<Proofs> proofs) {
        automation::ApplicationIdentity app{pid, 777, "com.apple.TextEdit", "TextEdit", {}, {}, {}, proofs};
        const automation::CaptureMetadata metadata(platform::Size{800, 600}, automation::CaptureMode::window,
                                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                   platform::Date());
        return automation::DesktopObservationResult{
            automation::ResolvedObservationTarget(automation::ResolvedObservationKind::appWindow(), app, std::nullopt,
                                                  std::nullopt, std::nullopt, std::nullopt, proofs),
            automation::CaptureResult{{}, std::nullopt, metadata, std::nullopt},
            std::nullopt,
            std::nullopt,
            {},
            {},
            {},
            std::nullopt};
    };
    const auto byPID = [](std::optional<WindowSelection> window) {
        return automation::DesktopObservationRequest{DesktopObservationTargetRequest::pid(812, std::move(window)),
                                                     {}, {}, {}, {}};
    };
    EXPECT_EQ(SelectorBinding::observationMismatch(byPID(std::nullopt), observed(813, Proofs{}), false), "PID selector process");
    EXPECT_EQ(SelectorBinding::observationMismatch(byPID(std::nullopt), observed(812, Proofs{T::applicationProof()}), true),
              "PID window selector proof order");
    EXPECT_EQ(SelectorBinding::observationMismatch(byPID(std::nullopt), observed(812, Proofs{}), true),
              "PID window selector proof order");
    EXPECT_EQ(SelectorBinding::observationMismatch(byPID(WindowSelection::id(42)), observed(812, Proofs{}), true), std::nullopt);
    EXPECT_EQ(SelectorBinding::observationMismatch(byPID(std::nullopt), observed(812, Proofs{T::windowProof()}), true),
              std::nullopt);
}

} // namespace
} // namespace tovik::bridge
