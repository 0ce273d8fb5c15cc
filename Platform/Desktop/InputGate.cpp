#include "Platform/Desktop/InputGate.hpp"

#include <algorithm>
#include <utility>

#include "Platform/Core/Precondition.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventTapLocation.hpp"
#include "Platform/Desktop/PressReleaseSequence.hpp"

namespace platform::cg {

namespace {

// Thrown through the run by the proof that failed: the run's owed releases go out, and the gate
// answers that the input was lost.
struct InputGateLost {};
// Thrown by a post that reached nothing.
struct InputGateUnreachable {};

} // namespace

InputGate::InputGate(Sink sink, Proof aim, Proof release)
    : sink_(std::move(sink)), aim_(std::move(aim)), release_(std::move(release)) {
    PLATFORM_PRECONDITION(aim_ != nullptr, "Every input posted names the proof of its target");
    // Room for what an input holds at once, made before its first event: a press never needs
    // memory once it is under way.
    held_.reserve(kHeldRoom);
}

InputGate InputGate::desktop(Proof aim, Sink substitute) {
    if (!substitute)
        substitute = [](const Event& event) {
            eventSystem()->post(EventTapLocation::hidEventTap, event);
            return true;
        };
    return InputGate(std::move(substitute), std::move(aim), nullptr);
}

InputGate InputGate::process(std::int32_t pid, ProcessPost how, Proof aim, Proof release, Sink substitute) {
    if (!substitute)
        substitute = [pid, how](const Event& event) {
            const auto events = eventSystem();
            switch (how) {
            case ProcessPost::publicPost:
                events->postToPid(pid, event);
                return true;
            case ProcessPost::privatePost:
                return events->postToPidPrivately(pid, event);
            case ProcessPost::privateElsePublic:
                if (!events->postToPidPrivately(pid, event))
                    events->postToPid(pid, event);
                return true;
            }
            return false;
        };
    return InputGate(std::move(substitute), std::move(aim), std::move(release));
}

bool InputGate::owes(const Event& release) const {
    return PressReleaseSequence::releases(release) &&
           std::find(held_.begin(), held_.end(), PressReleaseSequence::heldInput(release)) != held_.end();
}

bool InputGate::releaseGoes(const Event& event) {
    if (!release_ || !owes(event))
        return true;
    auto gone = release_(event);
    if (!gone)
        return true;
    // Another generation may hold the id now: the release is not sent to it.
    if (!lost_)
        lost_ = std::move(gone);
    return false;
}

bool InputGate::deliver(const Event& event) {
    const bool press = PressReleaseSequence::presses(event);
    const bool release = PressReleaseSequence::releases(event);
    const auto input = press || release ? PressReleaseSequence::heldInput(event) : 0;
    // Noted before the post (a press that cannot be noted is not handed over), and counted as
    // handed over once its post is called: a post that throws may still have reached the
    // receiver, which is then owed its release.
    if (press)
        held_.push_back(input);
    ++posted_;
    if (press)
        ++presses_;
    if (sink_(event)) {
        if (release)
            if (const auto found = std::find(held_.begin(), held_.end(), input); found != held_.end())
                held_.erase(found);
        return true;
    }
    --posted_;
    if (press) {
        --presses_;
        held_.pop_back();
    }
    return false;
}

InputGate::Run InputGate::post(std::span<const Event> events, const Pause& pause) {
    if (std::all_of(events.begin(), events.end(), [this](const Event& event) { return owes(event); }))
        return postOwedReleases(events, pause);
    // What the two steps of the run share, in one place: the run needs no memory of its own once
    // it is under way.
    struct Step {
        InputGate& gate;
        std::span<const Event> events;
        const Pause& pause;
        // Whether the event handed to `send` is the one just proven; otherwise the run is
        // releasing what it pressed after it stopped.
        bool proven = false;
    } step{*this, events, pause};
    const auto proveBefore = [&step](std::int64_t index) {
        InputGate& gate = step.gate;
        if (step.pause)
            step.pause(index);
        const Event& next = step.events[static_cast<std::size_t>(index)];
        if (gate.owes(next)) {
            // Owed, it goes whatever the proof finds; the proof says whether the input still holds.
            if (gate.provesReleases_ && !gate.lost_)
                gate.lost_ = gate.aim_(next);
            step.proven = true;
            return;
        }
        if (gate.lost_)
            throw InputGateLost{};
        gate.lost_ = gate.aim_(next);
        if (gate.lost_)
            throw InputGateLost{};
        step.proven = true;
    };
    const auto send = [&step](const Event& event) {
        InputGate& gate = step.gate;
        // Stopped, the run releases only what this gate still holds.
        if (!std::exchange(step.proven, false) && !gate.owes(event))
            return;
        if (gate.releaseGoes(event) && !gate.deliver(event))
            throw InputGateUnreachable{};
    };
    try {
        PressReleaseSequence::post(events, send, proveBefore);
    } catch (const InputGateLost&) {
        return Run::lost;
    } catch (const InputGateUnreachable&) {
        return Run::unreachable;
    }
    return lost_ ? Run::lost : Run::posted;
}

InputGate::Run InputGate::postOwedReleases(std::span<const Event> releases, const Pause& pause) {
    // Every one is owed: it goes whatever the desktop shows, and nothing here needs memory, so
    // a run stopped by running out of memory still lets go of what it pressed.
    for (std::size_t index = 0; index < releases.size(); ++index) {
        try {
            if (pause)
                pause(static_cast<std::int64_t>(index));
            if (provesReleases_ && !lost_)
                lost_ = aim_(releases[index]);
        } catch (...) {
            releaseOwed(releases.subspan(index));
            throw;
        }
        if (releaseGoes(releases[index]) && !deliver(releases[index]))
            return Run::unreachable;
    }
    return lost_ ? Run::lost : Run::posted;
}

void InputGate::releaseOwed(std::span<const Event> releases) {
    for (const Event& release : releases) {
        if (!owes(release))
            continue;
        try {
            if (releaseGoes(release))
                (void)deliver(release);
        } catch (...) {
            // Passed over: the error that stopped the input is the caller's to report.
        }
    }
}

void InputGate::movePointer(const Event& move) {
    PLATFORM_PRECONDITION(move.type() == EventType::mouseMoved, "Only a bare move goes out without a proof");
    eventSystem()->post(EventTapLocation::hidEventTap, move);
}

InputGate::RecordPost InputGate::postEventRecord(EventSystem::ProcessSerialNumber psn,
                                                 std::span<const std::uint8_t> record,
                                                 const std::function<std::optional<std::string>()>& proof) {
    PLATFORM_PRECONDITION(proof != nullptr, "Every input posted names the proof of its target");
    if (auto refused = proof())
        return RecordPost{std::move(refused), std::nullopt};
    return RecordPost{std::nullopt, eventSystem()->postEventRecordTo(psn, record)};
}

} // namespace platform::cg
