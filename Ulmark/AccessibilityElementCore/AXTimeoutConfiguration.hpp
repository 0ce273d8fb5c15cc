#pragma once

namespace ulmark {

struct AXTimeoutConfiguration {
    // Sets the messaging time-out every element of this process uses unless it has its own;
    // a refusal is only logged. A value the platform took is recorded.
    static void setGlobalTimeout(float seconds);

    // What this process last asked for process-wide (0, the platform default, before anything
    // was set). The platform has no way to read it back, so this record is the only answer.
    static float recordedGlobalTimeout();

    // Sets a process-wide time-out for its own life and puts back the value recorded when it
    // began, on every exit. Scopes nest; each restores what was in force when it began.
    class Scope {
    public:
        explicit Scope(float seconds);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        float previous_;
    };
};

} // namespace ulmark
