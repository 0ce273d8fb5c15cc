/*
 * Simulates a system's displays and its cursor behind the DisplayServices interface. A list of
 * configured displays goes through validated, which refuses impossible arrangements, works out
 * pixel sizes and puts the main display first; the constructor and configure store the result. The
 * queries read that list under one mutex and take the front entry's height as the line to flip
 * about. Global coordinates grow downwards from the main display's top left corner, while screens
 * and the mouse location are reported growing upwards from its bottom left.
 */
#include "Platform/Sim/SimDisplays.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "Platform/Core/Checked.hpp"

namespace platform::sim {

namespace {

// The sign checks on a size cannot replace this one: NaN compares false with everything, so a NaN
// width would pass a test for width <= 0.
bool isFiniteRect(const Rect& rect) {
    return std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y) && std::isfinite(rect.size.width) &&
           std::isfinite(rect.size.height);
}

Point centre(const Rect& rect) { return Point{rect.midX(), rect.midY()}; }

} // namespace

// A refused list throws out of the initializer, so no object comes into being. The body can use
// the front entry as the main display because validated has already reordered the list.
SimDisplays::SimDisplays(std::vector<Configuration> displays) : displays_(validated(std::move(displays))) {
    cursor_ = displays_.empty() ? Point{} : centre(displays_.front().configuration.bounds);
}

std::vector<SimDisplays::Configuration> SimDisplays::configurations() const {
    std::lock_guard lock(mutex_);
    std::vector<Configuration> result;
    result.reserve(displays_.size());
    for (const Placed& placed : displays_) result.push_back(placed.configuration);
    return result;
}

// Works on its own copy and touches no member, so it needs no lock. Checks on single displays come
// first, then mirrors, overlaps and the main display; with several faults in a list, the first one
// met in that order is reported.
std::vector<SimDisplays::Placed> SimDisplays::validated(std::vector<Configuration> displays) {
    std::vector<Placed> placed;
    std::set<std::uint32_t> ids;
    for (const Configuration& display : displays) {
        const std::string name = fmt::format("display {}", display.id);
        // 0 stays reserved: mirrorsDisplay and displayForIdentifier return it for "none".
        if (display.id == 0) throw ConfigurationError("display id 0 is not a display");
        if (!ids.insert(display.id).second) throw ConfigurationError(name + ": id used twice");
        if (!isFiniteRect(display.bounds) || display.bounds.size.width <= 0 || display.bounds.size.height <= 0) {
            throw ConfigurationError(name + ": bounds need a finite origin and a positive size");
        }
        if (!std::isfinite(display.backingScaleFactor) || display.backingScaleFactor <= 0) {
            throw ConfigurationError(name + ": backing scale factor must be positive");
        }
        if (display.rotation != 0 && display.rotation != 90 && display.rotation != 180 && display.rotation != 270) {
            throw ConfigurationError(name + ": rotation must be 0, 90, 180 or 270");
        }
        if (display.visibleBounds &&
            (!isFiniteRect(*display.visibleBounds) || !display.bounds.contains(*display.visibleBounds))) {
            throw ConfigurationError(name + ": visible bounds must lie within the bounds");
        }
        // Fractions of a pixel are dropped: 1511 points at scale 1.5 are 2266.5 pixels and become
        // 2266. A product beyond 64 bits, or an infinite one, gives no value and is refused below.
        const auto wide = truncatingInteger<std::int64_t>(display.bounds.size.width * display.backingScaleFactor);
        const auto high = truncatingInteger<std::int64_t>(display.bounds.size.height * display.backingScaleFactor);
        if (!wide || !high) throw ConfigurationError(name + ": pixel size out of range");
        placed.push_back(Placed{display, *wide, *high});
    }
    const auto mirrorOf = [&](const Configuration& a, const Configuration& b) {
        return a.mirrors == b.id && a.bounds == b.bounds;
    };
    // Runs once all displays are placed, so a mirror may be listed before its source. Chains are
    // refused, which means the display named by a mirror is one that shows its own content.
    for (const Placed& display : placed) {
        const Configuration& c = display.configuration;
        if (!c.mirrors) continue;
        const auto source = std::find_if(placed.begin(), placed.end(),
                                         [&](const Placed& other) { return other.configuration.id == *c.mirrors; });
        if (source == placed.end() || *c.mirrors == c.id || source->configuration.mirrors) {
            throw ConfigurationError(fmt::format("display {}: mirrors display {}, which is no display it can show", c.id,
                                                 *c.mirrors));
        }
    }
    // Each pair is looked at once, and the message names the later display first. Displays that
    // merely touch, such as (0, 0, 10, 10) and (10, 0, 10, 10), share no area and pass.
    for (std::size_t i = 0; i < placed.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            const Configuration& display = placed[i].configuration;
            const Configuration& other = placed[j].configuration;
            const Rect overlap = other.bounds.intersection(display.bounds);
            if (overlap.isNull() || overlap.isEmpty() || mirrorOf(display, other) || mirrorOf(other, display)) continue;
            throw ConfigurationError(fmt::format("display {}: overlaps display {}", display.id, other.id));
        }
    }
    // No displays at all is a valid system, so it must return before a main display is demanded.
    if (placed.empty()) return placed;

    // A mirror of the main display has the same origin and may come earlier in the list, so
    // mirrors are passed over. At most one other display can match, since two at the origin would
    // have overlapped above.
    const auto main = std::find_if(placed.begin(), placed.end(), [](const Placed& display) {
        return display.configuration.bounds.origin == Point{0, 0} && !display.configuration.mirrors;
    });
    if (main == placed.end()) throw ConfigurationError("no display has its origin at (0, 0) to be the main display");
    // Moves the main display to the front and keeps the order of the others: with the main one
    // third, A B M C becomes M A B C.
    std::rotate(placed.begin(), main, main + 1);
    return placed;
}

