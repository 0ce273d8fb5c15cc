#include "Platform/Sim/SimEventSystem.hpp"

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Sim/DesktopModel.hpp"

namespace platform::sim {

SimEventSystem::SimEventSystem(std::shared_ptr<DesktopModel> model) : model_(std::move(model)) {}

void SimEventSystem::post(cg::EventTapLocation tap, const cg::Event& event) {
    bool allowed = false;
    {
        std::lock_guard lock(model_->mutex);
        allowed = model_->postEvents;
        model_->postedEvents.push_back({tap, std::nullopt, event, allowed});
    }
    if (!allowed) return;
    stateTables().record(event, tap == cg::EventTapLocation::hidEventTap ? cg::EventStateTables::Route::hidTap
                                                                         : cg::EventStateTables::Route::sessionTap);
    if (cg::isMouseEventType(event.type())) model_->displays->setCursor(event.location());
    deliver(event, std::nullopt);
}

void SimEventSystem::postToPid(std::int32_t pid, const cg::Event& event) {
    bool allowed = false;
    {
        std::lock_guard lock(model_->mutex);
        allowed = model_->postEvents;
        model_->postedEvents.push_back({std::nullopt, pid, event, allowed});
    }
    if (!allowed) return;
    stateTables().record(event, cg::EventStateTables::Route::process);
    deliver(event, pid);
}

void SimEventSystem::deliver(const cg::Event& event, std::optional<std::int32_t> pid) {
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
        const auto key = narrow<std::uint16_t>(event.integerValueField(cg::EventField::keyboardEventKeycode));
        if (!key) return;
        const cg::EventFlags flags = event.flags();
        std::string characters;
        if (!event.keyboardUnicodeString().empty()) {
            characters = text::fromUTF16(event.keyboardUnicodeString());
        } else if ((flags & (cg::EventFlags::alternate() | cg::EventFlags::control())).isEmpty()) {
            std::uint32_t state = 0;
            if (flags.contains(cg::EventFlags::shift())) state |= keyboard::KeyboardLayout::shiftKeyState;
            if (flags.contains(cg::EventFlags::alphaShift())) state |= keyboard::KeyboardLayout::alphaLockKeyState;
            const auto layout = currentKeyboardLayout();
            const auto translation = layout ? layout->translate(*key, state) : std::nullopt;
            if (translation) characters = text::fromUTF16(translation->text);
        }
        model_->pressKey(*key, flags.rawValue(), characters, pid);
        return;
    }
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

bool SimEventSystem::requestPostEventAccess() { return preflightPostEventAccess(); }

std::shared_ptr<const keyboard::KeyboardLayout> SimEventSystem::currentKeyboardLayout() {
    std::lock_guard lock(model_->mutex);
    return model_->keyboardLayout;
}

Point SimEventSystem::cursorLocation() { return model_->displays->cursor(); }

} // namespace platform::sim
