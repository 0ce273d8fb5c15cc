/*
 * Builds, copies and codes the description of one capture. Two constructors divide the work: the
 * private one stores its arguments as they are, and the public one delegates to it and then fills
 * in missing selector proofs. Which of them a copy goes through decides what happens to the
 * proofs: new diagnostics or a new pixel size use the public one, while a crop and decoding use
 * the private one. The object has no setters, so each change yields a new value and leaves the old
 * one untouched.
 */
#include "TovikAutomationKit/AutomationVocabulary/CaptureMetadata.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

namespace {

// Gives the result one proof for each proof of the application, in the same order, each narrowed
// to the captured window. An application whose list is empty yields an empty list, which is not
// the same as an absent one.
std::optional<std::vector<SelectorResolutionProof>>
derivedProofs(const std::optional<ServiceApplicationInfo>& applicationInfo,
              const std::optional<ServiceWindowInfo>& windowInfo) {
    if (!applicationInfo || !applicationInfo->selectorResolutionProofs)
        return std::nullopt;
    // Without a window, or with one that has no identity, the proofs are still produced, with no
    // window passed as the choice.
    const std::optional<WindowMutationIdentity> windowIdentity =
        windowInfo ? windowInfo->mutationIdentity : std::nullopt;
    std::vector<SelectorResolutionProof> proofs;
    proofs.reserve(applicationInfo->selectorResolutionProofs->size());
    for (const SelectorResolutionProof& proof : *applicationInfo->selectorResolutionProofs) {
        proofs.push_back(proof.selecting(windowIdentity));
    }
    return proofs;
}

} // namespace

CaptureMetadata::CaptureMetadata(platform::Size size, CaptureMode mode,
                                 std::optional<std::int64_t> videoTimestampMs,
                                 std::optional<ServiceApplicationInfo> applicationInfo,
                                 std::optional<ServiceWindowInfo> windowInfo,
                                 std::optional<DisplayInfo> displayInfo, platform::Date timestamp,
                                 std::optional<CaptureDiagnostics> diagnostics,
                                 std::optional<CaptureViewport> viewport,
                                 std::optional<std::vector<SelectorResolutionProof>> selectorResolutionProofs)
    : CaptureMetadata(Decoded{}, size, mode, videoTimestampMs, std::move(applicationInfo),
                      std::move(windowInfo), std::move(displayInfo), timestamp, std::move(diagnostics),
                      std::move(viewport), std::move(selectorResolutionProofs)) {
    // Reads the members, since the parameters of the same names were moved from by the delegation
    // above. An explicit empty list counts as given and is not replaced.
    if (!selectorResolutionProofs_)
        selectorResolutionProofs_ = derivedProofs(applicationInfo_, windowInfo_);
}

// The tag selects this constructor over the public one. Absent proofs stay absent here, so
// decoding does not add a list that the input lacked.
CaptureMetadata::CaptureMetadata(Decoded, platform::Size size, CaptureMode mode,
                                 std::optional<std::int64_t> videoTimestampMs,
                                 std::optional<ServiceApplicationInfo> applicationInfo,
                                 std::optional<ServiceWindowInfo> windowInfo,
                                 std::optional<DisplayInfo> displayInfo, platform::Date timestamp,
                                 std::optional<CaptureDiagnostics> diagnostics,
                                 std::optional<CaptureViewport> viewport,
                                 std::optional<std::vector<SelectorResolutionProof>> selectorResolutionProofs)
    : size_(size), mode_(mode), videoTimestampMs_(videoTimestampMs),
      applicationInfo_(std::move(applicationInfo)), windowInfo_(std::move(windowInfo)),
      displayInfo_(std::move(displayInfo)), timestamp_(timestamp), diagnostics_(std::move(diagnostics)),
      viewport_(std::move(viewport)), selectorResolutionProofs_(std::move(selectorResolutionProofs)) {}

// Replaces the diagnostics as a whole, so passing nothing removes them. No proofs are handed on,
// which makes the public constructor derive them.
CaptureMetadata CaptureMetadata::withDiagnostics(std::optional<CaptureDiagnostics> diagnostics) const {
    return CaptureMetadata(size_, mode_, videoTimestampMs_, applicationInfo_, windowInfo_, displayInfo_,
                           timestamp_, std::move(diagnostics), viewport_);
}