void SimDisplays::configure(std::vector<Configuration> displays) {
    // Validation comes before the lock and the assignment, so a throw leaves the old displays and
    // the cursor as they were.
    auto placed = validated(std::move(displays));
    const std::lock_guard lock(mutex_);
    displays_ = std::move(placed);
    const bool held = std::any_of(displays_.begin(), displays_.end(), [&](const Placed& display) {
        return display.configuration.bounds.contains(cursor_);
    });
    if (!held) cursor_ = displays_.empty() ? Point{} : centre(displays_.front().configuration.bounds);
}

Point SimDisplays::cursor() const {
    const std::lock_guard lock(mutex_);
    return cursor_;
}

// The location is taken as given, even outside all displays; only configure brings a stray cursor
// back.
void SimDisplays::setCursor(Point location) {
    const std::lock_guard lock(mutex_);
    cursor_ = location;
}

// Takes no lock itself, because its callers already hold the mutex and std::mutex cannot be locked
// twice by one thread.
double SimDisplays::primaryHeight() const {
    return displays_.empty() ? 0 : displays_.front().configuration.bounds.height();
}

std::vector<cg::DisplayServices::Display> SimDisplays::activeDisplays() {
    const std::lock_guard lock(mutex_);
    std::vector<Display> result;
    for (const Placed& display : displays_) {
        const Configuration& c = display.configuration;
        result.push_back(Display{c.id, c.bounds, display.pixelsWide, display.pixelsHigh, c.rotation});
    }
    return result;
}

std::vector<cg::DisplayServices::Screen> SimDisplays::screens() {
    const std::lock_guard lock(mutex_);
    // The one height serves all screens, not each display's own. With a main display 900 points
    // high, a display at y -180 and 1080 high gets its frame at 900 - (-180) - 1080 = 0.
    const double height = primaryHeight();
    std::vector<Screen> result;
    for (const Placed& display : displays_) {
        const Configuration& c = display.configuration;
        if (c.mirrors) continue;
        result.push_back(Screen{c.id, flipped(c.bounds, height), flipped(c.visibleBounds.value_or(c.bounds), height),
                                c.backingScaleFactor});
    }
    return result;
}

Point SimDisplays::mouseLocation() {
    const std::lock_guard lock(mutex_);
    // Without a primary screen there is nothing to flip about.
    if (displays_.empty()) return cursor_;
    return flipped(cursor_, primaryHeight());
}

// The pointer leads into displays_, so it is good only while the caller holds the mutex; configure
// replaces the list.
const SimDisplays::Placed* SimDisplays::find(std::uint32_t display) const {
    const auto it = std::find_if(displays_.begin(), displays_.end(),
                                 [&](const Placed& placed) { return placed.configuration.id == display; });
    return it == displays_.end() ? nullptr : &*it;
}

bool SimDisplays::isBuiltin(std::uint32_t display) {
    const std::lock_guard lock(mutex_);
    const Placed* placed = find(display);
    return placed != nullptr && placed->configuration.builtIn;
}

// Nothing is returned both for an unknown id and for a display configured with an unreadable mode.
std::optional<cg::DisplayServices::DisplayMode> SimDisplays::copyDisplayMode(std::uint32_t display) {
    const std::lock_guard lock(mutex_);
    const Placed* placed = find(display);
    if (placed == nullptr || !placed->configuration.modeReadable) return std::nullopt;
    return DisplayMode{placed->pixelsWide, placed->pixelsHigh};
}

// The result is 0 for an unknown display as well as for one that mirrors nothing.
std::uint32_t SimDisplays::mirrorsDisplay(std::uint32_t display) {
    const std::lock_guard lock(mutex_);
    const Placed* placed = find(display);
    return placed != nullptr ? placed->configuration.mirrors.value_or(0) : 0;
}

namespace {
// Shaped like the window server's display identifiers, and made from the id alone.
std::string identifierOf(std::uint32_t display) { return fmt::format("5A1D0000-0000-4000-8000-{:012X}", display); }
} // namespace

std::optional<std::string> SimDisplays::displayIdentifier(std::uint32_t display) {
    const std::lock_guard lock(mutex_);
    if (find(display) == nullptr) return std::nullopt;
    return identifierOf(display);
}

// Rebuilds each display's identifier and compares the text exactly, so lower-case hexadecimal
// digits do not match. Display 26 ends in 00000000001A. The identifier of a display no longer
// configured gives 0.
std::uint32_t SimDisplays::displayForIdentifier(std::string_view identifier) {
    const std::lock_guard lock(mutex_);
    for (const Placed& placed : displays_) {
        if (identifierOf(placed.configuration.id) == identifier) return placed.configuration.id;
    }
    return 0;
}

} // namespace platform::sim
