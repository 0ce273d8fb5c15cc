/*
 * Captures one window through a cached plan, which keeps a filter, a configuration and an expected
 * pixel size together with the window receipt and display topology they were derived from.
 * captureExactWindow gives the executor the steps to look up, build, use, validate and evict a
 * plan. Building a plan and finishing a capture both read the window and display state again and
 * compare it with the recorded one, so that an image leaves only with metadata that still fits it.
 * Differences are reported as stale, while a receipt or topology that cannot be read is reported
 * as unavailable.
 */
#include <algorithm>

#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/RetrySafeStaleWindowPlanError.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCaptureGate.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOperator.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureWindowPlanCacheUnavailableError.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureWindowPlanExecutor.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCapturePlanner.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using SckPlanValidation = ScreenCaptureWindowPlanValidation::Result;

// Validation and output assembly see only the plan, not the caller's argument, so the preference
// is recovered from the key's flag. It must agree with the one the plan was built with, or the
// scale comparisons would fail for an unchanged display.
CaptureScalePreference planPreference(const ScreenCaptureKitOperator::PlanCache::Key& key) {
    return key.usesNativeScale ? CaptureScalePreference::native : CaptureScalePreference::logical1x;
}

// The wrapper type is what tells a stale plan from a final failure; a plain captureFailed with the
// same message would lose that distinction.
RetrySafeStaleWindowPlanError stalePlan(std::string message) {
    return RetrySafeStaleWindowPlanError(TovikError::captureFailed(std::move(message)));
}

} // namespace

ScreenCaptureKitOperator::ExactWindowCaptureOutput
ScreenCaptureKitOperator::captureExactWindow(std::uint32_t windowID, CaptureScalePreference scale,
                                             const std::string& correlationId) {
    // The scale is part of the key because it changes the plan: window 42 has one entry for
    // native, {42, true}, and another for logical size, {42, false}.
    const PlanCache::Key key{windowID, scale == CaptureScalePreference::native};
    auto executed = ScreenCaptureWindowPlanExecutor::execute<PlanHandle, ExactWindowCaptureOutput>(
        [&]() -> std::optional<PlanHandle> {
            std::optional<PlanHandle> plan = exactWindowPlanCache_->value(key, clock_->now());
            if (plan)
                logger_.debug("Reusing warm ScreenCaptureKit exact-window plan", {{"windowID", windowID}},
                              correlationId);
            return plan;
        },
        [&] { return buildExactWindowPlan(key, scale, correlationId); },
        [&](const PlanHandle& plan, CaptureWindowPlanCacheStatus status) {
            // No retry loop here: a wrong size is a stale plan, which the executor rebuilds once.
            auto image = ScreenCaptureKitCaptureGate::captureImage(plan->filter, plan->configuration);
            // Both sides must match exactly. If the plan expects 1600 by 1200 and the window has
            // shrunk so that the image is 1600 by 1000, the image is discarded.
            if (image->width() != plan->expectedWidth || image->height() != plan->expectedHeight) {
                throw RetrySafeStaleWindowPlanError(
                    windowSizeMismatch(*image, plan->expectedWidth, plan->expectedHeight));
            }
            return exactWindowCaptureOutput(std::move(image), *plan, status);
        },
        [&](const PlanHandle& plan) { return validation(*plan); },
        [&](const PlanHandle& plan) { evict(plan); });
    return std::move(executed.output);
}

// Compares the handle, not just the key: if generation 3 fails after generation 4 took its place
// under the same key, the newer entry stays. Erasing drops only the cache's reference, so a caller
// still holding the plan can go on reading it.
void ScreenCaptureKitOperator::evict(const PlanHandle& plan) {
    auto& entries = exactWindowPlanCache_->entries();
    const auto it = entries.find(plan->key);
    if (it != entries.end() && it->second.value == plan)
        entries.erase(it);
}

