/*
 * Draws the simulated desktop into images without a real screen. A request for a display, an area
 * or one window first copies what it needs from the model into a snapshot under the model's lock;
 * everything after that works on the copy, so drawing doesn't hold the lock. The snapshot turns
 * windows and their element trees into flat lists of paints in global points. A canvas then maps
 * points to pixels, fills boxes, draws text and gathers a layer of text runs that goes into the
 * image with the pixels. Order is what puts one thing in front of another: paints later in a list
 * cover earlier ones, and menus are kept apart so that they come last.
 */
#include "Platform/Sim/SimRenderer.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Graphics/PixelLayout.hpp"
#include "Platform/Graphics/TextFace.hpp"
#include "Platform/Sim/DesktopModel.hpp"

namespace platform::sim {

namespace {

using graphics::PixelColor;

constexpr double kTitleStripHeight = 28;
// The gap a window's title keeps from the title bar's buttons and edges.
constexpr double kTitleMargin = 6;
// Fills, glyph blending and the finished image all use this one layout; a mismatch between them
// would swap channels.
constexpr graphics::ImageAlphaInfo kLayout = graphics::ImageAlphaInfo::premultipliedFirst;

// A span of x, in global points.
struct Range {
    // The ends may cross when buttons crowd a narrow strip; text() then takes the width as zero
    // and no glyph is drawn.
    double from = 0;
    double to = 0;
};

// One thing to draw, in global points.
struct Paint {
    Rect frame;
    // Drawing stays inside both frame and clip, so an element scrolled out of its scroll area
    // keeps its frame but shows nothing.
    Rect clip;
    // Without a fill only the text is drawn and what lies beneath shows through.
    std::optional<PixelColor> fill;
    std::string text;
    PixelColor textColor = palette::text;
    // A window's title: centred on the frame, kept within this span, clear of the title bar's
    // buttons. Other text starts 4 points in from the frame's left edge.
    std::optional<Range> title = std::nullopt;
};

struct WindowPaints {
    // The window's id, matched against the windows a caller wants left out.
    std::uint32_t id = 0;
    Rect frame;
    // Copied rather than used as a filter, because window() also draws a window that is off screen
    // while drawArea() skips it.
    bool onScreen = false;
    std::vector<Paint> paints;
};

// What a raster needs of the model, copied under its lock.
struct Snapshot {
    // In the order the model reports them; drawArea() puts the menu bar strip on the first.
    std::vector<SimDisplays::Configuration> displays;
    std::vector<WindowPaints> windows; // back to front
    std::vector<Paint> overlay;        // open menus and the menu bar, over every window
};

// Decides the fill in paintOf() and also which title bar elements titleRange() keeps the title
// clear of.
bool isButtonRole(const std::string& role) {
    return role == "AXButton" || role == "AXPopUpButton" || role == "AXMenuButton" ||
           role == "AXRadioButton" || role == "AXCheckBox";
}

bool isFieldRole(const std::string& role) {
    return role == "AXTextField" || role == "AXTextArea" || role == "AXSecureTextField" ||
           role == "AXComboBox" || role == "AXSearchField";
}

// An attribute that is missing and one that holds no boolean both give `otherwise`.
bool flag(const Node& node, const char* attribute, bool otherwise) {
    const auto it = node.attributes.find(attribute);
    if (it == node.attributes.end())
        return otherwise;
    return it->second.boolValue().value_or(otherwise);
}

// The first source that applies wins: drawn text, title, text content, then a string value. Drawn
// text wins even when it is empty, while an empty title falls through to the next source. An
// element that has text content returns it even when empty, so its value is not consulted.
std::string shownText(const Node& node) {
    if (node.chromeAttribute == "AXTitleUIElement")
        return {}; // the title strip shows the title
    if (node.drawnText)
        return *node.drawnText;
    if (node.title && !node.title->empty())
        return *node.title;
    if (node.hasText) {
        if (!node.secure)
            return node.text;
        // One bullet for each grapheme, not each byte, so a letter with a combining accent gives a
        // single bullet. The text layer is filled from this same string, so it holds the bullets
        // and not the secure text.
        std::string bullets;
        for (std::int64_t i = 0; i < text::graphemeCount(node.text); ++i)
            bullets += "\u2022";
        return bullets;
    }
    if (node.value) {
        if (const std::string* string = node.value->stringValue())
            return *string;
    }
    return {};
}

// The frame is looked up in the model, so this must run while snapshot() holds the lock. The role
// picks the fill; a secure element is filled as a field whatever its role, unless it is a button.
// Roles not listed here get no fill.
Paint paintOf(const DesktopModel& model, const Node& node, Rect clip) {
    Paint paint{
        .frame = model.globalFrame(node), .clip = clip, .fill = std::nullopt, .text = shownText(node)};
    if (isButtonRole(node.role)) {
        paint.fill = flag(node, "AXEnabled", true) ? palette::button : palette::disabledButton;
        paint.textColor = palette::buttonText;
    } else if (isFieldRole(node.role) || node.secure) {
        paint.fill = palette::field;
    } else if (node.role == "AXRow") {
        paint.fill = flag(node, "AXSelected", false) ? palette::selectedRow : palette::row;
    } else if (node.role == "AXMenu") {
        paint.fill = palette::menu;
    } else if (node.role == "AXMenuBar") {
        paint.fill = palette::menuBar;
    }
    return paint;
}

// The element and its descendants, parents first; shown menus go to `menus` (drawn over
// everything), closed ones are skipped. Descendants of a scroll area are clipped to it.
void collect(const DesktopModel& model, std::uint64_t id, Rect clip, std::vector<Paint>& out,
             std::vector<Paint>& menus) {
    const Node& node = model.nodes.at(id);
    // snapshot() has already painted the window's body and title strip, so its root adds no paint
    // of its own; its children are still visited.
    if (!node.isWindowRoot)
        out.push_back(paintOf(model, node, clip));
    Rect inner = clip;
    // Intersecting with the clip handed down means nested scroll areas narrow it step by step, and
    // a child can't widen it again.
    if (node.scroll)
        inner = clip.intersection(model.globalFrame(node));
    for (std::uint64_t child : node.children) {
        // The menu element may be listed among the children too; it is left to the step below so
        // that it isn't drawn inside the window or while closed.
        if (child == node.menuElement)
            continue;
        collect(model, child, inner, out, menus);
    }
    // A menu may reach beyond its window, hence the infinite clip. Passing `menus` for both lists
    // puts a menu's own items there too, with a shown submenu after the item that opens it.
    if (node.menuElement != 0 && node.menuShown)
        collect(model, node.menuElement, Rect::infinite(), menus, menus);
}

// Where a window's title may go in its title strip: from the last of the buttons at its left to
// the first of those at its right, a margin from each, or from the strip's edges.
Range titleRange(const DesktopModel& model, const Window& window, const Rect& strip) {
    // With no buttons in the way, a strip from 0 to 200 leaves 6 to 194 for the title.
    Range range{strip.minX() + kTitleMargin, strip.maxX() - kTitleMargin};
    if (window.root == 0)
        return range;
    for (const std::uint64_t child : model.nodes.at(window.root).children) {
        const Node& node = model.nodes.at(child);
        // Only buttons that belong to the window's chrome count; a content button that happens to
        // overlap the strip doesn't move the title.
        if (node.chromeAttribute.empty() || !isButtonRole(node.role))
            continue;
        const Rect button = model.globalFrame(node);
        if (!button.intersects(strip))
            continue;
        // The button's middle decides its side. In a strip from 0 to 200, a button from 48 to 62
        // has its middle at 55, so the title may start at 68; taking the maximum keeps the
        // rightmost such button in charge.
        if (button.midX() < strip.midX()) {
            range.from = std::max(range.from, button.maxX() + kTitleMargin);
        } else {
            range.to = std::min(range.to, button.minX() - kTitleMargin);
        }
    }
    return range;
}

// An empty `only` means the whole desktop, including the front application's menu bar; otherwise
// just the listed windows are copied. The result holds no references into the model, so it stays
// valid once the lock is released.
Snapshot snapshot(DesktopModel& model, const std::vector<std::uint32_t>& only) {
    Snapshot result;
    // Held until the return, since collect(), paintOf() and titleRange() read nodes and windows
    // without locking themselves.
    std::lock_guard lock(model.mutex);
    result.displays = model.displays->configurations();
    // The model lists the front window first, while drawing needs it last. The sort by layer has
    // to be stable to keep this order among windows of the same layer.
    std::vector<std::uint32_t> order(model.zOrder.rbegin(), model.zOrder.rend()); // back to front
    // Higher layers stay in front whatever the order within them.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return model.windows.at(a).layer < model.windows.at(b).layer;
    });
    for (std::uint32_t id : order) {
        if (!only.empty() && std::find(only.begin(), only.end(), id) == only.end())
            continue;
        const Window& window = model.windows.at(id);
        WindowPaints paints{
            .id = id, .frame = window.frame, .onScreen = model.windowOnScreen(window), .paints = {}};
        paints.paints.push_back(
            {.frame = window.frame, .clip = window.frame, .fill = palette::windowBody, .text = {}});
        // A window lower than the strip gets a strip of its own height: one 20 points high has a
        // strip of 20, not 28.
        const Rect strip(window.frame.origin,
                         Size{window.frame.width(), std::min(kTitleStripHeight, window.frame.height())});
        paints.paints.push_back({.frame = strip,
                                 .clip = window.frame,
                                 .fill = palette::titleStrip,
                                 .text = window.title,
                                 .title = titleRange(model, window, strip)});
        // Gathered per window, then added to the overlay only if the window is on screen, so a
        // hidden window's open menu doesn't float over the desktop.
        std::vector<Paint> menus;
        if (window.root != 0)
            collect(model, window.root, window.frame, paints.paints, menus);
        if (paints.onScreen)
            result.overlay.insert(result.overlay.end(), menus.begin(), menus.end());
        result.windows.push_back(std::move(paints));
    }
    // The bar belongs to the desktop and not to a window, so a snapshot of chosen windows leaves
    // it out. A front process that is no longer live, or has no menu bar (0), adds nothing.
    if (only.empty() && model.frontmost) {
        if (const Process* front = model.liveProcess(*model.frontmost);
            front != nullptr && front->menuBar != 0) {
            std::vector<Paint> menus;
            // The bar's own elements go straight to the overlay and its open menus are added after
            // them, so the menus cover the bar.
            collect(model, front->menuBar, Rect::infinite(), result.overlay, menus);
            result.overlay.insert(result.overlay.end(), menus.begin(), menus.end());
        }
    }
    return result;
}

