#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetachedApplicationMetadata.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ApplicationResolving.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

// Resolves applications from the workspace's running applications with the shared selector
// matcher, reading the list once per call. What an application says of itself comes from one
// bounded metadata read each, never from the application on the calling thread, so a hung one
// costs its time-out and is left out. It enumerates no windows: the records it returns leave the
// window, launch-state and hidden-state-reliability fields unset. Stateless.
class TovikApplicationResolver final : public ApplicationResolving {
public:
    // The match among the live applications that answered, with its selector proof when the
    // winner's process generation can be read. Throws TovikError::appNotFound or
    // ambiguousAppIdentifier, the matcher's refusal of the candidate set, or TovikError::timeout
    // when a "PID:" selector names a live application that did not answer.
    ServiceApplicationInfo findApplication(const std::string& identifier) override;
    // Read in the main domain; TovikError::appNotFound("frontmost") when there is none,
    // TovikError::timeout when it did not answer.
    ServiceApplicationInfo frontmostApplication() override;

    // The record of what the application of `processIdentifier` answered.
    static ServiceApplicationInfo applicationInfo(std::int32_t processIdentifier,
                                                  const DetachedApplicationMetadata& metadata);

private:
    // "Application PID <pid> did not answer within <seconds>s".
    static TovikError unanswered(std::int32_t processIdentifier);
};

} // namespace tovik::automation
