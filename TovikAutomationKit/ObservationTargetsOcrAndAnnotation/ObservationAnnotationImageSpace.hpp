#pragma once

namespace tovik::automation {

// Annotation draws and samples in the image's points with the origin at the bottom left (y grows
// upwards), while rasters keep their rows from the top. A span starting at `y` and `height` high
// in an image `imageHeight` high has its top edge this far below the raster's top; the row of a
// single point at `y` is the span one point high.
constexpr double annotationRasterTop(double imageHeight, double y, double height) {
    return imageHeight - y - height;
}

} // namespace tovik::automation