// The shared area in square points; rectangles that merely touch give 0, which callers treat as no
// overlap.
double overlap(const Rect& a, const Rect& b) {
    const Rect common = a.intersection(b);
    return common.isNull() || common.isEmpty() ? 0 : common.width() * common.height();
}

const log::Logger& simRendererLogger() {
    // Allocated once and not deleted, so it can still be used while static objects are being
    // destroyed at exit.
    static const auto* logger = new log::Logger("app.tovik.platform", "SimRenderer");
    return *logger;
}

// Made at program start: it logs from catches, where a first use's allocation would throw.
[[maybe_unused]] const log::Logger& simRendererLoggerMadeAtStart = simRendererLogger();

// The face text is drawn in, when this process has one; nothing draws blocks instead. A
// screenshot of blocks reads as nothing, so the first raster that falls back says so, once for
// the process, with the package that brings the face.
std::shared_ptr<const graphics::TextFace> simulatedTextFace() {
    try {
        return graphics::boldSansTextFace();
    } catch (const graphics::TextFaceUnavailableError& error) {
        static std::atomic<bool> noted{false};
        // The exchange lets a single thread through even when several rasters fall back at the
        // same moment.
        if (!noted.exchange(true)) {
            simRendererLogger().warning("The simulated desktop draws its text as blocks, not glyphs: {}. "
                                        "Install the fonts-dejavu-core package for text that reads",
                                        log::Public{error.localizedDescription()});
        }
        return nullptr;
    }
}

