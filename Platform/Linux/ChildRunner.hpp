#pragma once

#include "Platform/Desktop/ChildProcess.hpp"

namespace platform::linux_ {

// Starts real programs through `startChild` (ChildStart.hpp), the child-side preparation it
// shares with the stopped spawn of an agent run. The child gets exactly descriptors 0 to 2, an
// empty signal mask and every signal at its default action (whatever this process set for
// itself). Each child is held by a process file descriptor taken right after the
// spawn, so no signal and no wait can reach a later process that reuses its id; one waiter
// thread per child polls that descriptor and the child's pipes, drains the pipes while it
// runs and reaps it when it ends.
class ChildRunner final : public process::ChildRunner {
public:
    std::shared_ptr<process::Child> launch(const process::LaunchRequest& request) override;
};

} // namespace platform::linux_
