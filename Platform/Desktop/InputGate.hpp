#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/Desktop/Event.hpp"
#include "Platform/Desktop/EventSystem.hpp"

namespace platform::cg {

/// The one way input leaves this library: every key, chord, pointer press and release, move with
/// a button held, wheel tick and hold is posted through an InputGate, and nothing else calls the
/// event system's posts (`scripts/lint` refuses any other caller).
///
/// An event goes to whatever the desktop puts in front of it at the instant it is posted: a
/// window that arrived over the point, an application that took the keyboard focus, the
/// application's own confirmation opened by the event before. So the caller hands the gate the
/// proof of its input's target, and the gate guarantees:
///
/// - The proof runs right before every event the gate posts but the releases it owes (below),
///   after whatever pause the caller asked for before that event, and no such event goes out
///   unless it held.
/// - Once a proof fails, the input is lost: nothing more goes out through this gate but the
///   releases it owes (the key-up of a key it pressed, the button-up of a button it pressed), so
///   nothing stays held. An owed release goes whatever the desktop shows (an input may change
///   its own target as it goes, a key-down closing the window it was meant for); a gate posting
///   to a process sends it only while the caller's release proof finds the generation that got
///   the press, and a gate told to prove its releases (`provingReleases`, for a hold) runs the
///   aim's proof before each too, to say that what lay under the press changed while it was held.
/// - A pause, a proof or a post that throws stops the input the same way: the releases owed
///   from that run go out and the error is rethrown.
/// - The gate counts what went out (`posted`, `presses`) and keeps what the failed proof found
///   (`lost`), so that the caller's outcome says exactly how much of its input was sent and why
///   it stopped.
///
/// A caller must hand a proof that reads the desktop as it is now (never a cached answer) and
/// names what is there instead when it fails. A gate serves one input (one click, one typed
/// text, one chord) on one thread; its runs share its tally and its held presses.
class InputGate {
public:
    /// Nothing when `next` lands where the input is aimed; otherwise what lies there instead, in
    /// words ("An element of Viewer (PID 42) lies at (120, 80)."). It may throw.
    using Proof = std::function<std::optional<std::string>(const Event& next)>;
    /// Runs before the proof of `events[index]`: a pause, a hold. It may throw.
    using Pause = std::function<void(std::int64_t index)>;
    /// Takes an event in place of the event system (a test's recorder); false when it reached
    /// nothing.
    using Sink = std::function<bool(const Event& event)>;

    /// How events reach one process: its public post, the window server's private post (nothing
    /// is posted where the runtime lacks it), or the private post with the public one where the
    /// runtime lacks it.
    enum class ProcessPost : std::uint8_t { publicPost, privatePost, privateElsePublic };

    /// The whole desktop, at the HID tap.
    static InputGate desktop(Proof aim, Sink substitute = nullptr);
    /// One process. `release` proves, right before each owed release, that it still goes to the
    /// process generation that got the press; nothing: always.
    static InputGate process(std::int32_t pid, ProcessPost how, Proof aim, Proof release,
                             Sink substitute = nullptr);

    /// Runs the aim's proof before every owed release as well (see above); answers this gate.
    InputGate& provingReleases() {
        provesReleases_ = true;
        return *this;
    }

    /// How a run ended: every event posted with its proof holding; stopped, the input lost (now
    /// or in an earlier run) and only the owed releases sent; or stopped because the post
    /// reached nothing (the private post is missing).
    enum class Run : std::uint8_t { posted, lost, unreachable };

    /// Posts `events` in order, each after `pause(index)` and its proof.
    Run post(std::span<const Event> events, const Pause& pause = nullptr);
    Run post(const Event& event) { return post(std::span<const Event>(&event, 1)); }

    /// Posts, in order, those of `releases` that release what this gate still holds, each after
    /// the release proof; errors of these posts are passed over. For whoever posts a press in a
    /// run of its own and is stopped before its release's run: nothing stays held.
    void releaseOwed(std::span<const Event> releases);

    /// Events handed over so far, owed releases included, and the key and button presses among
    /// them.
    std::int64_t posted() const { return posted_; }
    std::int64_t presses() const { return presses_; }
    /// What the first failed proof found; nothing while every proof held.
    const std::optional<std::string>& lost() const { return lost_; }
    /// Whether a key or button this gate pressed is still down.
    bool holds() const { return !held_.empty(); }

    /// A move of the pointer with no button held (`EventType::mouseMoved` only, at the HID tap):
    /// it presses nothing, so it needs no proof.
    static void movePointer(const Event& move);

    /// What posting a process event record answered.
    struct RecordPost {
        /// What the failed proof found; nothing was posted.
        std::optional<std::string> refused;
        /// The status the record post answered; nothing when the runtime lacks the post.
        std::optional<std::int32_t> status;
    };
    /// Posts `record` to the process `psn` stands for, right after `proof` finds its target
    /// still there.
    static RecordPost postEventRecord(EventSystem::ProcessSerialNumber psn,
                                      std::span<const std::uint8_t> record,
                                      const std::function<std::optional<std::string>()>& proof);

private:
    InputGate(Sink sink, Proof aim, Proof release);

    // A run of releases this gate owes, each after its pause and the aim's proof, needing no
    // memory.
    Run postOwedReleases(std::span<const Event> releases, const Pause& pause);
    // Hands one event to the sink, counting it; false when it reached nothing.
    bool deliver(const Event& event);
    bool owes(const Event& release) const;
    // Whether an event may go by the release proof: any event but an owed release, and an owed
    // release while the generation that got its press holds.
    bool releaseGoes(const Event& event);

    static constexpr std::size_t kHeldRoom = 16;

    Sink sink_;
    Proof aim_;
    Proof release_;
    std::int64_t posted_ = 0;
    std::int64_t presses_ = 0;
    std::optional<std::string> lost_;
    bool provesReleases_ = false;
    // The keys and buttons pressed through this gate and not yet released.
    std::vector<std::int64_t> held_;
};

} // namespace platform::cg
