#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A URL reference (RFC 3986), read strictly and never repaired: every character must be allowed
// where it stands, percent escapes must be complete, and nothing is trimmed, decoded, encoded
// or normalised, so a URL's text is exactly the text it was made from. Only ASCII passes; text
// that would need encoding first (a space, a non-ASCII letter) is refused. A reference without
// a scheme (a relative one) is a URL too; callers that need an absolute URL check `scheme`.
class Url {
public:
    // The components as written. One that does not occur is absent; one that occurs empty (an
    // "@" with nothing before it, a lone "?" or "#") is present and empty. Hosts keep their
    // form: an IP literal keeps its brackets and a percent-escaped name is not decoded.
    struct Components {
        std::optional<std::string> scheme;
        std::optional<std::string> user;
        std::optional<std::string> password;
        std::optional<std::string> host;
        // Absent when the authority has no port digits.
        std::optional<std::int64_t> port;
        std::string path; // percent escapes kept
        std::optional<std::string> query;
        std::optional<std::string> fragment;

        // Only the components, for readers that need no URL object; the grammar of `make`.
        [[nodiscard]] static std::optional<Components> parse(std::string_view text);

        friend bool operator==(const Components&, const Components&) = default;
    };

    // Nothing when `text` is not a URI or relative reference.
    [[nodiscard]] static std::optional<Url> make(std::string_view text);

    // The "file" URL of `path`: every byte that may not stand in a URL path is percent-encoded
    // ("%" itself, spaces, "?", "#", non-ASCII bytes), so any path, whatever its bytes, has a
    // URL whose `path()` gives it back. A relative path is taken from the working directory
    // (PosixError when that cannot be read); `isDirectory` ends the URL with "/".
    static Url fileURL(std::string_view path, bool isDirectory = false);

    const std::string& absoluteString() const { return text_; }
    const Components& components() const { return components_; }
    const std::optional<std::string>& scheme() const { return components_.scheme; }
    const std::optional<std::string>& host() const { return components_.host; }
    const std::optional<std::int64_t>& port() const { return components_.port; }
    const std::optional<std::string>& query() const { return components_.query; }
    const std::optional<std::string>& fragment() const { return components_.fragment; }
    // True for the "file" scheme in any letter case.
    bool isFileURL() const;
    // The path with its percent escapes decoded (to bytes, which need not be UTF-8) and a
    // trailing "/" removed unless the path is the root.
    std::string path() const;

    friend bool operator==(const Url& a, const Url& b) { return a.text_ == b.text_; }

private:
    Url(std::string text, Components components) : text_(std::move(text)), components_(std::move(components)) {}
    std::string text_;
    Components components_;
};

} // namespace platform
