#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ResolvedObservationTarget.hpp"

#include <tuple>
#include <utility>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

ResolvedObservationTarget::ResolvedObservationTarget(
    ResolvedObservationKind kind, std::optional<ApplicationIdentity> app, std::optional<WindowIdentity> window,
    std::optional<platform::Rect> bounds, std::optional<WindowContext> detectionContext,
    std::optional<double> captureScaleHint, std::optional<std::vector<SelectorResolutionProof>> selectorResolutionProofs,
    std::optional<DesktopObservationMutationTargetIdentity> mutationTargetIdentity)
    : kind_(std::move(kind)), app_(std::move(app)), window_(std::move(window)), bounds_(bounds),
      detectionContext_(std::move(detectionContext)), captureScaleHint_(captureScaleHint),
      selectorResolutionProofs_(std::move(selectorResolutionProofs)),
      mutationTargetIdentity_(std::move(mutationTargetIdentity)) {
    if (selectorResolutionProofs_ || !app_ || !app_->selectorResolutionProofs) return;
    const std::optional<WindowMutationIdentity> selected =
        detectionContext_ ? detectionContext_->windowMutationIdentity : std::nullopt;
    std::vector<SelectorResolutionProof> inherited;
    inherited.reserve(app_->selectorResolutionProofs->size());
    for (const auto& proof : *app_->selectorResolutionProofs) inherited.push_back(proof.selecting(selected));
    selectorResolutionProofs_ = std::move(inherited);
}

namespace {

// The context fields that name the target; a missing context reads as absent for each.
auto identifyingFields(const std::optional<WindowContext>& context) {
    const WindowContext none;
    const WindowContext& c = context ? *context : none;
    return std::make_tuple(c.applicationName, c.applicationBundleId, c.applicationProcessId, c.windowTitle, c.windowID,
                           c.windowBounds, c.windowMutationIdentity, c.shouldFocusWebContent);
}

} // namespace

bool operator==(const ResolvedObservationTarget& a, const ResolvedObservationTarget& b) {
    return a.kind_ == b.kind_ && a.app_ == b.app_ && a.window_ == b.window_ && a.bounds_ == b.bounds_ &&
           a.captureScaleHint_ == b.captureScaleHint_ && a.selectorResolutionProofs_ == b.selectorResolutionProofs_ &&
           a.mutationTargetIdentity_ == b.mutationTargetIdentity_ &&
           identifyingFields(a.detectionContext_) == identifyingFields(b.detectionContext_);
}

void ResolvedObservationTarget::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("kind", kind_);
    object.encodeIfPresent("app", app_);
    object.encodeIfPresent("window", window_);
    object.encodeIfPresent("bounds", bounds_);
    object.encodeIfPresent("detectionContext", detectionContext_);
    object.encodeIfPresent("captureScaleHint", captureScaleHint_);
    object.encodeIfPresent("selectorResolutionProofs", selectorResolutionProofs_);
    object.encodeIfPresent("mutationTargetIdentity", mutationTargetIdentity_);
}

ResolvedObservationTarget::ResolvedObservationTarget(AsDecoded, ResolvedObservationKind kind) : kind_(std::move(kind)) {}

ResolvedObservationTarget ResolvedObservationTarget::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    // What was sent stands as written: an absent proof list is not filled in from the app's.
    ResolvedObservationTarget target(AsDecoded{}, object.decode<ResolvedObservationKind>("kind"));
    target.app_ = object.decodeIfPresent<ApplicationIdentity>("app");
    target.window_ = object.decodeIfPresent<WindowIdentity>("window");
    target.bounds_ = object.decodeIfPresent<platform::Rect>("bounds");
    target.detectionContext_ = object.decodeIfPresent<WindowContext>("detectionContext");
    target.captureScaleHint_ = object.decodeIfPresent<double>("captureScaleHint");
    target.selectorResolutionProofs_ =
        object.decodeIfPresent<std::vector<SelectorResolutionProof>>("selectorResolutionProofs");
    target.mutationTargetIdentity_ =
        object.decodeIfPresent<DesktopObservationMutationTargetIdentity>("mutationTargetIdentity");
    return target;
}

} // namespace tovik::automation
