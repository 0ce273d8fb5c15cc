#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zef::client {

// The first of an application inventory's warnings that names the process `pid` ("PID <pid>", not
// the start of a longer number) as left out for not answering: the one that says why a request
// about it finds it missing, which a refresh of the listing would not change. A warning that it
// changed process generation is no such reason: a new listing names the new generation.
std::optional<std::string> applicationLeftOut(const std::vector<std::string>& warnings, std::int32_t pid);

// What a request about that application answers: that it is not answering, the listing's own
// `warning`, what was not done (`notDone`, "so its menus were not read") and what the user can do.
std::string applicationNotAnsweringMessage(std::int32_t pid, const std::string& warning, std::string_view notDone);

} // namespace zef::client
