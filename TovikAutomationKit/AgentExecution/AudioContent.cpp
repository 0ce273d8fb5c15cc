#include "TovikAutomationKit/AgentExecution/AudioContent.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void AudioContent::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("data", data);
    object.encodeIfPresent("duration", duration);
    object.encodeIfPresent("transcript", transcript);
    object.encodeIfPresent("format", format);
}

AudioContent AudioContent::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    return AudioContent{
        object.decodeIfPresent<platform::Bytes>("data"), object.decodeIfPresent<double>("duration"),
        object.decodeIfPresent<std::string>("transcript"), object.decodeIfPresent<std::string>("format")};
}

} // namespace tovik::automation