// A raster of `area` (global points) at `scale`.
class Canvas {
public:
    // The size must come from pixelSize(), which bounds the allocation below. Pixels start at
    // zero, fully transparent, so whatever nothing paints stays see-through.
    Canvas(Rect area, double scale, std::int64_t width, std::int64_t height)
        : area_(area), scale_(scale), width_(width), height_(height),
          pixels_(static_cast<std::size_t>(width * height * 4), 0), face_(simulatedTextFace()) {}

    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }

    // The pixel columns or rows a span of points covers: edges rounded to the nearest pixel.
    struct Span {
        // Half-open: `from` is covered and `to` is not, so equal ends cover nothing.
        std::int64_t from;
        std::int64_t to;
    };
    // Points are global, so the area's origin is taken off first. With an area starting at 100 and
    // a scale of 2, the span 110 to 120.3 becomes columns 20 to 41.
    Span columns(double minX, double maxX) const {
        return span(minX - area_.minX(), maxX - area_.minX(), width_);
    }
    Span rows(double minY, double maxY) const {
        return span(minY - area_.minY(), maxY - area_.minY(), height_);
    }

    void fill(const Rect& rect, const Rect& clip, PixelColor color) {
        const Rect visible = rect.intersection(clip);
        if (visible.isNull() || visible.isEmpty())
            return;
        const Span x = columns(visible.minX(), visible.maxX());
        const Span y = rows(visible.minY(), visible.maxY());
        // No bounds check is needed in these loops, because both spans are already clamped to the
        // canvas.
        for (std::int64_t row = y.from; row < y.to; ++row) {
            std::uint8_t* line = pixels_.data() + row * width_ * 4;
            for (std::int64_t column = x.from; column < x.to; ++column)
                graphics::detail::storeColor(line + column * 4, kLayout, color);
        }
    }

    // The text in the face, else as blocks; either stays 2 points inside the element's right edge
    // (a title within its range), and the element's box joins the text layer.
    void text(const Paint& paint) {
        if (paint.text.empty())
            return;
        const Rect visible = paint.frame.intersection(paint.clip);
        if (visible.isNull() || visible.isEmpty())
            return;
        // This clips the glyphs only. The text layer below uses the whole visible box, so a title
        // squeezed to no width still has its text in the image's layer.
        const Rect glyphClip = visible.intersection(
            paint.title ? Rect(paint.title->from, paint.frame.minY(),
                               std::max(0.0, paint.title->to - paint.title->from), paint.frame.height())
                        : Rect(paint.frame.minX(), paint.frame.minY(), std::max(0.0, paint.frame.width() - 2),
                               paint.frame.height()));
        if (face_) {
            glyphs(paint, glyphClip);
        } else {
            blocks(paint, glyphClip);
        }
        const Span x = columns(visible.minX(), visible.maxX());
        const Span y = rows(visible.minY(), visible.maxY());
        // The box is in pixels of this canvas, not points. One that rounds to no pixels is left
        // out.
        if (x.to > x.from && y.to > y.from) {
            layer_.push_back(
                {paint.text, Rect(static_cast<double>(x.from), static_cast<double>(y.from),
                                  static_cast<double>(x.to - x.from), static_cast<double>(y.to - y.from))});
        }
    }

    // Where text of `width` points starts: 4 points in from the element's left edge, or for a title
    // centred on it, moved right as far as its range needs.
    static double textLeft(const Paint& paint, double width) {
        if (!paint.title)
            return paint.frame.minX() + 4;
        // For a frame from 0 to 200 and a title 120 wide, centring gives 40; if the range starts
        // at 50 the title starts at 50. When it then runs past the range's end, the clip cuts it
        // off there, so the beginning is what stays readable.
        return std::max(paint.frame.midX() - width / 2, paint.title->from);
    }

    // The string from textLeft, its line centred on the element's height, at three fifths of that
    // height less 4 points (6 to 13 points), anti-aliased.
    void glyphs(const Paint& paint, const Rect& clip) {
        // A 28 point strip gives 24 * 0.6 = 14.4, floored to 14 and capped at 13 points, which is
        // 26 pixels at scale 2. The clamp comes before the scale so that the limits hold in points
        // at any scale.
        const double size = std::clamp(std::floor((paint.frame.height() - 4) * 0.6), 6.0, 13.0) * scale_;
        const graphics::TextMetrics metrics = face_->measure(paint.text, size);
        const graphics::TextCoverage mask = face_->rasterize(paint.text, size);
        // The metrics are in pixels because the size was, so they are divided by the scale to be
        // compared with the frame. A line taller than its frame starts at the frame's top instead
        // of above it.
        const double lineTop =
            paint.frame.minY() + std::max(0.0, (paint.frame.height() - metrics.lineHeight / scale_) / 2);
        // Rounding to whole pixels lines the mask up with the pixel grid. A position that doesn't
        // fit an integer gives no value, and nothing is drawn.
        const auto left = truncatingInteger<std::int64_t>(
            std::round((textLeft(paint, metrics.width / scale_) - area_.minX()) * scale_));
        const auto top = truncatingInteger<std::int64_t>(std::round((lineTop - area_.minY()) * scale_));
        if (!left || !top || clip.isNull() || clip.isEmpty())
            return;
        const Span x = columns(clip.minX(), clip.maxX());
        const Span y = rows(clip.minY(), clip.maxY());
        const std::uint8_t straight[4] = {paint.textColor.red, paint.textColor.green, paint.textColor.blue,
                                          paint.textColor.alpha};
        // Blending takes a premultiplied colour while the paint holds a straight one; converting
        // once here spares doing it for each pixel.
        const auto colour = graphics::detail::premultipliedColor(straight, graphics::ImageAlphaInfo::last);
        for (std::int64_t row = 0; row < mask.height; ++row) {
            // The clip's rows and columns lie within the canvas, so the tests against them also
            // keep the writes below inside the pixel buffer.
            const std::int64_t pixelRow = *top + mask.top + row;
            if (pixelRow < y.from || pixelRow >= y.to)
                continue;
            for (std::int64_t column = 0; column < mask.width; ++column) {
                const std::int64_t pixelColumn = *left + mask.left + column;
                const std::uint8_t covered =
                    mask.coverage[static_cast<std::size_t>(row * mask.width + column)];
                if (pixelColumn < x.from || pixelColumn >= x.to || covered == 0)
                    continue;
                // Coverage scales the colour's weight: 255 puts it on in full, 51 at a fifth,
                // which is what smooths the edges.
                graphics::detail::blendOver(pixels_.data() + (pixelRow * width_ + pixelColumn) * 4, kLayout,
                                            colour, static_cast<float>(covered) / 255.0F);
            }
        }
    }

    // Block glyphs in the top third of the element (at least one point, at most twelve), one per
    // character and none for blanks, from textLeft.
    void blocks(const Paint& paint, const Rect& glyphClip) {
        // A 28 point strip gives blocks 24 / 3 = 8 points high and floor(4.8) = 4 wide, so
        // characters are 5 points apart with the gap.
        const double glyphHeight = std::clamp(std::floor((paint.frame.height() - 4) / 3), 1.0, 12.0);
        const double glyphWidth = std::max(1.0, std::floor(glyphHeight * 0.6));
        const double top = paint.frame.minY() + 2;
        std::size_t characters = 0;
        // UTF-8 continuation bytes (binary 10xxxxxx) aren't counted, so the three bytes of a
        // bullet count as one character.
        for (const char byte : paint.text)
            characters += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
        // The last character has no gap after it, hence the 1 taken off: three characters 4 points
        // wide take 3 * 5 - 1 = 14 points.
        double left = textLeft(paint, static_cast<double>(characters) * (glyphWidth + 1) - 1);
        std::size_t i = 0;
        while (i < paint.text.size()) {
            const auto lead = static_cast<unsigned char>(paint.text[i]);
            // The lead byte tells how many bytes the character has, so one block stands for the
            // whole character: a bullet starts with 0xE2 and skips 3 bytes.
            const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            if (lead != ' ' && lead != '\t' && lead != '\n') {
                fill(Rect(left, top, glyphWidth, glyphHeight), glyphClip, paint.textColor);
            }
            // Blanks advance as well, which keeps the gaps between words visible.
            left += glyphWidth + 1;
            i += length;
        }
    }

    void draw(const Paint& paint) {
        // The fill goes first, or it would cover the text.
        if (paint.fill)
            fill(paint.frame, paint.clip, *paint.fill);
        text(paint);
    }

    // Moves the pixels and the text layer out, so it can be called only on a canvas given up with
    // std::move, which must not be drawn on afterwards.
    std::shared_ptr<const graphics::Image> image() && {
        return graphics::Image::make(width_, height_, kLayout, width_ * 4, std::move(pixels_),
                                     std::move(layer_));
    }

