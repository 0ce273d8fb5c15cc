#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// The process environment. `get` and `snapshot` are the only places the project reads it, so
// reads and the tests' writes are serialised with each other.

namespace platform::env {

std::optional<std::string> get(std::string_view name);

// Every variable as it stands now, for the callers that take the environment as a whole. An
// entry without "=" is not a variable and is left out; when a name appears twice, the first
// entry counts, as for `get`.
std::map<std::string, std::string> snapshot();

// For tests (through platform::testing::ScopedEnv).
void set(std::string_view name, std::string_view value);
void unset(std::string_view name);

} // namespace platform::env
