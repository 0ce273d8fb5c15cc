/*
 * Passes the text to platform::Url::parse and moves each resulting component over unchanged, so
 * the strictness of the grammar is decided there and nothing is normalised here; a failed parse
 * comes back as nullopt.
 */
#include "TovikFoundation/SharedVocabulary/BrowserURLComponents.hpp"

#include "Platform/Core/Url.hpp"

namespace tovik {

std::optional<BrowserURLComponents> BrowserURLComponents::parse(std::string_view text) {
    auto components = platform::Url::parse(text);
    if (!components) return std::nullopt;
    return BrowserURLComponents{
        .scheme = std::move(components->scheme),
        .user = std::move(components->user),
        .password = std::move(components->password),
        .host = std::move(components->host),
        .port = components->port,
        .path = std::move(components->path),
        .query = std::move(components->query),
        .fragment = std::move(components->fragment),
    };
}

} // namespace tovik