private:
    // Each edge is rounded by itself rather than the width, so two boxes sharing an edge in points
    // share it in pixels too, with neither a gap nor an overlap.
    Span span(double from, double to, std::int64_t limit) const {
        const auto edge = [&](double points) {
            const double pixels = std::round(points * scale_);
            // The inner clamp comes before the cast because converting a double that is out of the
            // integer's range is undefined; the outer one then limits the edge to the canvas.
            return std::clamp(static_cast<std::int64_t>(std::clamp(pixels, -1.0, 1e12)), std::int64_t{0},
                              limit);
        };
        return {edge(from), edge(to)};
    }

    Rect area_;
    double scale_;
    std::int64_t width_;
    std::int64_t height_;
    Bytes pixels_;
    std::vector<graphics::TextRun> layer_;
    std::shared_ptr<const graphics::TextFace> face_;
};

// The pixel size of `points` at `scale`; none when it is empty or too large to draw.
std::optional<std::pair<std::int64_t, std::int64_t>> pixelSize(Size points, double scale) {
    // Rounds to the nearest pixel: 100.3 points at scale 2 are 200.6, so 201 pixels.
    const double width = std::round(points.width * scale);
    const double height = std::round(points.height * scale);
    // Written as a negated test so that NaN is refused too. The product is taken in doubles, where
    // a huge size can't overflow before it is compared with the limit.
    if (!(width >= 1 && height >= 1) ||
        width * height > static_cast<double>(graphics::kMaximumImagePixelCount)) {
        return std::nullopt;
    }
    return std::pair{static_cast<std::int64_t>(width), static_cast<std::int64_t>(height)};
}

