#pragma once

#include <optional>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/TaskLocal.hpp"

namespace platform::codesign {

// The instant by which a hash of a file that this task asks for must be done: a hash still
// reading then stops and answers nothing, as for an unreadable file. Bound by a caller whose own
// deadline bounds the question (the host admitting a connection); unbound, a hash reads on to
// the end of the file.
inline const TaskLocal<std::optional<Deadline>>& hashingDeadline() {
    static const auto* deadline = new TaskLocal<std::optional<Deadline>>();
    return *deadline;
}

} // namespace platform::codesign
