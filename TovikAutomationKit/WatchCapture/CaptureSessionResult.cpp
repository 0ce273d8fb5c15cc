/*
 * Moves a whole session result to and from one JSON object, leaving each nested record to its own
 * coding. The two methods must stay in step on keys and on which of them are optional, because a
 * written result is expected to read back equal. `decode` gathers the members first and builds the
 * result only once all of them have been read.
 */
#include "TovikAutomationKit/WatchCapture/CaptureSessionResult.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void CaptureSessionResult::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("source", source);
    // These three are the only optional members; for a live result without video output their keys
    // are missing, not null.
    object.encodeIfPresent("videoIn", videoIn);
    object.encodeIfPresent("videoOut", videoOut);
    object.encodeIfPresent("videoArtifactCustody", videoArtifactCustody);
    object.encode("frames", frames);
    object.encode("contactSheet", contactSheet);
    object.encode("metadataFile", metadataFile);
    object.encode("stats", stats);
    object.encode("scope", scope);
    object.encode("diffAlgorithm", diffAlgorithm);
    object.encode("diffScale", diffScale);
    object.encode("options", options);
    // Written even when the list is empty, because `decode` requires the key and fails without it.
    object.encode("warnings", warnings);
}

CaptureSessionResult CaptureSessionResult::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    // Read into locals because `source` has no default value, so no half-filled result exists if a
    // later member is refused.
    auto source = object.decode<Source>("source");
    auto videoIn = object.decodeIfPresent<std::string>("videoIn");
    auto videoOut = object.decodeIfPresent<std::string>("videoOut");
    auto custody = object.decodeIfPresent<CaptureVideoArtifactCustody>("videoArtifactCustody");
    auto frames = object.decode<std::vector<CaptureFrameInfo>>("frames");
    auto contactSheet = object.decode<CaptureContactSheet>("contactSheet");
    auto metadataFile = object.decode<std::string>("metadataFile");
    auto stats = object.decode<CaptureStats>("stats");
    auto scope = object.decode<CaptureScope>("scope");
    auto diffAlgorithm = object.decode<std::string>("diffAlgorithm");
    auto diffScale = object.decode<std::string>("diffScale");
    auto options = object.decode<CaptureOptionsSnapshot>("options");
    auto warnings = object.decode<std::vector<CaptureWarning>>("warnings");
    // Positional, in declaration order. Neighbours such as `diffAlgorithm` and `diffScale` share a
    // type, so swapping them would still compile and give a wrong result.
    return CaptureSessionResult{source,
                                std::move(videoIn),
                                std::move(videoOut),
                                std::move(custody),
                                std::move(frames),
                                std::move(contactSheet),
                                std::move(metadataFile),
                                stats,
                                std::move(scope),
                                std::move(diffAlgorithm),
                                std::move(diffScale),
                                std::move(options),
                                std::move(warnings)};
}

} // namespace tovik::automation
