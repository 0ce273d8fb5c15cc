#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace tovik::bridge {

// Whom the host lets own browser handoff grants and scoped sessions besides the program's own
// bundle identifier: the release Team IDs (none refuses everyone) and the host's own effective
// user. One source, injected by tests; no Team ID is built in.
struct TovikBridgeBrowserHandoffCallerTrust {
    std::set<std::string> releaseTeamIDs;
    std::uint32_t hostEffectiveUserIdentifier = 0;

    // The build configuration's release Team IDs and this process's effective user.
    static TovikBridgeBrowserHandoffCallerTrust current();
};

} // namespace tovik::bridge
