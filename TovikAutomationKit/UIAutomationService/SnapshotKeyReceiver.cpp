#include "TovikAutomationKit/UIAutomationService/SnapshotKeyReceiver.hpp"

#include <algorithm>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXDescriptorReader.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptResolver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SentNothingRefusal.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotInfo.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManagerProtocol.hpp"

namespace tovik::automation {

namespace {

// The elements of the snapshot whose receipt is `receipt`, those the snapshot saw focused
// first: only one of them tells the element.
std::vector<DetectedElement> snapshotKeyCandidates(const ElementDetectionResult& snapshot,
                                                   const WindowContext& context,
                                                   const FocusedElementIdentity& receipt) {
    std::vector<DetectedElement> same;
    std::vector<DetectedElement> focused;
    for (const DetectedElement& element : snapshot.elements.all()) {
        try {
            if (!(FocusedElementReceiptResolver::receipt(element, context) == receipt))
                continue;
        } catch (const FocusedElementReceiptError&) {
            continue;
        }
        same.push_back(element);
        const auto flag = element.attributes.find("isFocused");
        if (flag != element.attributes.end() && flag->second == "true")
            focused.push_back(element);
    }
    return focused.empty() ? same : focused;
}

bool recordsTheReceiptAsFocused(const ElementDetectionResult& snapshot, const ExactWindowKeyboardTarget& target) {
    const auto& context = snapshot.metadata.windowContext;
    return context && context->windowID == target.windowIdentity.windowID &&
           context->applicationProcessId == target.windowIdentity.ownerProcessIdentifier &&
           context->focusedElement && *context->focusedElement == target.focusedElement;
}

std::optional<SnapshotKeyReceiver> receiverOf(const ElementDetectionResult& snapshot,
                                              const ExactWindowKeyboardTarget& target) {
    const auto candidates = snapshotKeyCandidates(snapshot, *snapshot.metadata.windowContext, target.focusedElement);
    if (candidates.size() != 1)
        return std::nullopt;
    return SnapshotKeyReceiver{candidates.front().id, SnapshotElementIdentity(candidates.front())};
}

} // namespace

std::optional<SnapshotKeyReceiver> SnapshotKeyReceiver::recordedFor(SnapshotManagerProtocol& snapshots,
                                                                    const ExactWindowKeyboardTarget& target) {
    std::vector<SnapshotInfo> listed = snapshots.listSnapshots();
    std::stable_sort(listed.begin(), listed.end(),
                     [](const SnapshotInfo& a, const SnapshotInfo& b) { return a.createdAt > b.createdAt; });
    for (const SnapshotInfo& info : listed) {
        std::optional<ElementDetectionResult> snapshot;
        try {
            snapshot = snapshots.getDetectionResult(info.id);
        } catch (const platform::CancellationError&) {
            throw;
        } catch (...) {
            continue;
        }
        if (snapshot && recordsTheReceiptAsFocused(*snapshot, target))
            return receiverOf(*snapshot, target);
    }
    return std::nullopt;
}

std::optional<SnapshotKeyReceiver> SnapshotKeyReceiver::named(SnapshotManagerProtocol& snapshots,
                                                              const std::string& snapshotId,
                                                              const ExactWindowKeyboardTarget& target) {
    std::optional<ElementDetectionResult> snapshot;
    try {
        snapshot = snapshots.getDetectionResult(snapshotId);
    } catch (const platform::CancellationError&) {
        throw;
    } catch (...) {
        snapshot.reset();
    }
    if (!snapshot)
        throw SentNothingRefusal::staleSnapshot("snapshot " + snapshotId + " is no longer kept");
    if (!recordsTheReceiptAsFocused(*snapshot, target))
        throw SentNothingRefusal::staleSnapshot("snapshot " + snapshotId +
                                                " did not record this focused element in this window");
    return receiverOf(*snapshot, target);
}

std::optional<std::string> SnapshotKeyReceiver::replacedBy(const platform::ax::ElementRef& live) const {
    if (identity.agreesWith(live))
        return std::nullopt;
    const std::string was = "element " + elementId + " (" + identity.description() + ") is now ";
    const auto read = AXDescriptorReader::describe(live);
    const auto* described = read.as<AXDescriptorReader::ReadResult::Descriptor>();
    if (!described)
        return was + "unreadable";
    const AXDescriptorReader::Descriptor& seen = described->descriptor;
    std::string now = SnapshotElementIdentity::described(seen);
    // A field relabelled under the same title reads as the snapshot's by its first word: its
    // label tells them apart.
    if (now == identity.description())
        for (const std::optional<std::string>* word : {&seen.label, &seen.description}) {
            const std::string text = *word ? platform::text::trimmingWhitespacesAndNewlines(**word) : std::string();
            if (!text.empty() && now.find('"' + text + '"') == std::string::npos) {
                now += " labelled \"" + text + "\"";
                break;
            }
        }
    return was + now;
}

} // namespace tovik::automation
