/*
 * Finds a font with fontconfig, loads it with FreeType and turns strings into widths and
 * anti-aliased coverage bitmaps. The loader notes the style the pattern names, lets fontconfig
 * pick its nearest font, rejects that font unless family and style agree, and hands the opened
 * FreeType handles to a face object that owns them from then on. Measuring and rasterizing walk
 * the same decoded scalars with the same unhinted advances, so glyphs land where the measured
 * width expects them. Both change the face's current size and glyph slot, so each holds the face's
 * mutex for its whole run.
 */
#include "Platform/Fonts/FontconfigFace.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Core/Text/Utf8Scalars.hpp"

namespace platform::fonts {

namespace {

// 26.6 fixed point, FreeType's unit for outlines and advances.
constexpr long kUnit = 64;

// The tests compare this wording literally, so a change here has to be made there too.
graphics::TextFaceUnavailableError missingFont(const std::string& pattern, const std::string& package,
                                               const std::string& detail) {
    return graphics::TextFaceUnavailableError("No font matches \"" + pattern + "\" (" + detail +
                                              "); install the " + package + " package");
}

// Steps by the decoded length, not by one byte, so a multi-byte character yields one scalar. The
// tests expect an invalid byte to count as the replacement character: "a\xFF" gives two scalars.
std::vector<char32_t> scalarsOf(std::string_view text) {
    std::vector<char32_t> scalars;
    for (std::size_t index = 0; index < text.size();) {
        const auto decoded = text::detail::decodeScalar(text, index);
        scalars.push_back(decoded.scalar);
        index += decoded.length;
    }
    return scalars;
}

} // namespace

// Owns both handles, which is why it cannot be copied: a second owner would release them twice.
// Each face has a FreeType library of its own, so the per-face mutex is enough and faces never
// wait for each other.
class FreeTypeFace final : public graphics::TextFace {
public:
    FreeTypeFace(FT_Library library, FT_Face face, std::string path)
        : library_(library), face_(face), path_(std::move(path)) {}
    ~FreeTypeFace() override {
        // The face goes first, because closing the library also destroys the faces still open in
        // it.
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;

    const std::string& path() const { return path_; }

    // Adds up advances in 1/64 pixel and divides once at the end: advances of 320 and 352 make
    // 672, or 10.5 pixels. No kerning is applied. An empty string has width 0 but still the full
    // line height, while an unusable size gives default metrics.
    graphics::TextMetrics measure(std::string_view text, double size) const override {
        const std::lock_guard lock(mutex_);
        if (!setSize(size))
            return {};
        long pen = 0;
        for (const char32_t scalar : scalarsOf(text)) {
            if (FT_Load_Char(face_, scalar, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
                pen += face_->glyph->advance.x;
        }
        return {static_cast<double>(pen) / kUnit, lineHeightLocked(), ascentLocked()};
    }

    // Works in two passes: each glyph is first rendered into a bitmap of its own, then all are
    // merged into one bitmap just large enough for the ink. Positions count from the top left
    // corner of the line box. Text without ink, such as spaces, gives an empty result.
    graphics::TextCoverage rasterize(std::string_view text, double size) const override {
        const std::lock_guard lock(mutex_);
        graphics::TextCoverage result;
        if (!setSize(size))
            return result;
        struct Placed {
            std::int64_t left, top, width, height;
            std::vector<std::uint8_t> pixels;
        };
        std::vector<Placed> glyphs;
        // The baseline's distance below the top of the line, back in 1/64 pixel.
        const long baseline = std::lround(ascentLocked() * kUnit);
        long pen = 0;
        for (const char32_t scalar : scalarsOf(text)) {
            if (FT_Load_Char(face_, scalar, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
                continue;
            FT_GlyphSlot slot = face_->glyph;
            const long advance = slot->advance.x;
            // With the baseline at 464 (7.25 pixels), the bitmap is placed against row 8 and the
            // outline is moved up by 48/64 to make up the difference. A pen at 100 likewise splits
            // into 1 whole pixel and 36/64. The shift must come before rendering, since a finished
            // bitmap can only move by whole pixels.
            if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
                // The pen's fraction of a pixel moves the outline, the whole pixels the bitmap.
                FT_Outline_Translate(&slot->outline, pen % kUnit, (kUnit - baseline % kUnit) % kUnit);
                if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0 && slot->bitmap.width > 0 &&
                    slot->bitmap.rows > 0) {
                    const FT_Bitmap& bitmap = slot->bitmap;
                    Placed placed{pen / kUnit + slot->bitmap_left,
                                  (baseline + kUnit - 1) / kUnit - slot->bitmap_top,
                                  static_cast<std::int64_t>(bitmap.width),
                                  static_cast<std::int64_t>(bitmap.rows),
                                  {}};
                    // The pixels are copied because the next load reuses the glyph slot. Copying
                    // row by row drops the padding when the bitmap's pitch is larger than its
                    // width.
                    placed.pixels.resize(static_cast<std::size_t>(placed.width * placed.height));
                    for (std::int64_t row = 0; row < placed.height; ++row)
                        std::copy_n(bitmap.buffer + row * bitmap.pitch, placed.width,
                                    placed.pixels.begin() + row * placed.width);
                    glyphs.push_back(std::move(placed));
                }
            }
            // Runs for glyphs without ink too, so a space still moves the pen.
            pen += advance;
        }
        if (glyphs.empty())
            return result;
        // Starts from the first glyph rather than from 0, so the box holds ink only: text whose
        // ink begins at column 2 gets left 2. Left may also be negative when a glyph reaches back
        // past the pen.
        std::int64_t minX = glyphs.front().left, minY = glyphs.front().top;
        std::int64_t maxX = minX, maxY = minY;
        for (const Placed& glyph : glyphs) {
            minX = std::min(minX, glyph.left);
            minY = std::min(minY, glyph.top);
            maxX = std::max(maxX, glyph.left + glyph.width);
            maxY = std::max(maxY, glyph.top + glyph.height);
        }
        result.left = minX;
        result.top = minY;
        result.width = maxX - minX;
        result.height = maxY - minY;
        result.coverage.assign(static_cast<std::size_t>(result.width * result.height), 0);
        for (const Placed& glyph : glyphs) {
            for (std::int64_t row = 0; row < glyph.height; ++row) {
                for (std::int64_t column = 0; column < glyph.width; ++column) {
                    auto& target = result.coverage[static_cast<std::size_t>(
                        (glyph.top - minY + row) * result.width + glyph.left - minX + column)];
                    // Neighbouring boxes may overlap. Keeping the larger value means the empty
                    // corner of one glyph does not erase another, and 200 over 100 stays 200 where
                    // a sum would overflow the byte.
                    target =
                        std::max(target, glyph.pixels[static_cast<std::size_t>(row * glyph.width + column)]);
                }
            }
        }
        return result;
    }

private:
    // The caller must hold the mutex, as the size is state of the shared face. The negated
    // comparison also turns away NaN. At 72 dpi a point is a pixel, so size 8 is passed as 512.
    bool setSize(double size) const {
        if (!(size > 0) || !std::isfinite(size) || size > 4096)
            return false;
        return FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(std::lround(size * kUnit)), 72, 72) == 0;
    }
    double ascentLocked() const { return static_cast<double>(face_->size->metrics.ascender) / kUnit; }
    // The descender is negative below the baseline, so subtracting it adds: 512 and -128 make 640,
    // a line of 10 pixels.
    double lineHeightLocked() const {
        return static_cast<double>(face_->size->metrics.ascender - face_->size->metrics.descender) / kUnit;
    }

    FT_Library library_;
    FT_Face face_;
    std::string path_;
    // A FreeType face holds one size and one glyph slot at a time.
    mutable std::mutex mutex_;
};

std::shared_ptr<const graphics::TextFace> loadFace(const std::string& pattern, const std::string& family,
                                                   const std::string& package) {
    // Loads a fresh configuration on each call instead of using the process's current one, so a
    // changed FONTCONFIG_FILE takes effect. It belongs to this call and has to be destroyed.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr)
        throw missingFont(pattern, package, "fontconfig could not be set up");
    const ScopeExit releaseConfig([&] { FcConfigDestroy(config); });
    FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
    if (wanted == nullptr)
        throw missingFont(pattern, package, "the pattern does not parse");
    const ScopeExit releaseWanted([&] { FcPatternDestroy(wanted); });
    // The style the pattern names, read before fontconfig fills in its defaults.
    const auto asked = [&](const char* object) -> std::optional<int> {
        int value = 0;
        if (FcPatternGetInteger(wanted, object, 0, &value) != FcResultMatch)
            return std::nullopt;
        return value;
    };
    // "DejaVu Sans:bold" sets a weight but no slant. A property left unset here is not checked
    // against the match later.
    const std::optional<int> weight = asked(FC_WEIGHT);
    const std::optional<int> slant = asked(FC_SLANT);
    // Matching expects both substitutions to have been made, the configuration's rules before the
    // defaults.
    FcConfigSubstitute(config, wanted, FcMatchPattern);
    FcDefaultSubstitute(wanted);
    FcResult outcome = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, wanted, &outcome);
    if (match == nullptr)
        throw missingFont(pattern, package, "fontconfig knows no font");
    const ScopeExit releaseMatch([&] { FcPatternDestroy(match); });
    FcChar8* matchedFamily = nullptr;
    // These strings belong to the match pattern and are valid only until it is destroyed, hence
    // the copy into path below.
    FcChar8* file = nullptr;
    // Stays 0, the first face in the file, when the match names no index. Font collections hold
    // several faces.
    int index = 0;
    if (FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) != FcResultMatch ||
        family != reinterpret_cast<const char*>(matchedFamily))
        throw missingFont(pattern, package,
                          matchedFamily == nullptr
                              ? std::string("the nearest font has no family")
                              : "the nearest font is " +
                                    std::string(reinterpret_cast<const char*>(matchedFamily)));
    // Without the style asked for, fontconfig offers the family's nearest one (Book for a bold
    // that is not installed), which would draw labels in another weight than they are measured
    // and read in.
    const auto matches = [&](const char* object, const std::optional<int>& value) {
        int matched = 0;
        // Equality is exact, so a semibold offered for a bold is refused.
        return !value ||
               (FcPatternGetInteger(match, object, 0, &matched) == FcResultMatch && matched == *value);
    };
    if (!matches(FC_WEIGHT, weight) || !matches(FC_SLANT, slant)) {
        FcChar8* style = nullptr;
        throw missingFont(pattern, package,
                          "the nearest font is " + family + " " +
                              (FcPatternGetString(match, FC_STYLE, 0, &style) == FcResultMatch
                                   ? std::string(reinterpret_cast<const char*>(style))
                                   : std::string("of another style")));
    }
    if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch)
        throw missingFont(pattern, package, "the match names no file");
    (void)FcPatternGetInteger(match, FC_INDEX, 0, &index);
    const std::string path = reinterpret_cast<const char*>(file);

    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        throw missingFont(pattern, package, "FreeType could not be set up");
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), index, &face) != 0) {
        // No face was created, so the library is all there is to release. After a successful load,
        // FreeTypeFace releases both.
        FT_Done_FreeType(library);
        throw missingFont(pattern, package, path + " does not load");
    }
    return std::make_shared<const FreeTypeFace>(library, face, path);
}

// Gives an empty string for any TextFace that is not a FreeTypeFace.
std::string faceFilePath(const graphics::TextFace& face) {
    const auto* loaded = dynamic_cast<const FreeTypeFace*>(&face);
    return loaded == nullptr ? std::string() : loaded->path();
}

std::shared_ptr<const graphics::TextFace> dejaVuSansBold() {
    // The error is caught and stored as a value because a static whose initializer throws would be
    // initialized again on the next call, repeating the lookup. Concurrent first callers wait for
    // the one running it.
    static const auto lookup =
        []() -> std::pair<std::shared_ptr<const graphics::TextFace>, std::exception_ptr> {
        try {
            return {loadFace("DejaVu Sans:bold", "DejaVu Sans", "fonts-dejavu-core"), nullptr};
        } catch (...) {
            return {nullptr, std::current_exception()};
        }
    }();
    if (lookup.second)
        std::rethrow_exception(lookup.second);
    return lookup.first;
}

// Hands over the function, not its result, so a missing font is reported to whoever asks for the
// face.
void installFontconfigTextFaces() {
    graphics::installTextFaceLookup(dejaVuSansBold);
}

} // namespace platform::fonts
