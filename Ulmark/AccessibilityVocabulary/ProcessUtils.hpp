#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ulmark {

// The process id of the running application an identifier names: the word "focused" (the
// front-most application), a bundle identifier, the name the user sees (any letter case), the
// path of an application bundle, or a process id written in decimal, tried in that order. Every
// step is narrated in the accessibility log. Main domain only.
std::optional<std::int32_t> pid(std::string_view appIdentifier);

// The name of the application that started this process (its bundle identifier when it has no
// name); nothing when the parent is no application.
std::optional<std::string> getParentProcessName();

} // namespace ulmark
