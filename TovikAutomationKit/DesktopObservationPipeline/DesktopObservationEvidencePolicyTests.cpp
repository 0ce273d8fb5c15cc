#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationEvidencePolicy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik::automation {
namespace {

using Policy = DesktopObservationEvidencePolicy;

const std::string kFreshText =
    "Fresh Accessibility was requested, but the host did not prove an uncached AX traversal. Update the runtime "
    "host or observe again; cached or unproven results cannot satisfy this request.";

DetectionMetadata metadata(std::string method, std::vector<std::string> warnings, std::optional<WindowContext> context) {
    return DetectionMetadata(0.1, 0, std::move(method), std::move(warnings), std::move(context), false);
}

WindowContext freshContext(std::optional<bool> fresh) {
    WindowContext context;
    context.requiresFreshAccessibilityTree = fresh;
    return context;
}

TEST(DesktopObservationEvidencePolicy, FreshEvidenceMustBeProven) {
    struct Case {
        const char* what;
        std::optional<DetectionMetadata> metadata;
        bool requested;
        bool error;
    };
    const Case cases[] = {
        {"cached method", metadata("Ulmark (cached)", {}, freshContext(true)), true, true},
        {"cache warning", metadata("Ulmark", {"ax_cache_hit"}, freshContext(true)), true, true},
        {"proven", metadata("Ulmark", {}, freshContext(true)), true, false},
        {"no context", metadata("Ulmark", {}, std::nullopt), true, true},
        {"fresh flag absent", metadata("Ulmark", {}, freshContext(std::nullopt)), true, true},
        {"other method", metadata("Something", {}, freshContext(true)), true, true},
        {"no metadata", std::nullopt, true, true},
        {"not requested, cached", metadata("Ulmark (cached)", {}, std::nullopt), false, false},
        {"not requested, no metadata", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        const auto error = Policy::freshAccessibilityEvidenceError(c.metadata, c.requested);
        EXPECT_EQ(error.has_value(), c.error) << c.what;
        if (error) {
            EXPECT_EQ(*error, TovikError::accessibilityIncomplete(kFreshText)) << c.what;
            EXPECT_THROW(Policy::requireFreshAccessibilityEvidence(c.metadata, c.requested), TovikError) << c.what;
        } else {
            EXPECT_NO_THROW(Policy::requireFreshAccessibilityEvidence(c.metadata, c.requested)) << c.what;
        }
    }
}

struct Fixture {
    DesktopObservationRequest request{DesktopObservationTargetRequest::screen(std::nullopt), {}, {}, {}, {}};
    CaptureResult capture{{},
                          std::nullopt,
                          CaptureMetadata(platform::Size{1, 1}, CaptureMode::window, std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt, platform::Date()),
                          std::nullopt};
    ResolvedObservationTarget windowTarget{ResolvedObservationKind::windowID(4711), std::nullopt,
                                           WindowIdentity{4711, "Doc", platform::Rect(0, 0, 10, 10), 0}};

    static ElementDetectionResult empty(std::optional<DetectionTruncationInfo> truncation,
                                        std::vector<std::string> warnings = {},
                                        std::optional<WindowContext> context = std::nullopt) {
        DetectionMetadata meta = metadata("Ulmark", std::move(warnings), std::move(context));
        meta.truncationInfo = truncation;
        return ElementDetectionResult{"s", "", {}, meta};
    }
};

DetectionTruncationInfo truncation(bool elementCount, bool deadline, bool incomplete) {
    DetectionTruncationInfo info;
    info.maxElementCountReached = elementCount;
    info.deadlineReached = deadline;
    info.incompleteAccessibilityRead = incomplete;
    return info;
}

TEST(DesktopObservationEvidencePolicy, AnExactWindowMustYieldElementsOrSayWhy) {
    Fixture f;
    const auto missing = Policy::accessibilityEvidenceError(std::nullopt, f.windowTarget, f.capture, f.request);
    ASSERT_TRUE(missing && missing->is<TovikError::AccessibilityIncomplete>());
    const std::string text = missing->localizedDescription();
    EXPECT_EQ(text.rfind("Exact window 4711 returned no usable Accessibility elements. Warning: AX tree incomplete at "
                         "incomplete accessibility read. Inspect the window again once for a fresh observation.",
                         0),
              0u)
        << text;
    const std::string ending = "an application slow to answer may answer a later inspection.";
    EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
    EXPECT_EQ(Policy::accessibilityEvidenceError(Fixture::empty(std::nullopt), f.windowTarget, f.capture, f.request),
              missing);

    EXPECT_EQ(Policy::accessibilityEvidenceError(Fixture::empty(truncation(false, true, false)), f.windowTarget,
                                                 f.capture, f.request),
              TovikError::timeout(
                  "Warning: AX tree truncated at time deadline. Inspect the window again: an application slow to "
                  "answer may answer within the limit then."));

    WindowContext budgeted;
    budgeted.traversalBudget = AXTraversalBudget{12, 300, 250};
    const auto count = Policy::accessibilityEvidenceError(Fixture::empty(truncation(true, false, false), {}, budgeted),
                                                          f.windowTarget, f.capture, f.request);
    ASSERT_TRUE(count && count->is<TovikError::OperationError>());
    EXPECT_NE(count->localizedDescription().find("element count 300"), std::string::npos) << count->localizedDescription();

    const auto both = Policy::accessibilityEvidenceError(Fixture::empty(truncation(false, true, true)), f.windowTarget,
                                                         f.capture, f.request);
    EXPECT_EQ(both, TovikError::timeout(truncation(false, true, true).remediationMessage(std::nullopt, false)));

    const auto fallback = Policy::accessibilityEvidenceError(
        Fixture::empty(truncation(false, false, true), {"ax_application_scoped_fallback_observation_only"}),
        f.windowTarget, f.capture, f.request);
    EXPECT_EQ(fallback, TovikError::accessibilityIncomplete(truncation(false, false, true).remediationMessage(std::nullopt, true)));

    auto oneElement = Fixture::empty(truncation(true, true, true));
    oneElement.elements.buttons.push_back(DetectedElement{});
    EXPECT_EQ(Policy::accessibilityEvidenceError(oneElement, f.windowTarget, f.capture, f.request), std::nullopt);
}

TEST(DesktopObservationEvidencePolicy, NoWindowOrNoDetectionNeedsNoElements) {
    Fixture f;
    const ResolvedObservationTarget screen(ResolvedObservationKind::screen(std::nullopt));
    EXPECT_EQ(Policy::accessibilityEvidenceError(Fixture::empty(std::nullopt), screen, f.capture, f.request), std::nullopt);
    f.request.detection.mode = DetectionMode::none;
    EXPECT_EQ(Policy::accessibilityEvidenceError(Fixture::empty(std::nullopt), f.windowTarget, f.capture, f.request),
              std::nullopt);
    f.request.detection.requiresFreshAccessibilityTree = true;
    EXPECT_EQ(Policy::accessibilityEvidenceError(Fixture::empty(std::nullopt), f.windowTarget, f.capture, f.request),
              TovikError::accessibilityIncomplete(kFreshText));
    EXPECT_THROW(Policy::requireUsableAccessibilityEvidence(std::nullopt, f.windowTarget, f.capture, f.request),
                 TovikError);
}

} // namespace
} // namespace tovik::automation