// Paints from back to front: the desktop colour, the windows, the menu bar strip, then the
// overlay. The strip comes after the windows so that a window can't cover it, and before the
// overlay so that the bar's items show on it.
std::shared_ptr<const graphics::Image> drawArea(const Snapshot& scene, Rect rect, double scale,
                                                const std::vector<std::uint32_t>& excluded) {
    const auto size = pixelSize(rect.size, scale);
    if (!size)
        return nullptr;
    Canvas canvas(rect, scale, size->first, size->second);
    canvas.fill(rect, rect, palette::desktop);
    for (const WindowPaints& window : scene.windows) {
        // Excluded windows are simply not painted, so what lies behind them shows.
        if (!window.onScreen || std::find(excluded.begin(), excluded.end(), window.id) != excluded.end())
            continue;
        for (const Paint& paint : window.paints)
            canvas.draw(paint);
    }
    for (const SimDisplays::Configuration& display : scene.displays) {
        // The main display (first) carries the menu bar.
        canvas.fill(Rect(display.bounds.origin, Size{display.bounds.width(), SimRenderer::kMenuBarHeight}),
                    display.bounds, palette::menuBar);
        break;
    }
    for (const Paint& paint : scene.overlay)
        canvas.draw(paint);
    return std::move(canvas).image();
}

} // namespace

