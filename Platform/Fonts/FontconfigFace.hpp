#pragma once

#include <memory>
#include <string>

#include "Platform/Graphics/TextFace.hpp"

namespace platform::fonts {

// A face that FreeType renders, found by fontconfig. Glyphs are laid out unhinted at one pixel per
// point, side by side at their advances, and rendered anti-aliased at their fractional pen
// positions, so the same string at the same size always gives the same pixels.
class FreeTypeFace;

// The face fontconfig matches for `pattern` (such as "DejaVu Sans:bold"), loaded. Fontconfig
// always offers its nearest face; one of another family than `family`, or of another weight or
// slant than the pattern names, counts as no match, so a missing font is reported instead of
// drawn in whatever is there. Throws
// graphics::TextFaceUnavailableError naming `package`, the distribution package that supplies the
// font, when nothing matches or the file cannot be loaded.
std::shared_ptr<const graphics::TextFace> loadFace(const std::string& pattern, const std::string& family,
                                                   const std::string& package);

// The file a face loaded by `loadFace` was read from.
std::string faceFilePath(const graphics::TextFace& face);

// DejaVu Sans Bold (package fonts-dejavu-core), looked up on the first call and kept for the
// process, as is a failed lookup's error.
std::shared_ptr<const graphics::TextFace> dejaVuSansBold();

// Makes dejaVuSansBold the process's bold sans-serif face.
void installFontconfigTextFaces();

} // namespace platform::fonts
