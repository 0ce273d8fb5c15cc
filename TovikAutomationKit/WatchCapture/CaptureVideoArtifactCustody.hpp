#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// The identity of a published video file: where it is, its bytes' digest and the file it is.
// The device number is the full 64-bit one, so two file systems never compare equal.
struct CaptureVideoArtifactCustody {
    std::string path;
    std::int64_t byteCount = 0;
    std::string sha256;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    friend bool operator==(const CaptureVideoArtifactCustody&, const CaptureVideoArtifactCustody&) = default;

    static constexpr std::string_view typeName = "CaptureVideoArtifactCustody";
    void encode(platform::json::Encoder& encoder) const;
    static CaptureVideoArtifactCustody decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
