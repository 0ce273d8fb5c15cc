#pragma once

#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/DialogActionPreparationRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogForcedDismissExecutionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogInputExecutionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogLegacyInputExecutionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogTargetSelector.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PreparedDialogActionReceipt.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogActionResult.hpp"
#include "TovikAutomationKit/DialogLocation/DialogElements.hpp"
#include "TovikAutomationKit/DialogLocation/DialogInfo.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::automation {

// How the bridge reaches the dialog service. Bound to the main domain: every requirement is
// called there, and every default moves there before it forwards or refuses. The defaults
// advertise nothing and refuse what a conformer does not implement. A conformer brings the
// short forms into scope with using-declarations, since overriding a requirement hides the
// forms of the same name.
class DialogServiceProtocol {
public:
    using OptionalText = std::optional<std::string>;

    virtual ~DialogServiceProtocol() = default;

    // Read-only capabilities.
    virtual bool supportsSystemAlertDiscovery() const;
    virtual bool supportsExactProcessIdentifierAppHint() const;
    virtual DesktopActionOutcome::Route foregroundOutcomeRoute() const;
    virtual bool supportsBackgroundExactDialogInput() const;

    virtual DialogInfo findActiveDialog(const OptionalText& windowTitle, const OptionalText& appName) = 0;
    virtual DialogActionResult clickButton(const std::string& buttonText, const OptionalText& windowTitle,
                                           const OptionalText& appName) = 0;
    // Default: forwards with the global fallback allowed, refuses an accessibility-only click.
    virtual DialogActionResult clickButton(const std::string& buttonText, const OptionalText& windowTitle,
                                           const OptionalText& appName, bool allowGlobalFallback);
    virtual DialogActionResult enterText(const std::string& text, const OptionalText& fieldIdentifier,
                                         bool clearExisting, const OptionalText& windowTitle,
                                         const OptionalText& appName) = 0;
    // Default: forwards when the request carries the default focus policy, refuses any other.
    virtual DialogActionResult enterText(const DialogLegacyInputExecutionRequest& request);
    // Default: refuses.
    virtual DialogActionResult enterText(const DialogInputExecutionRequest& request);
    // Default: refuses.
    virtual DialogActionResult enterTextForegroundCompatible(const DialogInputExecutionRequest& request);
    // Default: refuses.
    virtual DialogActionResult forceDismissDialog(const DialogForcedDismissExecutionRequest& request);
    virtual DialogActionResult handleFileDialog(const OptionalText& path, const OptionalText& filename,
                                                const OptionalText& actionButton, bool ensureExpanded,
                                                const OptionalText& appName) = 0;
    virtual DialogActionResult dismissDialog(bool force, const OptionalText& windowTitle,
                                             const OptionalText& appName) = 0;
    virtual DialogElements listDialogElements(const OptionalText& windowTitle,
                                              const OptionalText& appName) = 0;
    // Default: refuses.
    virtual PreparedDialogActionReceipt prepareDialogAction(const DialogActionPreparationRequest& request);
    // Default: refuses.
    virtual DialogActionResult performPreparedDialogAction(const PreparedDialogActionReceipt& receipt);
    // Default: the service is unavailable.
    virtual DialogElements listDialogElements(const DialogTargetSelector& target);

    // The same operations without an application hint.
    DialogInfo findActiveDialog(const OptionalText& windowTitle);
    DialogActionResult clickButton(const std::string& buttonText, const OptionalText& windowTitle);
    DialogActionResult enterText(const std::string& text, const OptionalText& fieldIdentifier,
                                 bool clearExisting, const OptionalText& windowTitle);
    DialogActionResult handleFileDialog(const OptionalText& path, const OptionalText& filename,
                                        const OptionalText& actionButton, bool ensureExpanded);
    DialogActionResult dismissDialog(bool force, const OptionalText& windowTitle);
    DialogElements listDialogElements(const OptionalText& windowTitle);
};

} // namespace tovik::automation
