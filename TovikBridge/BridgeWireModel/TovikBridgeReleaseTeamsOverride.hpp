#pragma once

#include <set>
#include <string>

namespace tovik::bridge {

// Stands in release teams for the configured ones while it lives: `TovikBridgeConstants::
// trustedReleaseTeamIDs()` answers its teams instead, so that tests can sign their command-line
// peers with a throwaway team and run every check that trusts the release teams against it, in
// a build configured with none as in any other. Overrides nest: each one ends before the one in
// force when it was made. Made and ended while no other thread asks for the teams.
class TovikBridgeReleaseTeamsOverride {
public:
    explicit TovikBridgeReleaseTeamsOverride(std::set<std::string> teams);
    ~TovikBridgeReleaseTeamsOverride();
    TovikBridgeReleaseTeamsOverride(const TovikBridgeReleaseTeamsOverride&) = delete;
    TovikBridgeReleaseTeamsOverride& operator=(const TovikBridgeReleaseTeamsOverride&) = delete;

private:
    const std::set<std::string> teams_;
    const std::set<std::string>* const previous_;
};

} // namespace tovik::bridge
