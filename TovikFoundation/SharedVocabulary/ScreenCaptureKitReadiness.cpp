/*
 * Turns a recorded verdict into a yes or no for a capture attempt, supplies the diagnostic for a
 * no, and carries the verdict through JSON. Decoding starts from the default record, so an empty
 * object leaves the state unknown with no observation date, and permitsAttempt then answers false.
 */
#include "TovikFoundation/SharedVocabulary/ScreenCaptureKitReadiness.hpp"

namespace tovik {

bool ScreenCaptureKitReadiness::permitsAttempt() const {
    return state == State::ready && observedAt.has_value() && !failure.has_value();
}

ScreenCaptureKitOwnershipDiagnostic ScreenCaptureKitReadiness::refusal() const {
    if (failure) return *failure;
    return ScreenCaptureKitOwnershipDiagnostic(ScreenCaptureKitOwnershipDiagnostic::Kind::unavailable,
                                               ScreenCaptureKitOwnershipDiagnostic::Stage::admission,
                                               "ScreenCaptureKit preparation readiness is unavailable.");
}

void ScreenCaptureKitReadiness::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("state", state);
    object.encodeIfPresent("observedAt", observedAt);
    object.encodeIfPresent("failure", failure);
}

ScreenCaptureKitReadiness ScreenCaptureKitReadiness::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    ScreenCaptureKitReadiness readiness;
    if (auto raw = object.decodeIfPresent<std::string>("state")) {
        // An unlisted string such as "paused" becomes unknown instead of a decoding error, so a
        // state added by a newer peer makes permitsAttempt refuse rather than losing the whole
        // record.
        readiness.state = platform::fromRawValue<State>(std::string_view(*raw)).value_or(State::unknown);
    }
    readiness.observedAt = object.decodeIfPresent<platform::Date>("observedAt");
    readiness.failure = object.decodeIfPresent<ScreenCaptureKitOwnershipDiagnostic>("failure");
    return readiness;
}

} // namespace tovik