CaptureMetadata CaptureMetadata::withDeliveredPixelSize(platform::Size pixelSize) const {
    std::optional<platform::Rect> reference;
    // The viewport comes first because after a crop the window's bounds describe more than the
    // image shows. A 400 point crop of an 800 point window delivered 800 pixels wide has scale 2;
    // measured against the window it would come out as 1.
    if (viewport_) {
        reference = viewport_->logicalBounds;
    } else if (windowInfo_) {
        reference = windowInfo_->bounds;
    } else if (displayInfo_) {
        reference = displayInfo_->bounds;
    }
    std::optional<CaptureDiagnostics> diagnostics = diagnostics_;
    if (diagnostics) {
        // The guards on the widths prevent a division by zero. A chosen reference of zero width
        // leads to the ratio below, not to the next rectangle in line.
        if (reference && reference->width() > 0) {
            diagnostics->outputScale = pixelSize.width / reference->width();
        } else if (diagnostics->finalPixelSize.width > 0) {
            // Scales by the change in width: an old scale of 2 at 1600 pixels, now delivered at
            // 800, gives 2 * 800 / 1600 = 1. If the old width is zero too, the scale stays as it
            // was.
            diagnostics->outputScale =
                diagnostics->outputScale * pixelSize.width / diagnostics->finalPixelSize.width;
        }
        // Set only after the scale, whose fallback divides by the previous width; set earlier,
        // that ratio would always be 1.
        diagnostics->finalPixelSize = pixelSize;
    }
    return CaptureMetadata(pixelSize, mode_, videoTimestampMs_, applicationInfo_, windowInfo_, displayInfo_,
                           timestamp_, std::move(diagnostics), viewport_);
}

CaptureMetadata CaptureMetadata::withViewport(CaptureViewport viewport,
                                              platform::Size deliveredPixelSize) const {
    // The scale needs no change, as cutting away pixels does not alter how many there are to a
    // point. Absent diagnostics are not created.
    std::optional<CaptureDiagnostics> diagnostics = diagnostics_;
    if (diagnostics)
        diagnostics->finalPixelSize = deliveredPixelSize;
    // The crop shows part of the very window the selectors chose: the proofs stay as they are
    // (absent ones too), since deriving them again from the application would drop the window's.
    return CaptureMetadata(Decoded{}, deliveredPixelSize, mode_, videoTimestampMs_, applicationInfo_,
                           windowInfo_, displayInfo_, timestamp_, std::move(diagnostics), std::move(viewport),
                           selectorResolutionProofs_);
}

// The keys must match those in decode; size, mode and timestamp are written unconditionally, the
// rest only when present.
void CaptureMetadata::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("size", size_);
    object.encode("mode", mode_);
    object.encodeIfPresent("videoTimestampMs", videoTimestampMs_);
    object.encodeIfPresent("applicationInfo", applicationInfo_);
    object.encodeIfPresent("windowInfo", windowInfo_);
    object.encodeIfPresent("displayInfo", displayInfo_);
    object.encode("timestamp", timestamp_);
    object.encodeIfPresent("diagnostics", diagnostics_);
    object.encodeIfPresent("viewport", viewport_);
    object.encodeIfPresent("selectorResolutionProofs", selectorResolutionProofs_);
}

// Uses the tagged constructor so that the proofs come back exactly as they were written, and a
// missing list is not derived from the application.
CaptureMetadata CaptureMetadata::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return CaptureMetadata(
        Decoded{}, object.decode<platform::Size>("size"), object.decode<CaptureMode>("mode"),
        object.decodeIfPresent<std::int64_t>("videoTimestampMs"),
        object.decodeIfPresent<ServiceApplicationInfo>("applicationInfo"),
        object.decodeIfPresent<ServiceWindowInfo>("windowInfo"),
        object.decodeIfPresent<DisplayInfo>("displayInfo"), object.decode<platform::Date>("timestamp"),
        object.decodeIfPresent<CaptureDiagnostics>("diagnostics"),
        object.decodeIfPresent<CaptureViewport>("viewport"),
        object.decodeIfPresent<std::vector<SelectorResolutionProof>>("selectorResolutionProofs"));
}

} // namespace tovik::automation
