/*
 * Turns captured frames into PNG files and into one contact sheet that shows a selection of them
 * in a grid. Every file goes out through writePNG, which encodes in memory, writes atomically and
 * returns the digest of those bytes. The contact sheet thins out the frames, reads each one back
 * from disk, draws it only if its digest still matches the recorded one, and then goes through
 * writePNG as well. Failures there are thrown, while annotate and resize report theirs by
 * returning null.
 */
#include "TovikAutomationKit/WatchCapture/WatchCaptureArtifactWriter.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SHA256.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Graphics/BitmapContext.hpp"
#include "Platform/Graphics/ImageDestination.hpp"
#include "Platform/Graphics/ImageSource.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureArtifactIntegrityValidator.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using platform::graphics::BitmapContext;
using platform::graphics::Image;
using platform::graphics::ImageAlphaInfo;

// The platform's system red at the outline's alpha.
constexpr platform::graphics::PixelColor artifactOutlineColour{255, 59, 48, 204};

std::uint32_t premultipliedBitmapInfo() {
    return static_cast<std::uint32_t>(platform::rawValue(ImageAlphaInfo::premultipliedLast));
}

// Straight alpha cannot be drawn into; its premultiplied twin shows the same picture.
ImageAlphaInfo drawableTwin(ImageAlphaInfo info) {
    // The cases are listed without a default, so a compiler can warn when a new alpha kind is
    // added. The return after the switch covers values outside the enumeration.
    switch (info) {
    case ImageAlphaInfo::last:
        return ImageAlphaInfo::premultipliedLast;
    case ImageAlphaInfo::first:
        return ImageAlphaInfo::premultipliedFirst;
    case ImageAlphaInfo::none:
    case ImageAlphaInfo::premultipliedLast:
    case ImageAlphaInfo::premultipliedFirst:
    case ImageAlphaInfo::noneSkipLast:
    case ImageAlphaInfo::noneSkipFirst:
    case ImageAlphaInfo::only:
        return info;
    }
    return info;
}

// Returns null when the bytes are no readable image. Only the first image of the data is used.
std::shared_ptr<const Image> decodedSheetFrame(const platform::Bytes& bytes) {
    const auto source = platform::graphics::ImageSource::make(bytes);
    return source ? source->createImageAtIndex(0) : nullptr;
}

} // namespace

// The digest is taken from the encoded bytes in memory, not from the file read back. A recorded
// digest can therefore show later that the file has changed.
std::string
WatchCaptureArtifactWriter::writePNG(const std::shared_ptr<const Image>& image, const std::string& to,
                                     const std::optional<std::vector<platform::Rect>>& highlight) {
    std::shared_ptr<const Image> written = image;
    // An empty list of boxes counts as no highlight, so the image is written without being
    // redrawn.
    if (highlight && !highlight->empty()) {
        // An outline that cannot be drawn is not an error: the plain image is written in its
        // place.
        if (auto annotated = annotate(*image, *highlight))
            written = std::move(annotated);
    }
    auto destination = platform::graphics::ImageDestination::make("public.png", 1);
    if (!destination)
        throw TovikError::fileIOError("Failed to create PNG encoder for: " + to);
    destination->addImage(written);
    const auto bytes = destination->finalize();
    if (!bytes)
        throw TovikError::fileIOError("Failed to encode PNG for: " + to);
    try {
        platform::fs::writeFileAtomically(to, *bytes);
    } catch (const platform::Error& error) {
        throw TovikError::fileIOError("Failed to write PNG to " + to + ": " + error.localizedDescription());
    }
    return platform::crypto::hexEncode(platform::crypto::SHA256::hash(*bytes));
}

