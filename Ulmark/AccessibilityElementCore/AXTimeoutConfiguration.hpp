#pragma once

namespace ulmark {

struct AXTimeoutConfiguration {
    // Sets the messaging time-out every element of this process uses unless it has its own;
    // a refusal is only logged.
    static void setGlobalTimeout(float seconds);

    // Sets the process-wide time-out for its own lifetime and then puts back the value this
    // process last set (0, the platform's default, before any), on every exit: a short
    // time-out for a few probes must never cut every later message of the process.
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
