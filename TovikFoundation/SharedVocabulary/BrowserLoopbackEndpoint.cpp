/*
 * Decides whether a URL names a debugging endpoint on this machine, and whether a reported
 * WebSocket URL belongs to that same endpoint. Both checks parse first, then compare scheme and
 * host in lower case and refuse user, password, query and fragment. make keeps host, port and
 * canonical URL, and matchesWebSocketDebuggerURL compares against that stored host and port.
 */
#include "TovikFoundation/SharedVocabulary/BrowserLoopbackEndpoint.hpp"

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikFoundation/SharedVocabulary/BrowserURLComponents.hpp"

namespace tovik {

namespace {

// Only the three spellings of this machine are accepted; other loopback addresses such as
// 127.0.0.2 are not.
std::optional<std::string> normalizedLoopbackHost(const std::optional<std::string>& host) {
    if (!host)
        return std::nullopt;
    const std::string lowered = platform::text::lowercased(*host);
    if (lowered == "localhost")
        return "localhost";
    if (lowered == "127.0.0.1")
        return "127.0.0.1";
    // The parser leaves an IPv6 literal in its brackets; both forms become the one stored without
    // them.
    if (lowered == "::1" || lowered == "[::1]")
        return "::1";
    return std::nullopt;
}

// Asks for presence, not content: an optional holding "" is true, so a lone "?" counts as extra.
bool hasExtraComponents(const BrowserURLComponents& components) {
    return components.user || components.password || components.query || components.fragment;
}

bool hasScheme(const BrowserURLComponents& components, std::string_view scheme) {
    return components.scheme && platform::text::lowercased(*components.scheme) == scheme;
}

} // namespace

std::optional<BrowserLoopbackEndpoint> BrowserLoopbackEndpoint::make(std::string_view browserURL) {
    const std::optional<BrowserURLComponents> components = BrowserURLComponents::parse(browserURL);
    if (!components)
        return std::nullopt;
    if (!hasScheme(*components, "http"))
        return std::nullopt;
    std::optional<std::string> host = normalizedLoopbackHost(components->host);
    if (!host)
        return std::nullopt;
    // A missing port is refused, not taken as 80.
    if (!components->port || *components->port < 1 || *components->port > 65535)
        return std::nullopt;
    if (hasExtraComponents(*components))
        return std::nullopt;
    if (!components->path.empty() && components->path != "/")
        return std::nullopt;

    // Without brackets the colons of "::1" would run into the one before the port.
    const std::string writtenHost = *host == "::1" ? "[::1]" : *host;
    std::string canonical = "http://" + writtenHost + ":" + platform::text::describe(*components->port) + "/";
    // The canonical form must itself read back as the same endpoint.
    const std::optional<BrowserURLComponents> check = BrowserURLComponents::parse(canonical);
    if (!check || check->host != writtenHost || check->port != components->port)
        return std::nullopt;
    return BrowserLoopbackEndpoint(std::move(*host), *components->port, std::move(canonical));
}

bool BrowserLoopbackEndpoint::matchesWebSocketDebuggerURL(std::string_view webSocketDebuggerURL,
                                                          std::string_view browserID) const {
    if (browserID.empty())
        return false;
    if (platform::text::trimmingWhitespacesAndNewlines(browserID) != browserID)
        return false;
    // A "/" would add a path segment that the final comparison would still accept.
    if (browserID.find('/') != std::string_view::npos)
        return false;
    const std::optional<BrowserURLComponents> components = BrowserURLComponents::parse(webSocketDebuggerURL);
    if (!components)
        return false;
    if (!hasScheme(*components, "ws"))
        return false;
    if (normalizedLoopbackHost(components->host) != normalizedHost_)
        return false;
    // An absent port is unequal to any number, so it needs no check of its own.
    if (components->port != port_)
        return false;
    if (hasExtraComponents(*components))
        return false;
    // Exact and case-sensitive, so a longer ID or a trailing slash fails.
    return components->path == "/devtools/browser/" + std::string(browserID);
}

} // namespace tovik
