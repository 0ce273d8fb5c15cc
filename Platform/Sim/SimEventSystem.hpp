#pragma once

#include <memory>

#include "Platform/Desktop/EventSystem.hpp"

namespace platform::sim {

struct DesktopModel;

// The event system of the simulated desktop. A posted event is logged; with the desktop's
// posting permission it is recorded in the state tables and handed to the desktop's input:
// clicks (mouse-down and mouse-up of any button) and key-downs, typed with the desktop's
// keyboard layout and the shift and caps-lock flags unless the event carries its own Unicode
// string. Option and control make the layout type nothing, as it does not model them. An event
// posted at a tap moves the pointer to a mouse event's location; one posted to a process goes
// to that process only and activates nothing. Key-ups, flag changes and scrolling change nothing
// in the model. Thread-safe.
class SimEventSystem final : public cg::EventSystem {
public:
    explicit SimEventSystem(std::shared_ptr<DesktopModel> model);

    void post(cg::EventTapLocation tap, const cg::Event& event) override;
    void postToPid(std::int32_t pid, const cg::Event& event) override;
    bool preflightPostEventAccess() override;
    bool requestPostEventAccess() override;
    std::shared_ptr<const keyboard::KeyboardLayout> currentKeyboardLayout() override;

protected:
    Point cursorLocation() override;

private:
    void deliver(const cg::Event& event, std::optional<std::int32_t> pid);

    std::shared_ptr<DesktopModel> model_;
};

} // namespace platform::sim
