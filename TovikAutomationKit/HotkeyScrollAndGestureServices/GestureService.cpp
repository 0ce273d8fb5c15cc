// What proves that the gesture service's input lands where it is aimed. A swipe, a drag (with its
// modifier keys) and a pointer move name screen points and no element, window or process: each
// is aimed at what lies at its points when it begins (`gestureGate`).
//
// - The press of a swipe or drag (`playDragPath`): the hit test at its start answers what it
//   answered when the gesture began, and its end still holds what it held then.
// - Its dragged events and release: its end still holds what it held when the gesture began, so a
//   window that arrived over the drop point takes no drop (the release, owed, still goes, and the
//   gesture fails as indeterminate), and one that arrived right before the release makes the drop
//   one the gesture does not claim.
// - The modifier keys held around a drag (`drag`): the application frontmost when the gesture
//   began still is (begun with none, none is).
// - The moves of a pointer move (`playPath`): none; a bare move presses nothing.

#include "TovikAutomationKit/HotkeyScrollAndGestureServices/GestureService.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string_view>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventSource.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Desktop/EventType.hpp"
#include "Platform/Desktop/KeyboardKeyCodes.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/InputDrivers/GlobalPointerHitProof.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/InputDriver.hpp"
#include "Ulmark/AccessibilityVocabulary/UIAutomationError.hpp"

namespace tovik::automation {
namespace {

using platform::cg::EventFlags;
using platform::cg::EventType;

struct GestureModifierToken {
    std::string_view token;
    std::string_view name;
    std::uint16_t keyCode;
    std::uint64_t flag;
};

namespace gestureKeyCodes = platform::keyboard::keycode;
constexpr std::array<GestureModifierToken, 9> kGestureModifierTokens{{
    {"command", "command", gestureKeyCodes::command, EventFlags::commandMask},
    {"cmd", "command", gestureKeyCodes::command, EventFlags::commandMask},
    {"shift", "shift", gestureKeyCodes::shift, EventFlags::shiftMask},
    {"option", "option", gestureKeyCodes::option, EventFlags::alternateMask},
    {"alt", "option", gestureKeyCodes::option, EventFlags::alternateMask},
    {"control", "control", gestureKeyCodes::control, EventFlags::controlMask},
    {"ctrl", "control", gestureKeyCodes::control, EventFlags::controlMask},
    {"function", "function", gestureKeyCodes::function, EventFlags::secondaryFnMask},
    {"fn", "function", gestureKeyCodes::function, EventFlags::secondaryFnMask},
}};

std::string gesturePointText(platform::Point p) {
    return "(" + platform::text::describe(p.x) + ", " + platform::text::describe(p.y) + ")";
}

std::string gestureProfileText(const MouseMovementProfile& profile) {
    return profile.is<MouseMovementProfile::Human>() ? "human" : "linear";
}

using platform::cg::InputGate;

bool gestureKeyEvent(const platform::cg::Event& event) {
    return event.type() == EventType::keyDown || event.type() == EventType::keyUp;
}

bool gesturePress(const platform::cg::Event& event) {
    return event.type() == EventType::leftMouseDown || event.type() == EventType::rightMouseDown;
}

// Throws unless every event of the gesture went out with its proof holding: a refusal when
// nothing did, else an indeterminate failure (its presses may have landed).
void requireGestureLanded(const InputGate& gate) {
    if (!gate.lost())
        return;
    constexpr const char* kHint = "Observe the desktop before retrying this gesture.";
    if (gate.presses() == 0)
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
            "What lies at the gesture's points changed before it began.", kHint, *gate.lost(), std::nullopt);
    throw DesktopActionFailure::indeterminate(
        DesktopActionOutcome::Route::local,
        DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::globalEvents,
                                       DesktopActionOutcome::Delivery::Mode::foreground},
        DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
        DesktopActionOutcome::DispatchUnitCount::make(gate.presses()),
        "What lies at the gesture's points changed while it was under way.", kHint, *gate.lost());
}

