#include "TovikAutomationKit/WatchCapture/CaptureVideoArtifactCustody.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void CaptureVideoArtifactCustody::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("path", path);
    object.encode("byteCount", byteCount);
    object.encode("sha256", sha256);
    object.encode("device", device);
    object.encode("inode", inode);
}

CaptureVideoArtifactCustody CaptureVideoArtifactCustody::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    CaptureVideoArtifactCustody custody;
    custody.path = object.decode<std::string>("path");
    custody.byteCount = object.decode<std::int64_t>("byteCount");
    custody.sha256 = object.decode<std::string>("sha256");
    custody.device = object.decode<std::uint64_t>("device");
    custody.inode = object.decode<std::uint64_t>("inode");
    return custody;
}

} // namespace tovik::automation
