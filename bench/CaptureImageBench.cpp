// What a window capture costs the host beyond asking for it: the shrink of the demo window's
// raster from its backing scale to its size in points, and the PNG encoding of the result.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "Platform/Fonts/FontconfigFace.hpp"
#include "Platform/Graphics/BitmapContext.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"

namespace {

using namespace platform;

// The demo scene's Notes window, as every inspect of the request benchmarks captures it.
constexpr std::uint32_t kNotesWindow = 101;

// The raster at the backing scale, drawn once for the whole run, with its text drawn in the face
// the host draws it in.
std::shared_ptr<const graphics::Image> notesRaster() {
    static const std::shared_ptr<const graphics::Image> raster = [] {
        fonts::installFontconfigTextFaces();
        sim::Desktop desktop;
        (void)sim::Scene::load(ZEF_DEMO_SCENE).apply(desktop);
        return desktop.windowRaster(kNotesWindow);
    }();
    return raster;
}

// Drawn as the capture draws it: high-quality interpolation into a context of the raster's layout.
std::shared_ptr<const graphics::Image> shrunkToHalf(const graphics::Image& raster) {
    auto context = graphics::BitmapContext::make(raster.width() / 2, raster.height() / 2, 8, 0,
                                                 graphics::ColorSpace::deviceRGB,
                                                 static_cast<std::uint32_t>(rawValue(raster.alphaInfo())));
    if (!context)
        return nullptr;
    context->setInterpolationQuality(graphics::InterpolationQuality::high);
    context->draw(raster, Rect(0, 0, static_cast<double>(context->width()), static_cast<double>(context->height())));
    return context->makeImage();
}

void captureShrinkToPoints(benchmark::State& state) {
    const auto raster = notesRaster();
    if (!raster || raster->width() < 2 || raster->height() < 2) {
        state.SkipWithError("the demo scene has no Notes window to draw");
        return;
    }
    for (auto _ : state) {
        auto shrunk = shrunkToHalf(*raster);
        benchmark::DoNotOptimize(shrunk);
    }
    state.counters["pixels"] = static_cast<double>(raster->width() / 2 * (raster->height() / 2));
}
BENCHMARK(captureShrinkToPoints)->Unit(benchmark::kMillisecond);

void windowCapturePNG(benchmark::State& state) {
    const auto raster = notesRaster();
    const auto image = raster ? shrunkToHalf(*raster) : nullptr;
    if (!image) {
        state.SkipWithError("the demo scene has no Notes window to draw");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        const Bytes encoded = graphics::encodePNG(*image);
        bytes = encoded.size();
        benchmark::DoNotOptimize(encoded.data());
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(windowCapturePNG)->Unit(benchmark::kMillisecond);

} // namespace