// Hands every point of `path` to `post` in order, pausing the step delay after each but the
// last, until `post` answers false. Where no pause is due, each point after the first is preceded
// by a cancellation check and a yield of the main domain, so a long path neither holds the domain
// nor outlives its task.
void forEachGesturePoint(const GestureService::Path& path, std::int64_t duration,
                         const std::function<bool(platform::Point)>& post) {
    const std::int64_t count = path.count();
    const std::uint64_t delay = GestureService::stepDelay(duration, count);
    const auto pause = delay > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                           ? std::chrono::nanoseconds::max()
                           : std::chrono::nanoseconds(static_cast<std::int64_t>(delay));
    for (std::int64_t i = 0; i < count; ++i) {
        if (i > 0 && delay == 0) {
            platform::checkCancellation();
            platform::taskSleep(std::chrono::nanoseconds::zero());
        }
        if (!post(path.point(i)))
            return;
        if (delay > 0 && i + 1 < count)
            platform::taskSleep(pause);
    }
}

} // namespace

InputGate GestureService::gestureGate(platform::Point to) {
    // What the gesture's points held when it began is pinned by the first proof of each: its
    // press pins its start and, right after, its end.
    const auto start = GlobalPointerHitProof{}.eachEvent("Gesture");
    const auto end = GlobalPointerHitProof{}.eachEvent("Gesture");
    const auto front = platform::workspace::backend()->frontmostApplication();
    const std::optional<std::int32_t> frontmost =
        front ? std::optional(front->processIdentifier()) : std::nullopt;
    auto gate = InputGate::desktop(
        [start, end, frontmost, to](const platform::cg::Event& next) -> std::optional<std::string> {
            if (gestureKeyEvent(next)) {
                // A modifier's key-up lets go of a key the application already has; only its
                // press needs the application still in front.
                if (next.type() == EventType::keyUp)
                    return std::nullopt;
                const auto now = platform::workspace::backend()->frontmostApplication();
                // Begun with none in front, the keys go only while none is: one that came to the
                // front would take them.
                if (!frontmost)
                    return now ? std::optional<std::string>(
                                     "An application came to the front after the gesture began.")
                               : std::nullopt;
                if (!now || now->processIdentifier() != *frontmost)
                    return "The application frontmost when the gesture began no longer is.";
                return std::nullopt;
            }
            if (gesturePress(next))
                if (auto covered = start(next))
                    return covered;
            return end(platform::cg::Event(EventType::mouseMoved, to, 0));
        });
    // The release is the drop: it goes whatever lies at the end, but one that lands on a window
    // that arrived there after the last dragged event is no drop the gesture can claim.
    gate.provingReleases();
    return gate;
}

// ---- Paths -------------------------------------------------------------------------------------

GestureService::Path GestureService::Path::straight(platform::Point from, platform::Point to,
                                                    std::int64_t steps) {
    Path path;
    path.from_ = from;
    path.to_ = to;
    path.steps_ = steps < 2 ? 1 : steps;
    return path;
}

GestureService::Path GestureService::Path::listed(std::vector<platform::Point> points) {
    Path path;
    path.listed_ = std::move(points);
    path.isListed_ = true;
    return path;
}

std::int64_t GestureService::Path::count() const {
    return isListed_ ? static_cast<std::int64_t>(listed_.size()) : steps_;
}

platform::Point GestureService::Path::point(std::int64_t index) const {
    if (isListed_)
        return listed_.at(static_cast<std::size_t>(index));
    // The last point is the end point itself, free of rounding.
    if (index + 1 >= steps_)
        return to_;
    const double fraction = static_cast<double>(index + 1) / static_cast<double>(steps_);
    return platform::Point{(to_.x - from_.x) * fraction + from_.x, (to_.y - from_.y) * fraction + from_.y};
}

GestureService::Path GestureService::linearPath(platform::Point from, platform::Point to,
                                                std::int64_t steps) {
    return Path::straight(from, to, steps);
}

std::uint64_t GestureService::stepDelay(std::int64_t duration, std::int64_t steps) {
    if (duration <= 0 || steps < 2)
        return 0;
    const double seconds = (static_cast<double>(duration) / 1000.0) / static_cast<double>(steps - 1);
    return platform::truncatingInteger<std::uint64_t>(seconds * 1000000000.0)
        .value_or(std::numeric_limits<std::uint64_t>::max());
}

