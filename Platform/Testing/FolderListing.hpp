#pragma once

#include <map>
#include <string>

namespace platform::testing {

// Every entry below `folder` (recursively, hidden ones too), named from `folder` ("/a/b"), with
// what it is: a regular file's bytes, "-> " and the target of a link (never followed), "folder",
// or "special" for anything else (a FIFO, a socket, a device). Two equal listings mean nothing in
// the folder was added, removed or changed.
std::map<std::string, std::string> folderListing(const std::string& folder);

} // namespace platform::testing
