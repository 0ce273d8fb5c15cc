#pragma once

#include <memory>

#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Sim/Desktop.hpp"

namespace platform::sim {

struct DesktopModel;

// The event system of the simulated desktop. A posted event is logged; with the desktop's
// posting permission it is recorded in the state tables and handed to the desktop's input:
// clicks (mouse-down and mouse-up of any button) and key-downs, typed with the desktop's
// keyboard layout and the shift and caps-lock flags unless the event carries its own Unicode
// string. Option and control make the layout type nothing, as it does not model them. An event
// posted at a tap moves the pointer to a mouse event's location; one posted to a process goes
// to that process only and activates nothing, to one window of it when the event is routed
// (Desktop describes routing). A left drag at a tap drags what the mouse-down pressed; a wheel
// event at a tap scrolls what lies under its location. Key-ups and flag changes change nothing
// in the model.
//
// The private services are there as the desktop's switches say: the window-location stamp, the
// private per-process post (delivering as the public one does) and the process event records
// with their serial-number lookups. Thread-safe.
class SimEventSystem final : public cg::EventSystem, public std::enable_shared_from_this<SimEventSystem> {
public:
    explicit SimEventSystem(std::shared_ptr<DesktopModel> model);

    void post(cg::EventTapLocation tap, const cg::Event& event) override;
    void postToPid(std::int32_t pid, const cg::Event& event) override;
    bool preflightPostEventAccess() override;
    bool requestPostEventAccess() override;
    std::shared_ptr<const keyboard::KeyboardLayout> currentKeyboardLayout() override;

    bool setWindowLocation(cg::Event& event, Point windowLocation) override;
    bool postToPidPrivately(std::int32_t pid, const cg::Event& event) override;
    std::optional<ProcessForPID> getProcessForPID(std::int32_t pid) override;
    std::optional<PIDForProcess> getProcessPID(ProcessSerialNumber psn) override;
    std::optional<std::int32_t> postEventRecordTo(ProcessSerialNumber psn, std::span<const std::uint8_t> record) override;

protected:
    Point cursorLocation() override;

private:
    // Into the state tables `delay` from now, through the desktop's later work (lock held).
    void scheduleLateRecord(const cg::Event& event, cg::EventStateTables::Route route, std::chrono::nanoseconds delay);
    void sendToPid(std::int32_t pid, const cg::Event& event, bool privatePost);
    void deliver(const cg::Event& event, std::optional<std::int32_t> pid, bool privatePost);

    std::shared_ptr<DesktopModel> model_;
};

} // namespace platform::sim
