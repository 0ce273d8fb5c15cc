#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Graphics/Image.hpp"

namespace platform::graphics {

// Encodes images into a growable byte buffer as one type: "public.png", or "public.jpeg" at a
// lossy compression quality from 0 to 1 (0.9 when none is given).
class ImageDestination {
public:
    // A destination for `count` images of `type`; nothing for another type or a count other
    // than 1 (both formats hold one image).
    [[nodiscard]] static std::optional<ImageDestination> make(std::string_view type, std::int64_t count);

    void addImage(std::shared_ptr<const Image> image, std::optional<double> lossyCompressionQuality = std::nullopt);
    // The encoded bytes; nothing when not exactly the announced images were added, the
    // destination was finalised before, or the encoder refused.
    std::optional<Bytes> finalize();

private:
    ImageDestination(std::string type, std::int64_t count) : type_(std::move(type)), count_(count) {}
    std::string type_;
    std::int64_t count_;
    std::shared_ptr<const Image> image_;
    std::optional<double> quality_;
    std::int64_t added_ = 0;
    bool finalized_ = false;
};

} // namespace platform::graphics
