#include "TovikAutomationKit/AccessibilityReading/ElementDetectionResultBuilder.hpp"

#include <algorithm>

#include "TovikAutomationKit/AccessibilityReading/DialogElementClassifier.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectionMetadata.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptResolver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptError.hpp"

namespace tovik::automation {

namespace {

// The selection of `element` may stand only where its focus is proven against the receipt the
// observed window carries; a failed proof only decides the removal.
bool selectionIsProven(const DetectedElement& element, const std::optional<WindowContext>& context) {
    if (!element.selectedTextRange() || !context || !context->focusedElement || element.isFocused() != true)
        return false;
    try {
        const FocusedElementIdentity receipt = FocusedElementReceiptResolver::receipt(element, *context);
        FocusedElementReceiptResolver::validate(receipt, *context->focusedElement,
                                                KeyboardFocusValidationPhase::initial);
        return true;
    } catch (const FocusedElementReceiptError&) {
        return false;
    }
}

} // namespace

std::vector<std::string> ElementDetectionResultBuilder::truncationWarnings(
    const std::optional<DetectionTruncationInfo>& truncationInfo) {
    std::vector<std::string> warnings;
    if (!truncationInfo)
        return warnings;
    if (truncationInfo->maxDepthReached)
        warnings.emplace_back("ax_truncated_depth");
    if (truncationInfo->maxElementCountReached)
        warnings.emplace_back("ax_truncated_count");
    if (truncationInfo->maxChildrenPerNodeReached)
        warnings.emplace_back("ax_truncated_children");
    if (truncationInfo->deadlineReached)
        warnings.emplace_back("ax_truncated_deadline");
    if (truncationInfo->incompleteAccessibilityRead)
        warnings.emplace_back("ax_incomplete_read");
    return warnings;
}

ElementDetectionResult
ElementDetectionResultBuilder::makeResult(const std::string& snapshotId, const std::string& screenshotPath,
                                          const std::vector<DetectedElement>& elements, bool usedCache,
                                          const std::optional<WindowContext>& windowContext, bool isDialog,
                                          double detectionTime,
                                          const std::optional<DetectionTruncationInfo>& truncationInfo,
                                          const std::optional<ApplicationScopedAccessibilityFallbackOrigin>&
                                              applicationScopedAccessibilityFallbackOrigin,
                                          const std::optional<std::string>& corroboratedFocusedElementID,
                                          const std::vector<std::string>& additionalWarnings) {
    std::vector<std::string> warnings;
    if (usedCache)
        warnings.emplace_back(cacheHitWarning);
    for (std::string& warning : truncationWarnings(truncationInfo))
        warnings.push_back(std::move(warning));
    warnings.insert(warnings.end(), additionalWarnings.begin(), additionalWarnings.end());

    const bool truncated = truncationInfo && truncationInfo->isTruncated();
    const bool fallbackMarked =
        std::find(warnings.begin(), warnings.end(),
                  DetectionMetadata::applicationScopedAccessibilityFallbackWarning) != warnings.end();
    std::optional<WindowContext> context;
    bool selectionTrusted = false;
    if (usedCache || applicationScopedAccessibilityFallbackOrigin) {
        context = FocusedElementReceiptResolver::clearingObservedFocus(windowContext);
    } else {
        const bool partial = truncated || fallbackMarked;
        context = FocusedElementReceiptResolver::attachingObservedFocus(
            windowContext, elements, partial ? std::nullopt : corroboratedFocusedElementID);
        selectionTrusted = !partial;
    }

    std::vector<DetectedElement> finished;
    finished.reserve(elements.size());
    for (const DetectedElement& element : elements) {
        if (selectionTrusted && selectionIsProven(element, context)) {
            finished.push_back(element);
        } else {
            finished.push_back(element.replacingSelectedTextRange(std::nullopt));
        }
    }

    const bool dialog = isDialog || DialogElementClassifier::containsDialog(elements);
    DetectionMetadata metadata(
        detectionTime, static_cast<std::int64_t>(elements.size()), usedCache ? "Ulmark (cached)" : "Ulmark",
        std::move(warnings), std::move(context), dialog, truncationInfo,
        applicationScopedAccessibilityFallbackOrigin, std::nullopt, std::nullopt, std::nullopt);
    return ElementDetectionResult{snapshotId, screenshotPath, group(finished), std::move(metadata)};
}

DetectedElements ElementDetectionResultBuilder::group(const std::vector<DetectedElement>& elements) {
    DetectedElements groups;
    for (const DetectedElement& element : elements) {
        switch (element.type) {
        case ElementType::button:
            groups.buttons.push_back(element);
            break;
        case ElementType::textField:
            groups.textFields.push_back(element);
            break;
        case ElementType::link:
            groups.links.push_back(element);
            break;
        case ElementType::image:
            groups.images.push_back(element);
            break;
        case ElementType::group:
            groups.groups.push_back(element);
            break;
        case ElementType::slider:
            groups.sliders.push_back(element);
            break;
        case ElementType::checkbox:
            groups.checkboxes.push_back(element);
            break;
        case ElementType::menu:
            groups.menus.push_back(element);
            break;
        case ElementType::other:
        case ElementType::staticText:
        case ElementType::radioButton:
        case ElementType::menuItem:
        case ElementType::window:
        case ElementType::dialog:
            groups.other.push_back(element);
            break;
        }
    }
    return groups;
}

} // namespace tovik::automation
