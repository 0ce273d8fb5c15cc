#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Desktop/Event.hpp"
#include "Platform/Desktop/EventFlags.hpp"
#include "Platform/Desktop/InputGate.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/HumanMousePathGenerator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MouseMovementProfile.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DragButton.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DragOperationRequest.hpp"
#include "Ulmark/AccessibilityElementCore/MouseButton.hpp"

namespace tovik::automation {

// The global pointer gestures: swipes, drags (optionally with modifier keys held) and plain
// pointer moves, posted at the HID tap so they reach whatever lies under the pointer. Pinned
// to no process or window. A pressed button or key is released on every path once its press
// was handed to the tap, even when that post threw, cancellation included. Main domain; keeps
// no per-gesture state.
class GestureService {
public:
    struct HeldModifierKey {
        std::string name;
        std::uint16_t keyCode = 0;
        platform::cg::EventFlags flag;
        friend bool operator==(const HeldModifierKey&, const HeldModifierKey&) = default;
    };
    struct ModifierEvents {
        std::vector<platform::cg::Event> down;
        std::vector<platform::cg::Event> up;
    };

    // The points of one gesture after its start, each computed when it is posted: a straight
    // path costs no memory however many steps a request names.
    class Path {
    public:
        static Path straight(platform::Point from, platform::Point to, std::int64_t steps);
        static Path listed(std::vector<platform::Point> points);

        std::int64_t count() const;
        // 0 ≤ index < count().
        platform::Point point(std::int64_t index) const;
        platform::Point last() const { return point(count() - 1); }

    private:
        platform::Point from_;
        platform::Point to_;
        std::int64_t steps_ = 0;
        std::vector<platform::Point> listed_;
        bool isListed_ = false;
    };

    GestureService();

    void swipe(platform::Point from, platform::Point to, std::int64_t duration, std::int64_t steps,
               const MouseMovementProfile& profile) const;
    void drag(const DragOperationRequest& request) const;
    void moveMouse(platform::Point to, std::int64_t duration, std::int64_t steps,
                   const MouseMovementProfile& profile) const;

    // `steps` points evenly spaced from `from` (excluded) to `to` (included); below 2 steps, `to`.
    static Path linearPath(platform::Point from, platform::Point to, std::int64_t steps);
    // The pause after each point but the last, in nanoseconds; a pause beyond the 64-bit range
    // saturates. 0 without a duration or with fewer than two points.
    static std::uint64_t stepDelay(std::int64_t duration, std::int64_t steps);
    // Unknown tokens are ignored; each modifier once, in the order first named.
    static std::vector<HeldModifierKey> heldModifierKeys(const std::optional<std::string>& for_);
    // Downs with the flags held so far, ups in reverse with the flags still held after each.
    static ModifierEvents makeModifierEvents(const std::vector<HeldModifierKey>& for_);

    // Press at `from`, a dragged event per point, release at the last point posted, all
    // through `gate`; a proof that fails part-way releases where the pointer last went.
    static platform::cg::InputGate::Run playDragPath(const Path& points, platform::Point from,
                                                     ulmark::MouseButton button, std::int64_t duration,
                                                     platform::cg::InputGate& gate);
    // The gate of a gesture that ends at `to` (see the head of GestureService.cpp).
    static platform::cg::InputGate gestureGate(platform::Point to);
    // A pointer move per point.
    static void playPath(const Path& points, std::int64_t duration);

private:
    // The path and playback duration from `start` to `end` under `profile`.
    static std::pair<Path, std::int64_t> gesturePath(platform::Point start, platform::Point end,
                                                     std::int64_t duration, std::int64_t steps,
                                                     const MouseMovementProfile& profile);

    platform::log::Logger logger_;
};

} // namespace tovik::automation
