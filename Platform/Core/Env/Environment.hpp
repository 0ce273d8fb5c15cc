#pragma once

#include <optional>
#include <string>
#include <string_view>

// The process environment. `get` is the only place the project reads a variable, so reads and
// the tests' writes are serialised with each other.

namespace platform::env {

std::optional<std::string> get(std::string_view name);

// For tests (through platform::testing::ScopedEnv).
void set(std::string_view name, std::string_view value);
void unset(std::string_view name);

} // namespace platform::env
