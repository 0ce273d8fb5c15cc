#pragma once

#include <string>
#include <string_view>

namespace zef::client {

// The file an `inspect` writes for its output path argument: the path read as the host's output
// path rule reads it (repeated slashes and "." dropped, ".." taking back the component before it),
// so that the client and the host name one file. Throws a ClientRefusal naming the argument when
// it is not absolute (a relative path, "~" or a file URL), is no UTF-8 text (which neither the
// request nor the reply could carry), names a folder rather than a file (it ends with "/", "."
// or "..", or a folder, or a link to one, stands there), or names what inspect never replaces
// (a FIFO, a device, a socket, another user's file or link), saying what stands there.
std::string inspectOutputPath(std::string_view argument);

} // namespace zef::client
