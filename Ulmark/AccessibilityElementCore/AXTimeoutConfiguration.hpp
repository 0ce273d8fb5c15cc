#pragma once

namespace ulmark {

struct AXTimeoutConfiguration {
    // Sets the messaging time-out every element of this process uses unless it has its own;
    // a refusal is only logged.
    static void setGlobalTimeout(float seconds);
};

} // namespace ulmark