// Reads the receipt and topology, prepares the filter and configuration, then reads both again.
// Only a plan whose surroundings were equal at both ends is numbered, cached and returned.
ScreenCaptureKitOperator::PlanHandle
ScreenCaptureKitOperator::buildExactWindowPlan(const PlanCache::Key& key, CaptureScalePreference scale,
                                               const std::string& correlationId) {
    const auto receipt = ScreenCaptureWindowPlanReceipt::current(key.windowID);
    if (!receipt)
        throw ScreenCaptureWindowPlanCacheUnavailableError();
    const auto topology = ScreenCaptureDisplayTopology::current();
    if (!topology)
        throw ScreenCaptureWindowPlanCacheUnavailableError();

    const platform::sck::SCShareableContent content =
        ScreenCaptureKitCaptureGate::shareableContent(false, false);
    const auto window =
        std::find_if(content.windows.begin(), content.windows.end(),
                     [&](const platform::sck::SCWindow& w) { return w.windowID == key.windowID; });
    // An absent window is thrown without the stale-plan wrapper, unlike a window that is present
    // but differs from its receipt.
    if (window == content.windows.end()) {
        throw TovikError::windowNotFound("window_id " + platform::text::describe(key.windowID));
    }
    if (!matches(*window, *receipt))
        throw stalePlan("Exact window changed while ScreenCaptureKit prepared its capture plan");
    const auto chosen = resolveDisplayForWindow(*window, content.displays);
    if (!chosen)
        throw TovikError::captureFailed("No displays available for window capture");
    const platform::sck::SCDisplay& display = chosen->display;
    // The scale comes from the topology entry, so that entry must describe the same display in the
    // same place. Its size must also equal the reported width and height: bounds of 1512 by 982
    // pass only with width 1512 and height 982.
    const auto entry =
        std::find_if(topology->displays.begin(), topology->displays.end(),
                     [&](const ScreenCaptureDisplayTopology::Display& candidate) {
                         return candidate.displayID == display.displayID &&
                                candidate.bounds == display.frame &&
                                candidate.bounds.width() == static_cast<double>(display.width) &&
                                candidate.bounds.height() == static_cast<double>(display.height);
                     });
    if (entry == topology->displays.end()) {
        throw stalePlan("ScreenCaptureKit display metadata disagreed with the active display topology");
    }
    // Not an error: the chosen display still supplies the scale and the display id that later
    // checks look up.
    if (!chosen->isMapped) {
        logger_.warning(
            "Window does not map to any enumerated display; using desktop-independent capture filter",
            {{"windowID", key.windowID},
             {"windowFrame", ScreenCapturePlanner::frameText(window->frame)},
             {"displayCount", static_cast<std::int64_t>(content.displays.size())}},
            correlationId);
    }
    const ScalePlan plannedScale = scalePlan(*entry, scale);
    WindowCaptureResources resources = windowCaptureResources(*window, scale, plannedScale.nativeScale);

    // These second reads must stay after the filter and configuration are made; taken earlier,
    // they would miss a change that happened during that work.
    const auto topologyAfter = ScreenCaptureDisplayTopology::current();
    const auto receiptAfter = ScreenCaptureWindowPlanReceipt::current(key.windowID);
    if (!receiptAfter || !topologyAfter)
        throw ScreenCaptureWindowPlanCacheUnavailableError();
    const std::string changedWhileBuilding =
        "Exact window or display topology changed while building its capture plan";
    if (*receiptAfter != *receipt || *topologyAfter != *topology)
        throw stalePlan(changedWhileBuilding);
    const auto* entryAfter = topologyAfter->display(display.displayID);
    if (!entryAfter)
        throw ScreenCaptureWindowPlanCacheUnavailableError();
    // The scale is derived anew and compared on its own, besides the equality of the two
    // topologies.
    if (scalePlan(*entryAfter, scale) != plannedScale)
        throw stalePlan(changedWhileBuilding);

    // Taken after the last check, so a build that fails uses up no number. The value reaches the
    // capture metadata and shows which plan produced an image.
    const std::uint64_t generation = nextExactWindowPlanGeneration_++;
    auto plan = std::make_shared<const ExactWindowCapturePlan>(ExactWindowCapturePlan{
        key, std::move(resources.filter), resources.configuration, resources.expectedWidth,
        resources.expectedHeight, display.displayID, plannedScale, *receipt, *topology, generation});
    logger_.debug("Building cold ScreenCaptureKit exact-window plan",
                  {{"windowID", key.windowID}, {"planGeneration", generation}}, correlationId);
    // The plan is cached before any capture has used it, so one that proves wrong has to leave
    // through evict.
    exactWindowPlanCache_->insert(plan, key, clock_->now());
    return plan;
}

// Judges a plan against the current state without changing the cache or the plan.
ScreenCaptureWindowPlanValidation::Result
ScreenCaptureKitOperator::validation(const ExactWindowCapturePlan& of) const {
    const auto topology = ScreenCaptureDisplayTopology::current();
    if (!topology)
        return SckPlanValidation::unavailable;
    const auto* display = topology->display(of.displayID);
    std::optional<ScalePlan> currentScale;
    if (display != nullptr)
        currentScale = scalePlan(*display, planPreference(of.key));
    const auto receipt = ScreenCaptureWindowPlanReceipt::current(of.key.windowID);
    if (!receipt)
        return SckPlanValidation::unavailable;
    if (*receipt != of.receipt || *topology != of.topology)
        return SckPlanValidation::stale;
    // Tested after the comparison on purpose: if the plan's display was unplugged, the topology
    // differs and the answer is already stale. Unavailable remains for a display that cannot be
    // found although the topologies are equal.
    if (!currentScale)
        return SckPlanValidation::unavailable;
    return *currentScale == of.scalePlan ? SckPlanValidation::valid : SckPlanValidation::stale;
}

