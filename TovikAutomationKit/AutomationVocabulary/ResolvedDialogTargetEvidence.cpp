/*
 * Builds, checks, compares and serialises the evidence of which window a dialog selector resolved
 * to. New evidence goes through the public constructor, which refuses application and window facts
 * that disagree with the target and then gathers the proofs. Adding a window proof rebuilds the
 * inputs from the stored fields and runs that same constructor again. Decoding uses the private
 * constructor, which checks nothing, so inconsistent evidence can exist until it is rebuilt.
 */
#include "TovikAutomationKit/AutomationVocabulary/ResolvedDialogTargetEvidence.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

constexpr const char* kMismatch = "Resolved dialog selector evidence does not match its exact target receipt";

// Compares three sources that describe one window: the target's identity, the application's facts
// and the window's own identity. A fact that is missing counts as disagreement, except captured
// bounds, which may be absent on both sides.
bool agrees(const UIAutomationTarget::ExactWindow& target, const ServiceApplicationInfo& application,
            const ServiceWindowInfo& window) {
    const WindowMutationIdentity& identity = target.identity();
    // The start identity is tested first because it is dereferenced below. The process identifier
    // alone is not enough, since the system can give it to a later process.
    if (!application.processStartIdentity ||
        application.processIdentifier != identity.ownerProcessIdentifier ||
        *application.processStartIdentity != identity.ownerProcessStartIdentity) {
        return false;
    }
    if (window.windowID != identity.windowID || !window.mutationIdentity)
        return false;
    const WindowMutationIdentity& windowIdentity = *window.mutationIdentity;
    // The application already equals the target's identity here, so comparing the window with the
    // application ties all three together.
    if (windowIdentity.windowID != identity.windowID ||
        windowIdentity.ownerProcessIdentifier != application.processIdentifier ||
        windowIdentity.ownerProcessStartIdentity != *application.processStartIdentity) {
        return false;
    }
    // Presence must match before the values are compared. After this check, testing one side for a
    // value is enough to dereference both.
    if (windowIdentity.capturedBounds.has_value() != identity.capturedBounds.has_value())
        return false;
    if (windowIdentity.capturedBounds && !(*windowIdentity.capturedBounds == *identity.capturedBounds))
        return false;
    // These are the window's current bounds, checked apart from the captured bounds inside its
    // identity. Index 0 is accepted, -1 is not.
    return window.bounds == target.bounds() && window.index >= 0;
}

} // namespace

ResolvedDialogTargetEvidence::ResolvedDialogTargetEvidence(
    UIAutomationTarget::ExactWindow target, const ServiceApplicationInfo& application,
    const ServiceWindowInfo& window, const std::optional<SelectorResolutionProof>& windowResolutionProof)
    : target_(std::move(target)), applicationBundleIdentifier_(application.bundleIdentifier),
      applicationName_(application.name), applicationBundlePath_(application.bundlePath),
      applicationExecutablePath_(application.executablePath),
      applicationActivationPolicy_(application.activationPolicy), windowTitle_(window.title),
      windowIndex_(window.index) {
    // The check reads the member because the parameter has already been moved from. Throwing here
    // means that no object comes into being with facts that disagree.
    if (!agrees(target_, application, window))
        throw TovikError::invalidInput(kMismatch);
    std::vector<SelectorResolutionProof> proofs;
    if (application.selectorResolutionProofs) {
        // Each application proof is bound to the window that was chosen. The check above
        // guarantees that this window has an identity.
        for (const SelectorResolutionProof& proof : *application.selectorResolutionProofs)
            proofs.push_back(proof.selecting(window.mutationIdentity));
    }
    // The window proof is added as given and comes last, after the application proofs.
    if (windowResolutionProof)
        proofs.push_back(*windowResolutionProof);
    // With no proofs the member stays absent instead of holding an empty list, so its key is left
    // out of the JSON.
    if (!proofs.empty())
        selectorResolutionProofs_ = std::move(proofs);
}

// Stores the values as they are, without the agreement check. Decoding relies on this to return
// exactly what was written.
ResolvedDialogTargetEvidence::ResolvedDialogTargetEvidence(
    UIAutomationTarget::ExactWindow target, std::optional<std::string> applicationBundleIdentifier,
    std::string applicationName, std::optional<std::string> applicationBundlePath,
    std::optional<std::string> applicationExecutablePath,
    std::optional<ServiceApplicationActivationPolicy> applicationActivationPolicy,
    std::optional<std::vector<SelectorResolutionProof>> selectorResolutionProofs, std::string windowTitle,
    std::int64_t windowIndex)
    : target_(std::move(target)), applicationBundleIdentifier_(std::move(applicationBundleIdentifier)),
      applicationName_(std::move(applicationName)), applicationBundlePath_(std::move(applicationBundlePath)),
      applicationExecutablePath_(std::move(applicationExecutablePath)),
      applicationActivationPolicy_(applicationActivationPolicy),
      selectorResolutionProofs_(std::move(selectorResolutionProofs)), windowTitle_(std::move(windowTitle)),
      windowIndex_(windowIndex) {}

