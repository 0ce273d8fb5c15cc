#pragma once

#include "Platform/Desktop/ChildProcess.hpp"

namespace tovik::automation {

// Waits for a started helper tool to exit, at most `timeoutSeconds`, suspended on its exit (the
// caller's domain is free meanwhile) and not cut short by cancellation. When the time is up
// the child is asked to terminate, given 1 s, killed when still running, given 1 s more, and
// `TovikError.operationError` "Command timed out after <whole seconds>s" is thrown. A child
// that ended before the wait began is seen at once.
void waitForProcessExit(platform::process::Child& child, double timeoutSeconds);

} // namespace tovik::automation