std::optional<SimDisplays::Configuration>
SimRenderer::displayFor(const std::vector<SimDisplays::Configuration>& displays, Rect rect) {
    // The display holding the rectangle's centre wins at once, else the one sharing the most area
    // with it, else the first in the list. Mirroring displays are passed over in the first two
    // steps.
    const SimDisplays::Configuration* best = nullptr;
    double bestOverlap = 0;
    const Point centre{rect.midX(), rect.midY()};
    for (const auto& display : displays) {
        if (display.mirrors)
            continue;
        if (display.bounds.contains(centre))
            return display;
        const double common = overlap(display.bounds, rect);
        // Starting from 0 with a strict comparison means a display that only touches the rectangle
        // isn't chosen, and on a tie the earlier one stays.
        if (common > bestOverlap) {
            best = &display;
            bestOverlap = common;
        }
    }
    if (best != nullptr)
        return *best;
    // A rectangle off every display still gets one, so a window moved out of sight can be drawn at
    // a real display's scale.
    if (!displays.empty())
        return displays.front();
    return std::nullopt;
}

std::optional<double> SimRenderer::scaleFor(const std::vector<SimDisplays::Configuration>& displays,
                                            Rect rect) {
    // No value only when there are no displays at all.
    const auto display = displayFor(displays, rect);
    if (!display)
        return std::nullopt;
    return display->backingScaleFactor;
}

