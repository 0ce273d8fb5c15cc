#pragma once

#include <memory>

#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationIdentifierMatcher.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ApplicationResolving.hpp"

namespace tovik::automation {

// Resolves applications from the workspace's running applications with the shared selector
// matcher, reading the list once per call. It enumerates no windows: the records it returns
// leave the window, launch-state and hidden-state-reliability fields unset. Stateless.
class TovikApplicationResolver final : public ApplicationResolving {
public:
    // The match among the live (not terminated) applications, with its selector proof when the
    // winner's process generation can be read. Throws TovikError::appNotFound or
    // ambiguousAppIdentifier, or the matcher's refusal of the candidate set.
    ServiceApplicationInfo findApplication(const std::string& identifier) override;
    // Read in the main domain; TovikError::appNotFound("frontmost") when there is none.
    ServiceApplicationInfo frontmostApplication() override;

private:
    static ServiceApplicationInfo applicationInfo(const platform::workspace::RunningApplication& application);
    static ApplicationIdentifierMatcher::Candidate identifierCandidate(const platform::workspace::RunningApplication& application);
};

} // namespace tovik::automation