std::pair<GestureService::Path, std::int64_t>
GestureService::gesturePath(platform::Point start, platform::Point end, std::int64_t duration,
                            std::int64_t steps, const MouseMovementProfile& profile) {
    const auto* human = profile.as<MouseMovementProfile::Human>();
    if (human == nullptr)
        return {linearPath(start, end, steps), duration};
    const HumanMousePathGenerator generator{start,    end,   std::hypot(end.x - start.x, end.y - start.y),
                                            duration, steps, human->configuration};
    HumanMousePath path = generator.generate();
    return {Path::listed(std::move(path.points)), path.duration};
}

// ---- Modifier keys -----------------------------------------------------------------------------

std::vector<GestureService::HeldModifierKey>
GestureService::heldModifierKeys(const std::optional<std::string>& for_) {
    std::vector<HeldModifierKey> keys;
    if (!for_)
        return keys;
    std::string_view rest = *for_;
    for (;;) {
        const auto comma = rest.find(',');
        const std::string_view piece = rest.substr(0, comma);
        const std::string token =
            platform::text::lowercased(platform::text::trimmingWhitespacesAndNewlines(piece));
        for (const auto& known : kGestureModifierTokens) {
            if (known.token != token)
                continue;
            HeldModifierKey key{std::string(known.name), known.keyCode, EventFlags(known.flag)};
            bool seen = false;
            for (const auto& held : keys)
                seen = seen || held.name == key.name;
            if (!seen)
                keys.push_back(std::move(key));
            break;
        }
        if (comma == std::string_view::npos)
            break;
        rest = rest.substr(comma + 1);
    }
    return keys;
}

GestureService::ModifierEvents GestureService::makeModifierEvents(const std::vector<HeldModifierKey>& for_) {
    ModifierEvents events;
    if (for_.empty())
        return events;
    const auto system = platform::cg::eventSystem();
    const auto source = system->createSource(platform::cg::EventSource::hidSystemState);
    EventFlags held;
    for (const auto& key : for_) {
        auto down = system->createKeyboardEvent(source.get(), key.keyCode, true);
        if (!down)
            throw TovikError::invalidInput("Could not create " + key.name + " modifier event");
        held = held | key.flag;
        down->setFlags(held);
        events.down.push_back(std::move(*down));
    }
    for (auto key = for_.rbegin(); key != for_.rend(); ++key) {
        auto up = system->createKeyboardEvent(source.get(), key->keyCode, false);
        if (!up)
            throw TovikError::invalidInput("Could not create " + key->name + " modifier event");
        held = held.removing(key->flag);
        up->setFlags(held);
        events.up.push_back(std::move(*up));
    }
    return events;
}

// ---- Playback ----------------------------------------------------------------------------------

InputGate::Run GestureService::playDragPath(const Path& points, platform::Point from,
                                            ulmark::MouseButton button, std::int64_t duration,
                                            InputGate& gate) {
    if (points.count() == 0)
        return InputGate::Run::posted;
    const bool left = button == ulmark::MouseButton::left;
    const std::uint32_t buttonNumber = left ? 0 : 1;
    const EventType draggedType = left ? EventType::leftMouseDragged : EventType::rightMouseDragged;
    const auto system = platform::cg::eventSystem();
    const auto down = system->createMouseEvent(
        nullptr, left ? EventType::leftMouseDown : EventType::rightMouseDown, from, buttonNumber);
    auto up = system->createMouseEvent(nullptr, left ? EventType::leftMouseUp : EventType::rightMouseUp,
                                       points.last(), buttonNumber);
    if (!down || !up)
        throw ulmark::UIAutomationError::failedToCreateEvent();

    platform::Point lastPosted = from;
    // The button never stays down: whatever stops the drag, it is released where the pointer last
    // went.
    const auto releaseWhereLastPosted = [&] {
        up->setLocation(lastPosted);
        gate.releaseOwed(std::span<const platform::cg::Event>(&*up, 1));
    };
    try {
        // A press whose post threw may still have reached the session, so it is released too.
        if (gate.post(*down) != InputGate::Run::posted)
            return InputGate::Run::lost;
        bool stopped = false;
        forEachGesturePoint(points, duration, [&](platform::Point point) {
            const auto dragged = system->createMouseEvent(nullptr, draggedType, point, buttonNumber);
            if (!dragged)
                throw ulmark::UIAutomationError::failedToCreateEvent();
            stopped = gate.post(*dragged) != InputGate::Run::posted;
            if (!stopped)
                lastPosted = point;
            return !stopped;
        });
        if (stopped) {
            releaseWhereLastPosted();
            return InputGate::Run::lost;
        }
    } catch (...) {
        releaseWhereLastPosted();
        throw;
    }
    up->setLocation(points.last());
    return gate.post(*up);
}

