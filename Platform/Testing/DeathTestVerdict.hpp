#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform::testing {

// Ends a death-test child with the verdict its parent's EXPECT_EXIT reads: the passing line and
// status 0 when the child found nothing, else every complaint and status 1. The child ends here,
// at once, so that nothing of the test body it was forked in runs on in it.
[[noreturn]] inline void endWithVerdict(const std::string& complaints, const std::string& passing) {
    std::fputs(complaints.empty() ? passing.c_str() : complaints.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(complaints.empty() ? 0 : 1);
}

// The same for a sweep that refuses each allocation in turn, which proves nothing unless it
// refused at least one.
[[noreturn]] inline void endSweepWithVerdict(std::string complaints, std::int64_t refused, const std::string& passing) {
    if (refused <= 0)
        complaints += "no allocation was refused\n";
    endWithVerdict(complaints, passing + " after " + std::to_string(refused) + " refusals\n");
}

} // namespace platform::testing
