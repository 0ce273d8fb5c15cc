#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// The components of a URL reference, read by the platform's one strict RFC 3986 grammar
// (platform::Url): nothing is trimmed, decoded or normalised. A component that does not occur
// is absent; one that occurs empty (an "@" with nothing before it, a lone "?" or "#") is
// present and empty. Used to judge browser debugging endpoints, so hosts are kept as written:
// an IP literal keeps its brackets and a percent-escaped name is not decoded (and so never
// matches a loopback name).
struct BrowserURLComponents {
    std::optional<std::string> scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;
    // Absent when the authority has no port digits.
    std::optional<std::int64_t> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // Nothing when `text` is not a URI or relative reference.
    static std::optional<BrowserURLComponents> parse(std::string_view text);

    friend bool operator==(const BrowserURLComponents&, const BrowserURLComponents&) = default;
};

} // namespace tovik