// A window without an owning application never matches, and the frame must be equal, so even a
// small move counts as a change. The owner is compared by process id alone; its start identity is
// checked when the output is assembled.
bool ScreenCaptureKitOperator::matches(const platform::sck::SCWindow& window,
                                       const ScreenCaptureWindowPlanReceipt& receipt) {
    return window.windowID == receipt.windowID && window.owningApplication &&
           window.owningApplication->processID == receipt.ownerProcessIdentifier &&
           window.windowLayer == receipt.layer && window.frame == receipt.bounds &&
           window.isOnScreen == receipt.isOnScreen;
}

// Runs after the image is taken and checks the plan once more, piece by piece, while gathering the
// metadata. Any failure throws, and the image is dropped with it.
ScreenCaptureKitOperator::ExactWindowCaptureOutput
ScreenCaptureKitOperator::exactWindowCaptureOutput(std::shared_ptr<const platform::graphics::Image> image,
                                                   const ExactWindowCapturePlan& plan,
                                                   CaptureWindowPlanCacheStatus cacheStatus) const {
    const auto receipt = ScreenCaptureWindowPlanReceipt::current(plan.key.windowID);
    if (!receipt)
        throw ScreenCaptureWindowPlanCacheUnavailableError();
    if (*receipt != plan.receipt)
        throw stalePlan("Exact window changed while ScreenCaptureKit prepared capture metadata");

    const std::int32_t owner = plan.receipt.ownerProcessIdentifier;
    // The whole list is needed, not just this window: its length and the window's position in it
    // go into the metadata.
    const std::vector<SystemWindowIdentity> ownerWindows = SystemIdentityResolver::windowIdentities(owner);
    const auto listed =
        std::find_if(ownerWindows.begin(), ownerWindows.end(),
                     [&](const SystemWindowIdentity& w) { return w.windowID == plan.key.windowID; });
    if (listed == ownerWindows.end() || !listed->ownerProcessStartIdentity) {
        throw ScreenCaptureWindowPlanCacheUnavailableError();
    }
    // The title, bounds and other window details below come from this separate read, so it has to
    // agree with the receipt as well.
    if (ScreenCaptureWindowPlanReceipt::of(*listed) != plan.receipt) {
        throw stalePlan("Exact window changed while ScreenCaptureKit resolved capture metadata");
    }
    const auto topology = ScreenCaptureDisplayTopology::current();
    if (!topology)
        throw ScreenCaptureWindowPlanCacheUnavailableError();
    const auto* display = topology->display(plan.displayID);
    if (*topology != plan.topology || !display) {
        throw stalePlan("Display topology changed while ScreenCaptureKit resolved capture metadata");
    }
    if (scalePlan(*display, planPreference(plan.key)) != plan.scalePlan) {
        throw stalePlan("Display scale changed while ScreenCaptureKit resolved capture metadata");
    }
    // A process id can be reused: if process 500 exits and another starts as 500, the ids agree
    // but the start identities do not. An identity that cannot be read counts as stale here.
    const auto generation = SystemIdentityResolver::processStartIdentity(owner);
    if (!generation || *generation != plan.receipt.ownerProcessStartIdentity) {
        throw stalePlan("Window owner process generation changed while resolving capture metadata");
    }

    WindowMetadataContext context;
    context.mode = CaptureMode::window;
    context.applicationInfo =
        applicationInfo(owner, generation, static_cast<std::int64_t>(ownerWindows.size()), listed->applicationName);
    context.window = {listed->windowID, listed->title, listed->bounds,      listed->isOnScreen,
                      listed->layer,    listed->alpha, listed->sharingState};
    // Zero-based position among the owner's windows, not among those of the whole system: the
    // third entry gives 2.
    context.windowIndex = listed - ownerWindows.begin();
    context.display = {plan.displayID, display->bounds};
    // Pointer subtraction, valid only while display() returns a pointer into this same displays
    // array.
    context.displayIndex = display - topology->displays.data();
    context.scalePlan = plan.scalePlan;
    // The last field is the negated on-screen flag, true for a window that is off screen. Reading
    // the generation is allowed because an empty one has thrown above.
    context.mutationIdentity = WindowMutationIdentity{plan.key.windowID, owner, *generation,
                                                      plan.receipt.bounds, !plan.receipt.isOnScreen};
    context.windowPlanCacheStatus = cacheStatus;
    context.windowPlanCacheGeneration = plan.generation;
    return {std::move(image), std::move(context)};
}

} // namespace tovik::automation