// Process identifier and start identity come from the target, the only place where this class
// stores them. Proofs are left unset; a caller that needs them adds them afterwards.
ServiceApplicationInfo ResolvedDialogTargetEvidence::owner() const {
    ServiceApplicationInfo application;
    application.processIdentifier = target_.identity().ownerProcessIdentifier;
    application.processStartIdentity = target_.identity().ownerProcessStartIdentity;
    application.bundleIdentifier = applicationBundleIdentifier_;
    application.name = applicationName_;
    application.bundlePath = applicationBundlePath_;
    application.executablePath = applicationExecutablePath_;
    application.activationPolicy = applicationActivationPolicy_;
    return application;
}

// Goes through the public constructor on purpose, so evidence that was decoded unchecked is
// verified before it gains a proof.
ResolvedDialogTargetEvidence
ResolvedDialogTargetEvidence::addingWindowResolutionProof(const SelectorResolutionProof& proof) const {
    const WindowMutationIdentity& identity = target_.identity();
    std::optional<std::vector<SelectorResolutionProof>> applicationProofs;
    if (selectorResolutionProofs_) {
        applicationProofs.emplace();
        for (const SelectorResolutionProof& kept : *selectorResolutionProofs_) {
            // Window proofs have to be dropped here, because the constructor would treat whatever
            // is in this list as an application proof and bind it again.
            if (kept.scope == SelectorResolutionProof::Scope::application)
                applicationProofs->push_back(kept);
        }
    }
    ServiceApplicationInfo application = owner();
    application.selectorResolutionProofs = std::move(applicationProofs);

    ServiceWindowInfo window;
    window.windowID = identity.windowID;
    window.title = windowTitle_;
    window.index = windowIndex_;
    window.bounds = target_.bounds();
    // The identity is copied from the target, so those comparisons hold by construction. The index
    // is not, so a decoded index of -1 is still refused.
    window.mutationIdentity = identity;
    return ResolvedDialogTargetEvidence(target_, application, window, proof);
}

// Fields that the selector leaves out set no condition, so an empty selector matches any evidence.
// The fields that are present must all agree.
bool ResolvedDialogTargetEvidence::matches(const DialogTargetSelector& selector) const {
    const WindowMutationIdentity& identity = target_.identity();
    if (const auto& identifier = selector.applicationIdentifier()) {
        // The matcher sees the owner with its activation policy, which can narrow the kinds of
        // identifier that it accepts.
        if (!ApplicationIdentifierMatcher::matches(ApplicationIdentifierMatcher::Candidate::from(owner()),
                                                   *identifier))
            return false;
    }
    if (selector.processIdentifier() && *selector.processIdentifier() != identity.ownerProcessIdentifier)
        return false;
    if (selector.windowID() && *selector.windowID() != identity.windowID)
        return false;
    // The title matches on a part of it and without regard to case: "untitled DOC" finds "Untitled
    // Document". The other window fields need exact equality.
    if (selector.windowTitle() &&
        !platform::text::localizedCaseInsensitiveContains(windowTitle_, *selector.windowTitle()))
        return false;
    if (selector.windowIndex() && *selector.windowIndex() != windowIndex_)
        return false;
    return true;
}

// The key names are the wire format and must stay in step with decoding. Target, application name,
// window title and window index are written unconditionally, since decoding fails without them.
void ResolvedDialogTargetEvidence::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("target", target_);
    object.encodeIfPresent("applicationBundleIdentifier", applicationBundleIdentifier_);
    object.encode("applicationName", applicationName_);
    object.encodeIfPresent("applicationBundlePath", applicationBundlePath_);
    object.encodeIfPresent("applicationExecutablePath", applicationExecutablePath_);
    object.encodeIfPresent("applicationActivationPolicy", applicationActivationPolicy_);
    object.encodeIfPresent("selectorResolutionProofs", selectorResolutionProofs_);
    object.encode("windowTitle", windowTitle_);
    object.encode("windowIndex", windowIndex_);
}

ResolvedDialogTargetEvidence ResolvedDialogTargetEvidence::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    auto target = object.decode<UIAutomationTarget::ExactWindow>("target");
    auto bundleIdentifier = object.decodeIfPresent<std::string>("applicationBundleIdentifier");
    auto name = object.decode<std::string>("applicationName");
    auto bundlePath = object.decodeIfPresent<std::string>("applicationBundlePath");
    auto executablePath = object.decodeIfPresent<std::string>("applicationExecutablePath");
    const auto policy =
        object.decodeIfPresent<ServiceApplicationActivationPolicy>("applicationActivationPolicy");
    auto proofs = object.decodeIfPresent<std::vector<SelectorResolutionProof>>("selectorResolutionProofs");
    auto windowTitle = object.decode<std::string>("windowTitle");
    const auto windowIndex = object.decode<std::int64_t>("windowIndex");
    // The argument list selects the private constructor, so a negative index, for example, is kept
    // as received and only refused when a window proof is added.
    return ResolvedDialogTargetEvidence(std::move(target), std::move(bundleIdentifier), std::move(name),
                                        std::move(bundlePath), std::move(executablePath), policy,
                                        std::move(proofs), std::move(windowTitle), windowIndex);
}

} // namespace tovik::automation