// Draws into a new bitmap with the size, depth and colour space of the source, so the caller's
// image stays as it was. Returns null when no such bitmap can be made.
std::shared_ptr<const Image> WatchCaptureArtifactWriter::annotate(const Image& image,
                                                                  const std::vector<platform::Rect>& boxes) {
    auto context =
        BitmapContext::make(image.width(), image.height(), image.bitsPerComponent(), 0, image.colorSpace(),
                            static_cast<std::uint32_t>(platform::rawValue(drawableTwin(image.alphaInfo()))));
    if (!context)
        return nullptr;
    context->draw(
        image, platform::Rect(0, 0, static_cast<double>(image.width()), static_cast<double>(image.height())));
    // The line is 0.2 percent of the image's width but at least 2 pixels: 3.84 at a width of 1920,
    // and 2 for widths up to 1000.
    const double lineWidth = std::max(static_cast<double>(image.width()) * 0.002, 2.0);
    // The context's origin is at the top left, as the boxes' is, so each outline lies on its area.
    for (const platform::Rect& box : boxes)
        context->stroke(box, lineWidth, artifactOutlineColour);
    return context->makeImage();
}

// Picks frames at even distances, always with the first and the last when two or more are asked
// for, and keeps their order.
std::vector<CaptureFrameInfo>
WatchCaptureArtifactWriter::sampleFrames(const std::vector<CaptureFrameInfo>& frames, std::int64_t maxCount) {
    const auto count = static_cast<std::int64_t>(frames.size());
    // This check comes first, so an empty list has returned before front() is reached below.
    if (maxCount >= count)
        return frames;
    if (maxCount < 1)
        return {};
    // One frame needs its own case, because the step below divides by maxCount - 1.
    if (maxCount == 1)
        return {frames.front()};
    // With 10 frames and a maximum of 4 the step is 3, giving positions 0, 3, 6 and 9. With a
    // maximum of 3 it is 4.5, and 4.5 rounds up to 5, giving 0, 5 and 9.
    const double step = static_cast<double>(count - 1) / static_cast<double>(maxCount - 1);
    // The set keeps positions ascending and would drop a repeated one.
    std::set<std::int64_t> chosen;
    for (std::int64_t i = 0; i < maxCount; ++i) {
        const auto position = static_cast<std::int64_t>(std::round(step * static_cast<double>(i)));
        // The cap keeps a position within the list should floating-point error push it past the
        // end.
        chosen.insert(std::min(count - 1, position));
    }
    std::vector<CaptureFrameInfo> sampled;
    for (const std::int64_t position : chosen)
        sampled.push_back(frames[static_cast<std::size_t>(position)]);
    return sampled;
}

