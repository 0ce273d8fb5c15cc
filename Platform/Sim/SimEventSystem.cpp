/*
 * Takes events posted to the simulated desktop, logs them, records them in the state tables and
 * turns them into clicks, key presses, drags and scrolling. A post at a tap carries no pid; public
 * and private posts to a process share one path that passes the pid along, and both kinds meet in
 * `deliver`. Model state is read and changed under the model's mutex, while batches, clicks, key
 * presses and hooks run after it is released. Services that the desktop can switch off answer
 * false or an empty optional when they are off.
 */
#include "Platform/Sim/SimEventSystem.hpp"

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Sim/DesktopModel.hpp"

namespace platform::sim {

SimEventSystem::SimEventSystem(std::shared_ptr<DesktopModel> model) : model_(std::move(model)) {}

void SimEventSystem::post(cg::EventTapLocation tap, const cg::Event& event) {
    const auto route = tap == cg::EventTapLocation::hidEventTap ? cg::EventStateTables::Route::hidTap
                                                                : cg::EventStateTables::Route::sessionTap;
    bool allowed = false;
    std::function<void()> hook;
    Desktop::EventRecordingFault recording;
    {
        // A refused event is still logged, with `allowed` false, and still counts as input. What
        // the later steps need is copied out here, so that they can run without the lock.
        std::lock_guard lock(model_->mutex);
        allowed = model_->postEvents;
        model_->postedEvents.push_back({tap, std::nullopt, event, allowed});
        hook = model_->countInput();
        if (allowed) recording = model_->eventRecordingFault(event.type());
        if (recording.kind == Desktop::EventRecordingFault::Kind::late) scheduleLateRecord(event, route, recording.delay);
    }
    if (allowed) {
        // A late record was scheduled above, and any other fault leaves the tables untouched. The
        // event is delivered in each of these cases, so the tables can lag behind what the desktop
        // did.
        if (recording.kind == Desktop::EventRecordingFault::Kind::none) stateTables().record(event, route);
        if (cg::isMouseEventType(event.type())) model_->displays->setCursor(event.location());
        deliver(event, std::nullopt, false);
    }
    // Called last and outside the lock, so the hook may itself call methods that take the model's
    // mutex.
    if (hook) hook();
}

void SimEventSystem::scheduleLateRecord(const cg::Event& event, cg::EventStateTables::Route route,
                                        std::chrono::nanoseconds delay) {
    // The weak pointer avoids a cycle, as this object owns the model that holds the work; if the
    // system is gone by then, the record is dropped. It requires that the system is owned by a
    // shared pointer. The event is captured by copy because the caller's may no longer exist.
    model_->later(delay, [system = weak_from_this(), event, route](DesktopModel&, Batch&) {
        if (const auto alive = system.lock()) alive->stateTables().record(event, route);
    });
}

void SimEventSystem::postToPid(std::int32_t pid, const cg::Event& event) { sendToPid(pid, event, false); }

bool SimEventSystem::postToPidPrivately(std::int32_t pid, const cg::Event& event) {
    {
        // The lock ends with this block because `sendToPid` takes it again. With the service off,
        // nothing is logged or counted.
        std::lock_guard lock(model_->mutex);
        if (!model_->privateInput.postToPid) return false;
    }
    sendToPid(pid, event, true);
    return true;
}

// Unlike a post at a tap, this consults no recording fault and leaves the cursor where it is.
void SimEventSystem::sendToPid(std::int32_t pid, const cg::Event& event, bool privatePost) {
    bool allowed = false;
    std::function<void()> hook;
    {
        std::lock_guard lock(model_->mutex);
        allowed = model_->postEvents;
        model_->postedEvents.push_back({std::nullopt, pid, event, allowed, privatePost});
        hook = model_->countInput();
    }
    if (allowed) {
        stateTables().record(event, cg::EventStateTables::Route::process);
        deliver(event, pid, privatePost);
    }
    if (hook) hook();
}

void SimEventSystem::deliver(const cg::Event& event, std::optional<std::int32_t> pid, bool privatePost) {
    if (cg::isMouseEventType(event.type()) || event.type() == cg::EventType::scrollWheel) {
        Batch batch;
        // Only `routePointer` changes this, so mouse events at a tap always go on to the switch
        // below.
        auto routing = DesktopModel::Routing::unrouted;
        {
            std::lock_guard lock(model_->mutex);
            if (pid) {
                routing = model_->routePointer(*pid, event, privatePost, batch);
            } else if (event.type() == cg::EventType::scrollWheel) {
                model_->wheel(std::nullopt, event.location(), event, batch);
            } else {
                // Gets every mouse event at a tap, presses and releases as well as drags; the
                // click for a press or release follows separately below.
                model_->tapDrag(event, batch);
            }
        }
        model_->commit(batch);
        // A routed event has already been handled, and going on would click a second time.
        if (routing != DesktopModel::Routing::unrouted) return;
    }
    // Empty when the number does not fit, as with -1; the press or release is then dropped.
    const auto button = narrow<std::uint32_t>(event.integerValueField(cg::EventField::mouseEventButtonNumber));
    switch (event.type()) {
    case cg::EventType::leftMouseDown:
    case cg::EventType::rightMouseDown:
    case cg::EventType::otherMouseDown:
        if (button) model_->click(Desktop::MousePhase::down, event.location(), *button, pid);
        return;
    case cg::EventType::leftMouseUp:
    case cg::EventType::rightMouseUp:
    case cg::EventType::otherMouseUp:
        if (button) model_->click(Desktop::MousePhase::up, event.location(), *button, pid);
        return;
    case cg::EventType::keyDown: {
        // Key codes must fit 16 bits: 70000, above the limit of 65535, gives nothing and the
        // key-down is ignored.
        const auto key = narrow<std::uint16_t>(event.integerValueField(cg::EventField::keyboardEventKeycode));
        if (!key) return;
        const cg::EventFlags flags = event.flags();
        std::string characters;
        // The event's own string wins even with option or control held, as those flags are only
        // tested when it is empty.
        if (!event.keyboardUnicodeString().empty()) {
            characters = text::fromUTF16(event.keyboardUnicodeString());
        } else if ((flags & (cg::EventFlags::alternate() | cg::EventFlags::control())).isEmpty()) {
            // Only shift and caps lock reach the layout, and both bits are set when both are on.
            // Other flags, such as command, do not alter the characters but are passed on with the
            // key press.
            std::uint32_t state = 0;
            if (flags.contains(cg::EventFlags::shift())) state |= keyboard::KeyboardLayout::shiftKeyState;
            if (flags.contains(cg::EventFlags::alphaShift())) state |= keyboard::KeyboardLayout::alphaLockKeyState;
            // The shared pointer keeps this layout alive while it translates without the lock,
            // even if the desktop switches to another.
            const auto layout = currentKeyboardLayout();
            const auto translation = layout ? layout->translate(*key, state) : std::nullopt;
            if (translation) characters = text::fromUTF16(translation->text);
        }
        // Sent even when `characters` is empty, so a shortcut with control still arrives as a key
        // code and flags.
        model_->pressKey(*key, flags.rawValue(), characters, pid);
        return;
    }
    // Drags and wheel events have had their effect above, before the switch.
    case cg::EventType::null:
    case cg::EventType::mouseMoved:
    case cg::EventType::leftMouseDragged:
    case cg::EventType::rightMouseDragged:
    case cg::EventType::otherMouseDragged:
    case cg::EventType::keyUp:
    case cg::EventType::flagsChanged:
    case cg::EventType::scrollWheel:
        return;
    }
}

bool SimEventSystem::preflightPostEventAccess() {
    std::lock_guard lock(model_->mutex);
    return model_->postEvents;
}

// Answers the current permission and never grants it.
bool SimEventSystem::requestPostEventAccess() { return preflightPostEventAccess(); }

std::shared_ptr<const keyboard::KeyboardLayout> SimEventSystem::currentKeyboardLayout() {
    std::lock_guard lock(model_->mutex);
    return model_->keyboardLayout;
}

Point SimEventSystem::cursorLocation() { return model_->displays->cursor(); }

bool SimEventSystem::setWindowLocation(cg::Event& event, Point windowLocation) {
    std::lock_guard lock(model_->mutex);
    if (!model_->privateInput.windowLocation) return false;
    event.setWindowLocation(windowLocation);
    return true;
}

// An empty optional means the service is off; `kProcNotFound` with an empty serial number means it
// is on but no live process has this pid.
std::optional<cg::EventSystem::ProcessForPID> SimEventSystem::getProcessForPID(std::int32_t pid) {
    std::lock_guard lock(model_->mutex);
    if (!model_->privateInput.eventRecords) return std::nullopt;
    const Process* process = model_->liveProcess(pid);
    if (process == nullptr) return ProcessForPID{kProcNotFound, {}};
    return ProcessForPID{kNoErr, DesktopModel::serialNumber(*process)};
}

std::optional<cg::EventSystem::PIDForProcess> SimEventSystem::getProcessPID(ProcessSerialNumber psn) {
    std::lock_guard lock(model_->mutex);
    if (!model_->privateInput.eventRecords) return std::nullopt;
    const Process* process = model_->liveProcess(psn);
    if (process == nullptr) return PIDForProcess{kProcNotFound, 0};
    // The fault can make the round trip disagree: with `roundTripPid` 501, a live process 500 is
    // answered as 501, still with `kNoErr`.
    return PIDForProcess{kNoErr, model_->eventRecordFaults.roundTripPid.value_or(process->pid)};
}

std::optional<std::int32_t> SimEventSystem::postEventRecordTo(ProcessSerialNumber psn,
                                                              std::span<const std::uint8_t> record) {
    Batch batch;
    std::int32_t status = 0;
    {
        std::lock_guard lock(model_->mutex);
        if (!model_->privateInput.eventRecords) return std::nullopt;
        status = model_->postEventRecord(psn, record, batch);
    }
    // Committed whatever the status, so effects gathered before an error code are still carried
    // out.
    model_->commit(batch);
    return status;
}

} // namespace platform::sim
