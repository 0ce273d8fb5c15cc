/*
 * Moves windows in step with captures, hands rasters out through SimRenderer, and sets how the
 * simulated capture tools answer. Tests arrange state through the Desktop setters, which store it
 * in the shared DesktopModel under its mutex or pass it to the ScreenCaptureKit simulation.
 * runCaptureHook later consumes that state: it applies a pending window move first and calls the
 * installed hook after it.
 */
#include "Platform/Core/Precondition.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/DesktopModel.hpp"
#include "Platform/Sim/SimRenderer.hpp"
#include "Platform/Sim/SimScreenCaptureKit.hpp"
#include "Platform/Sim/SimScreencapture.hpp"

namespace platform::sim {

// The window shift comes before the hook, so a hook that inspects the desktop sees the window at
// its new place. Requests of another kind skip the shift and go straight to the hook.
void runCaptureHook(DesktopModel& model, const Desktop::CaptureRequest& request) {
    if (request.kind == Desktop::CaptureRequest::Kind::window) {
        change(model, [&](Batch& batch) {
            const auto move = model.captureMoves.find(request.target);
            if (move == model.captureMoves.end()) return;
            const auto window = model.windows.find(request.target);
            if (window != model.windows.end()) {
                const Point origin = window->second.frame.origin;
                model.applyGeometry(window->second, Point{origin.x + move->second.delta.x, origin.y + move->second.delta.y},
                                    std::nullopt, batch);
            }
            // The count drops even when the window is gone, so a stale entry still runs out. With
            // delta (10, 0), two captures and an origin at x 100, the first request moves the
            // window to 110, the second to 120 and erases the entry, and a third leaves it there.
            if (--move->second.captures <= 0) model.captureMoves.erase(move);
        });
    }
    // The hook is copied under the lock and called after its release, so it can call Desktop
    // methods that lock the same mutex, even setCaptureHook.
    Desktop::CaptureHook hook;
    {
        std::lock_guard lock(model.mutex);
        hook = model.captureHook;
    }
    if (hook) hook(request);
}

void Desktop::setCaptureHook(CaptureHook hook) {
    std::lock_guard lock(model_->mutex);
    model_->captureHook = std::move(hook);
}

void Desktop::moveWindowDuringCaptures(std::uint32_t windowID, Point delta, std::int64_t captures) {
    std::lock_guard lock(model_->mutex);
    PLATFORM_PRECONDITION(model_->windows.contains(windowID), "the window exists");
    // Zero or less cancels a pending move, so a stored entry starts with a positive count. The
    // window has to exist even for a cancel.
    if (captures <= 0) {
        model_->captureMoves.erase(windowID);
        return;
    }
    model_->captureMoves.insert_or_assign(windowID, DesktopModel::CaptureMove{delta, captures});
}

void Desktop::setDrawnText(const ax::ElementRef& element, std::optional<std::string> text) {
    std::lock_guard lock(model_->mutex);
    Node* node = model_->liveNode(ElementKey::of(element));
    PLATFORM_PRECONDITION(node != nullptr, "the element is an element of a running process");
    node->drawnText = std::move(text);
}

std::shared_ptr<const graphics::Image> Desktop::displayRaster(std::uint32_t displayID) const {
    return SimRenderer::display(*model_, displayID);
}

std::shared_ptr<const graphics::Image> Desktop::areaRaster(Rect area) const { return SimRenderer::area(*model_, area); }

std::shared_ptr<const graphics::Image> Desktop::windowRaster(std::uint32_t windowID) const {
    return SimRenderer::window(*model_, windowID);
}

void Desktop::setScreencaptureFault(ScreencaptureFault fault) {
    const std::string path(kScreencapturePath);
    // Absent takes the program away from its path; setting another kind puts one back, built with
    // that fault.
    if (fault.kind == ScreencaptureFault::Kind::absent) {
        model_->programs->remove(path);
        return;
    }
    model_->programs->add(path, makeScreencaptureProgram(model_, std::move(fault)));
}

void Desktop::setScreenCaptureKitFaults(ScreenCaptureKitFaults faults) { screenCaptureKit_->setFaults(std::move(faults)); }

Desktop::ScreenCaptureKitCalls Desktop::screenCaptureKitCalls() const { return screenCaptureKit_->calls(); }

std::int64_t Desktop::completeHeldScreenCaptureKitCalls() { return screenCaptureKit_->completeHeld(); }

void Desktop::setScreenRecordingPreflight(std::optional<bool> answer) {
    std::lock_guard lock(model_->mutex);
    model_->screenRecordingPreflight = answer;
}

} // namespace platform::sim