CaptureContactSheet WatchCaptureArtifactWriter::buildContactSheet(const std::vector<CaptureFrameInfo>& frames,
                                                                  const std::string& outputRoot,
                                                                  std::int64_t columns,
                                                                  platform::Size thumbSize) {
    if (frames.empty())
        throw TovikError::captureFailed("Cannot build a contact sheet without valid frames");
    if (columns < 1)
        throw TovikError::captureFailed("Failed to build contact sheet context");
    // The sheet holds at most as many rows as columns. With 4 columns, 100 frames are thinned to
    // 16, while 10 frames are all shown in 3 rows. If the product overflows, there is no cap and
    // all frames are used.
    const auto cells = platform::checkedMultiply(columns, columns);
    const std::vector<CaptureFrameInfo> shown =
        cells && *cells < static_cast<std::int64_t>(frames.size()) ? sampleFrames(frames, *cells) : frames;
    const auto shownCount = static_cast<std::int64_t>(shown.size());
    // The ceiling of the quotient without the sum that a column count near the largest one
    // would overflow.
    const std::int64_t rows = shownCount / columns + (shownCount % columns != 0 ? 1 : 0);

    const auto sheetWidth =
        platform::truncatingInteger<std::int64_t>(static_cast<double>(columns) * thumbSize.width);
    const auto sheetHeight =
        platform::truncatingInteger<std::int64_t>(static_cast<double>(rows) * thumbSize.height);
    std::optional<BitmapContext> context;
    // A size that does not fit the integer type leaves the context empty, so it ends in the same
    // error as a bitmap that cannot be made.
    if (sheetWidth && sheetHeight) {
        context = BitmapContext::make(*sheetWidth, *sheetHeight, 8, 0,
                                      platform::graphics::ColorSpace::deviceRGB, premultipliedBitmapInfo());
    }
    if (!context)
        throw TovikError::captureFailed("Failed to build contact sheet context");
    context->setInterpolationQuality(platform::graphics::InterpolationQuality::high);

    std::vector<std::int64_t> sampledFrameIndexes;
    for (std::int64_t i = 0; i < shownCount; ++i) {
        const CaptureFrameInfo& frame = shown[static_cast<std::size_t>(i)];
        // This is the frame's own index in the capture, not its place on the sheet, so a reader
        // can trace a thumbnail back after sampling.
        sampledFrameIndexes.push_back(frame.index);
        if (!frame.sha256)
            throw TovikError::fileIOError("Contact sheet source frame lacks digest custody: " + frame.file);
        std::shared_ptr<const Image> decoded;
        try {
            const auto retained = CaptureArtifactIntegrityValidator::retainedRegularFile(
                frame.path, CaptureArtifactIntegrityValidator::maximumPNGBytes);
            // The bytes that were hashed are the ones decoded, so a later change to the file
            // cannot reach the sheet. A mismatch leaves the image null and ends in the unreadable
            // error below.
            if (retained.sha256 == *frame.sha256)
                decoded = decodedSheetFrame(retained.bytes);
        } catch (const platform::CancellationError&) {
            // Cancellation has to be caught ahead of the general handler, which would report it as
            // an unreadable frame.
            throw;
        } catch (const platform::Error&) {
            decoded = nullptr;
        }
        if (!decoded)
            throw TovikError::fileIOError("Contact sheet source frame is unreadable: " + frame.file);
        // Cells fill row by row. With 4 columns and thumbnails of 160 by 90, frame 5 lands in
        // column 1 of row 1, at x 160 and y 90.
        const double x = static_cast<double>(i % columns) * thumbSize.width;
        const double y = static_cast<double>(i / columns) * thumbSize.height;
        // The frame is drawn to fill the whole cell, with no allowance for a different aspect
        // ratio.
        context->draw(*decoded, platform::Rect(x, y, thumbSize.width, thumbSize.height));
    }

    const auto sheet = context->makeImage();
    if (!sheet)
        throw TovikError::captureFailed("Failed to finalize contact sheet");
    const std::string path = platform::fs::join(outputRoot, "contact.png");
    const std::string digest = writePNG(sheet, path, std::nullopt);
    return CaptureContactSheet{path,  "contact.png", columns, rows, thumbSize, std::move(sampledFrameIndexes),
                               digest};
}

std::shared_ptr<const Image> WatchCaptureArtifactWriter::resize(const std::shared_ptr<const Image>& image,
                                                                platform::Size to) {
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    if (!(to.width > 0) || !(to.height > 0))
        return nullptr;
    // A tiny target such as 0.3 would round to 0, so each side is raised to at least one pixel.
    // Sides too large for a 64-bit integer give no value and lead to null.
    const auto width = platform::truncatingInteger<std::int64_t>(std::max(1.0, std::round(to.width)));
    const auto height = platform::truncatingInteger<std::int64_t>(std::max(1.0, std::round(to.height)));
    if (!width || !height)
        return nullptr;
    auto context = BitmapContext::make(*width, *height, 8, 0, platform::graphics::ColorSpace::deviceRGB,
                                       premultipliedBitmapInfo());
    if (!context)
        return nullptr;
    context->setInterpolationQuality(platform::graphics::InterpolationQuality::high);
    context->draw(*image, platform::Rect(0, 0, to.width, to.height));
    return context->makeImage();
}

} // namespace tovik::automation
