#pragma once

#include <functional>
#include <map>
#include <string>

namespace tovik {

// The other names of primary keys, lower-cased, to their canonical names ("enter" → "return",
// "[" → "leftbracket", … "caps_lock" → "capslock"). The chord vocabulary and the hot-key parser
// both read keys through this one table, so the client and the host cannot drift apart on them.
const std::map<std::string, std::string, std::less<>>& keyboardPrimaryKeyAliases();

} // namespace tovik