// Returns null for an ID no display has, and also when the display's pixel size can't be drawn.
std::shared_ptr<const graphics::Image> SimRenderer::display(DesktopModel& model, std::uint32_t displayID) {
    const Snapshot scene = snapshot(model, {});
    for (const auto& display : scene.displays) {
        if (display.id != displayID)
            continue;
        double scale = display.backingScaleFactor;
        // A mirror is drawn at its source's scale; if the source isn't in the list, its own scale
        // stays.
        if (display.mirrors) {
            for (const auto& source : scene.displays) {
                if (source.id == *display.mirrors)
                    scale = source.backingScaleFactor;
            }
        }
        return drawArea(scene, display.bounds, scale, {});
    }
    return nullptr;
}

std::shared_ptr<const graphics::Image> SimRenderer::area(DesktopModel& model, Rect rect,
                                                         std::optional<double> scale,
                                                         const std::vector<std::uint32_t>& excludedWindows) {
    // An infinite or NaN edge would spoil the pixel arithmetic further on, so such a rectangle is
    // refused before the model is locked.
    if (rect.isNull() || rect.isEmpty() || rect.isInfinite() || !std::isfinite(rect.minX()) ||
        !std::isfinite(rect.minY()) || !std::isfinite(rect.width()) || !std::isfinite(rect.height())) {
        return nullptr;
    }
    // Gives a rectangle with negative width or height its positive form, which pixelSize() needs:
    // it refuses sizes below one pixel.
    rect = rect.standardized();
    const Snapshot scene = snapshot(model, {});
    // An area that shares no surface with a display yields no image, rather than one of bare
    // desktop colour.
    bool held = false;
    for (const auto& display : scene.displays)
        held = held || overlap(display.bounds, rect) > 0;
    if (!held)
        return nullptr;
    // A scale from the caller wins over the display's.
    const double at = scale ? *scale : scaleFor(scene.displays, rect).value_or(1);
    return drawArea(scene, rect, at, excludedWindows);
}

std::shared_ptr<const graphics::Image> SimRenderer::window(DesktopModel& model, std::uint32_t windowID) {
    // Only this window is copied, so an unknown ID leaves the list empty and the result is null.
    const Snapshot scene = snapshot(model, {windowID});
    if (scene.windows.empty())
        return nullptr;
    const WindowPaints& window = scene.windows.front();
    const double scale = scaleFor(scene.displays, window.frame).value_or(1);
    const auto size = pixelSize(window.frame.size, scale);
    if (!size)
        return nullptr;
    // The canvas is the window's own frame, with no desktop colour beneath it, and the overlay
    // isn't drawn, so the image shows neither other windows nor open menus.
    Canvas canvas(window.frame, scale, size->first, size->second);
    for (const Paint& paint : window.paints)
        canvas.draw(paint);
    return std::move(canvas).image();
}

} // namespace platform::sim
