#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/DesktopModel.hpp"
#include "Platform/Sim/SimRenderer.hpp"
#include "Platform/Sim/SimScreenCaptureKit.hpp"
#include "Platform/Sim/SimScreencapture.hpp"

namespace platform::sim {

void runCaptureHook(DesktopModel& model, const Desktop::CaptureRequest& request) {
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

std::shared_ptr<const graphics::Image> Desktop::displayRaster(std::uint32_t displayID) const {
    return SimRenderer::display(*model_, displayID);
}

std::shared_ptr<const graphics::Image> Desktop::areaRaster(Rect area) const { return SimRenderer::area(*model_, area); }

std::shared_ptr<const graphics::Image> Desktop::windowRaster(std::uint32_t windowID) const {
    return SimRenderer::window(*model_, windowID);
}

void Desktop::setScreencaptureFault(ScreencaptureFault fault) {
    const std::string path(kScreencapturePath);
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
