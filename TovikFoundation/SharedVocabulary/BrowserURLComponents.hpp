#pragma once

#include "Platform/Core/Url.hpp"

namespace tovik {

// The components of a URL reference, read by the platform's one strict RFC 3986 grammar:
// nothing is trimmed, decoded or normalised. A component that does not occur is absent; one
// that occurs empty (an "@" with nothing before it, a lone "?" or "#") is present and empty.
// Used to judge browser debugging endpoints, so hosts are kept as written: an IP literal keeps
// its brackets and a percent-escaped name is not decoded (and so never matches a loopback
// name). `BrowserURLComponents::parse(text)` gives nothing when `text` is not a URI or
// relative reference.
using BrowserURLComponents = platform::Url::Components;

} // namespace tovik
