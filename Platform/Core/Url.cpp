#include "Platform/Core/Url.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Precondition.hpp"

namespace platform {

namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int percentHexValue(char c) {
    if (isDigit(c)) return c - '0';
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelimiter(char c) {
    switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
        return true;
    default:
        return false;
    }
}

// Every character is unreserved, a sub-delimiter, one of `extra`, or part of a complete
// percent escape.
bool isEncodedOf(std::string_view text, std::string_view extra) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size())
                return false;
            if (!isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
                return false;
            i += 2;
            continue;
        }
        if (!isUnreserved(c) && !isSubDelimiter(c) && extra.find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

bool isScheme(std::string_view text) {
    if (text.empty() || !isAlpha(text.front()))
        return false;
    for (char c : text) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

// An IP literal's inside: an IPv6 address (hex digits, colons and a dotted tail) or an
// IPvFuture ("v", hex digits, ".", then unreserved, sub-delimiters or ":"). Its exact form
// is not checked further: the only literal anyone accepts is compared as text.
bool isIPLiteralContent(std::string_view text) {
    if (text.empty())
        return false;
    if (text.front() == 'v' || text.front() == 'V') {
        const std::size_t dot = text.find('.');
        if (dot == std::string_view::npos || dot == 1 || dot + 1 == text.size())
            return false;
        for (char c : text.substr(1, dot - 1)) {
            if (!isHexDigit(c))
                return false;
        }
        for (char c : text.substr(dot + 1)) {
            if (!isUnreserved(c) && !isSubDelimiter(c) && c != ':')
                return false;
        }
        return true;
    }
    if (text.find(':') == std::string_view::npos)
        return false;
    for (char c : text) {
        if (!isHexDigit(c) && c != ':' && c != '.')
            return false;
    }
    return true;
}

bool parseAuthority(std::string_view authority, Url::Components& components) {
    std::string_view hostAndPort = authority;
    if (const std::size_t at = authority.find('@'); at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        if (!isEncodedOf(userInfo, ":"))
            return false;
        hostAndPort = authority.substr(at + 1);
        if (const std::size_t colon = userInfo.find(':'); colon != std::string_view::npos) {
            components.user = std::string(userInfo.substr(0, colon));
            components.password = std::string(userInfo.substr(colon + 1));
        } else {
            components.user = std::string(userInfo);
        }
    }

    std::string_view host;
    std::string_view afterHost;
    if (!hostAndPort.empty() && hostAndPort.front() == '[') {
        const std::size_t close = hostAndPort.find(']');
        if (close == std::string_view::npos)
            return false;
        if (!isIPLiteralContent(hostAndPort.substr(1, close - 1)))
            return false;
        host = hostAndPort.substr(0, close + 1);
        afterHost = hostAndPort.substr(close + 1);
    } else {
        const std::size_t colon = hostAndPort.find(':');
        host = hostAndPort.substr(0, colon);
        afterHost = colon == std::string_view::npos ? std::string_view() : hostAndPort.substr(colon);
        if (!isEncodedOf(host, ""))
            return false;
    }
    components.host = std::string(host);

    if (afterHost.empty())
        return true;
    if (afterHost.front() != ':')
        return false;
    const std::string_view digits = afterHost.substr(1);
    if (digits.empty())
        return true;
    std::int64_t port = 0;
    for (char c : digits) {
        if (!isDigit(c))
            return false;
        const std::optional<std::int64_t> shifted = checkedMultiply<std::int64_t>(port, 10);
        if (!shifted)
            return false;
        const std::optional<std::int64_t> next = checkedAdd<std::int64_t>(*shifted, c - '0');
        if (!next)
            return false;
        port = *next;
    }
    components.port = port;
    return true;
}

} // namespace

std::optional<Url::Components> Url::Components::parse(std::string_view text) {
    Components components;
    std::string_view rest = text;

    // The fragment and then the query are what follows the first "#" and then the first "?".
    const auto splitTail = [&rest](char separator, std::optional<std::string>& component) {
        const std::size_t at = rest.find(separator);
        if (at == std::string_view::npos)
            return true;
        const std::string_view tail = rest.substr(at + 1);
        if (!isEncodedOf(tail, ":@/?"))
            return false;
        component = std::string(tail);
        rest = rest.substr(0, at);
        return true;
    };
    if (!splitTail('#', components.fragment) || !splitTail('?', components.query))
        return std::nullopt;

    // A colon before the first slash ends the scheme; a relative reference cannot have one there.
    const std::size_t colon = rest.find(':');
    if (colon != std::string_view::npos && colon < rest.find('/')) {
        const std::string_view scheme = rest.substr(0, colon);
        if (!isScheme(scheme))
            return std::nullopt;
        components.scheme = std::string(scheme);
        rest = rest.substr(colon + 1);
    }

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (!parseAuthority(rest.substr(0, slash), components))
            return std::nullopt;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    if (!isEncodedOf(rest, ":@/"))
        return std::nullopt;
    components.path = std::string(rest);
    return components;
}

std::optional<Url> Url::make(std::string_view text) {
    auto components = Components::parse(text);
    if (!components) return std::nullopt;
    return Url(std::string(text), std::move(*components));
}

Url Url::fileURL(std::string_view path, bool isDirectory) {
    std::string absolute;
    if (!path.starts_with('/')) {
        std::string directory(256, '\0');
        while (::getcwd(directory.data(), directory.size()) == nullptr) {
            if (errno != ERANGE) throw PosixError::fromErrno("getcwd");
            directory.resize(directory.size() * 2);
        }
        directory.resize(std::strlen(directory.c_str()));
        absolute = directory;
        if (!absolute.ends_with('/')) absolute += '/';
    }
    absolute += path;
    if (isDirectory && !absolute.ends_with('/')) absolute += '/';

    constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : absolute) {
        if (isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@' || c == '/') {
            encoded += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        }
    }
    auto url = make("file://" + encoded);
    PLATFORM_PRECONDITION(url.has_value(), "an encoded file path is a valid URL");
    return std::move(*url);
}

bool Url::isFileURL() const {
    const auto& scheme = components_.scheme;
    if (!scheme || scheme->size() != 4) return false;
    std::string lower;
    for (const char c : *scheme) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return lower == "file";
}

std::string Url::path() const {
    const std::string& encoded = components_.path;
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // Escapes are complete: the grammar refuses any other.
        if (encoded[i] == '%') {
            decoded += static_cast<char>(percentHexValue(encoded[i + 1]) * 16 + percentHexValue(encoded[i + 2]));
            i += 2;
        } else {
            decoded += encoded[i];
        }
    }
    if (decoded.size() > 1 && decoded.ends_with('/')) decoded.pop_back();
    return decoded;
}

} // namespace platform
