/*
 * Converts a target window to and from a JSON object, encode and decode sharing the same three key
 * names so that a written record can be read back.
 */
#include "TovikFoundation/SharedVocabulary/VisualizerTargetWindow.hpp"

namespace tovik {

void VisualizerTargetWindow::encode(platform::json::Encoder& encoder) const {
    platform::json::ObjectWriter object = encoder.object();
    object.encode("processIdentifier", processIdentifier);
    object.encode("windowID", windowID);
    object.encode("frame", frame);
}

VisualizerTargetWindow VisualizerTargetWindow::decode(const platform::json::Decoder& decoder) {
    const platform::json::ObjectReader object = decoder.object();
    std::int32_t processIdentifier = object.decode<std::int32_t>("processIdentifier");
    std::uint32_t windowID = object.decode<std::uint32_t>("windowID");
    platform::Rect frame = object.decode<platform::Rect>("frame");
    // Initialised by position, so the arguments must keep the order of the field declarations.
    return VisualizerTargetWindow{processIdentifier, windowID, frame};
}

} // namespace tovik