void GestureService::playPath(const Path& points, std::int64_t duration) {
    forEachGesturePoint(points, duration, [](platform::Point point) {
        ulmark::InputDriver::move(point);
        return true;
    });
}

// ---- Gestures ----------------------------------------------------------------------------------

GestureService::GestureService() : logger_("app.tovik.core", "GestureService") {}

void GestureService::swipe(platform::Point from, platform::Point to, std::int64_t duration,
                           std::int64_t steps, const MouseMovementProfile& profile) const {
    logger_.debug("{}", platform::log::Public{"Swipe requested | from: " + gesturePointText(from) +
                                              " | to: " + gesturePointText(to) +
                                              " | duration: " + std::to_string(duration) +
                                              "ms | steps: " + std::to_string(steps) +
                                              " | profile: " + gestureProfileText(profile)});
    if (steps < 1)
        throw TovikError::invalidInput("Swipe requires at least one step");
    const auto [path, playback] = gesturePath(from, to, duration, steps, profile);
    auto gate = gestureGate(path.count() > 0 ? path.last() : to);
    (void)playDragPath(path, from, ulmark::MouseButton::left, playback, gate);
    requireGestureLanded(gate);
    logger_.debug("Swipe completed");
}

void GestureService::drag(const DragOperationRequest& request) const {
    logger_.debug("{}", platform::log::Public{"Drag requested | from: " + gesturePointText(request.from) +
                                              " | to: " + gesturePointText(request.to) +
                                              " | duration: " + std::to_string(request.duration) +
                                              "ms | modifiers: " + request.modifiers.value_or("none") +
                                              " | profile: " + gestureProfileText(request.profile)});
    if (request.steps < 1)
        throw TovikError::invalidInput("Drag requires at least one step");
    const auto [path, playback] =
        gesturePath(request.from, request.to, request.duration, request.steps, request.profile);
    const ModifierEvents modifiers = makeModifierEvents(heldModifierKeys(request.modifiers));
    auto gate = gestureGate(path.count() > 0 ? path.last() : request.to);
    // The keys go down, the drag runs between the last key-down and the first key-up, and the
    // keys come up; whatever stops that, every key handed to the tap is released, and the drag's
    // own failure is the one reported.
    try {
        if (gate.post(modifiers.down) == InputGate::Run::posted)
            (void)playDragPath(path, request.from,
                               request.button == DragButton::right ? ulmark::MouseButton::right
                                                                   : ulmark::MouseButton::left,
                               playback, gate);
    } catch (...) {
        gate.releaseOwed(modifiers.up);
        throw;
    }
    (void)gate.post(modifiers.up);
    requireGestureLanded(gate);
    logger_.debug("Drag completed");
}

void GestureService::moveMouse(platform::Point to, std::int64_t duration, std::int64_t steps,
                               const MouseMovementProfile& profile) const {
    logger_.debug("{}", platform::log::Public{"Mouse move requested | to: " + gesturePointText(to) +
                                              " | duration: " + std::to_string(duration) +
                                              "ms | steps: " + std::to_string(steps) +
                                              " | profile: " + gestureProfileText(profile)});
    if (steps < 1)
        throw TovikError::invalidInput("Mouse move requires at least one step");
    const platform::Point start = ulmark::InputDriver::currentLocation().value_or(platform::Point{0, 0});
    const auto [path, playback] = gesturePath(start, to, duration, steps, profile);
    playPath(path, playback);
    logger_.debug("Mouse move completed");
}

} // namespace tovik::automation
