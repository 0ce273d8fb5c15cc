#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// The HTTP endpoint of a browser's remote debugging interface on this machine: scheme http,
// host localhost, 127.0.0.1 or ::1, an explicit port, nothing else. Only such endpoints are
// ever connected to, so an agent cannot steer the connection to another host.
class BrowserLoopbackEndpoint {
public:
    // Nothing unless `browserURL` is exactly such an endpoint (with an empty path or "/").
    [[nodiscard]] static std::optional<BrowserLoopbackEndpoint> make(std::string_view browserURL);

    // "localhost", "127.0.0.1" or "::1" (without brackets).
    const std::string& normalizedHost() const { return normalizedHost_; }
    // 1 to 65535.
    std::int64_t port() const { return port_; }
    // "http://<host>:<port>/", the IPv6 host in brackets.
    const std::string& canonicalBrowserURL() const { return canonicalBrowserURL_; }

    // True when `webSocketDebuggerURL` is "ws://<this host>:<this port>/devtools/browser/<browserID>"
    // with nothing more: the browser reported a debugger socket on this very endpoint.
    bool matchesWebSocketDebuggerURL(std::string_view webSocketDebuggerURL, std::string_view browserID) const;

    friend bool operator==(const BrowserLoopbackEndpoint&, const BrowserLoopbackEndpoint&) = default;

private:
    BrowserLoopbackEndpoint(std::string normalizedHost, std::int64_t port, std::string canonicalBrowserURL)
        : normalizedHost_(std::move(normalizedHost)), port_(port),
          canonicalBrowserURL_(std::move(canonicalBrowserURL)) {}

    std::string normalizedHost_;
    std::int64_t port_;
    std::string canonicalBrowserURL_;
};

} // namespace tovik
