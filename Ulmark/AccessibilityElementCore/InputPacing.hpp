#pragma once

#include <functional>

namespace ulmark {

// The pauses between synthetic input events (key down to key up, press to release, between
// characters). Applications tell a click from a stray press, and a typed character from a
// dropped one, by these gaps, so they are part of what is posted. Tests replace the pause to
// see the gaps without waiting them out.
class InputPacing {
public:
    using Pause = std::function<void(double seconds)>;

    // Waits `seconds` (nothing for 0 or less), blocking the thread without leaving its domain,
    // so no other work there posts events in the middle of a sequence. The default wait is not
    // cut short by the caller's cancellation: stopping between a key's down and up events would
    // leave the key held down in the system.
    static void pause(double seconds);

    // Replaces the pause for its lifetime, then puts back the previous one.
    class Scoped {
    public:
        explicit Scoped(Pause pause);
        ~Scoped();
        Scoped(const Scoped&) = delete;
        Scoped& operator=(const Scoped&) = delete;

    private:
        Pause previous_;
    };
};

} // namespace ulmark
