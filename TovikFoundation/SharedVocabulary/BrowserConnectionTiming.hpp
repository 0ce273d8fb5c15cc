#pragma once

namespace tovik {

// Time limits of a browser connection, in seconds. The bridge transport outlasts the
// end-to-end limit by 5 s so that the end-to-end failure, not a transport time-out, reaches
// the caller.
struct BrowserConnectionTiming {
    BrowserConnectionTiming() = delete;

    static constexpr double endToEndTimeoutSeconds = 90;
    static constexpr double approvalTimeoutSeconds = 60;
    static constexpr double bridgeTransportTimeoutSeconds = 95;
};

} // namespace tovik
