#pragma once

#include <optional>
#include <string>
#include <variant>

#include "TovikAutomationKit/AutomationVocabulary/ApplicationActivationRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationHideRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationLaunchRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationQuitRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationRelaunchRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning+Inventory.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationListData.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowListData.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UnifiedToolOutput.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionResult.hpp"

namespace tovik::automation {

// How the rest of the system reaches running applications. Every member runs in the main
// domain; the operations may suspend. A conformer that only implements the identifier-based
// operations gets the request-taking forms, the capability flags and the `…Result` operations
// below; the richer forms come from the refinements (`ApplicationMutationInventoryProviding`,
// `ApplicationServiceActionResultProviding`, `ApplicationServiceTargetedActionResultProviding`),
// which the `…Result` operations discover at run time.
class ApplicationServiceProtocol {
public:
    virtual ~ApplicationServiceProtocol() = default;

    // What the conformer implements beyond the identifier-based operations; none by default.
    virtual bool supportsApplicationLaunchOptions() const { return false; }
    virtual bool supportsSafeBackgroundApplicationLaunchNoOp() const { return false; }
    virtual bool supportsNewApplicationInstanceLaunch() const { return false; }
    virtual bool supportsApplicationWindowReadiness() const { return false; }
    virtual bool supportsApplicationRelaunch() const { return false; }
    virtual bool supportsProcessGenerationPinnedApplicationQuit() const { return false; }
    virtual bool supportsProcessGenerationPinnedApplicationActivation() const { return false; }
    virtual bool supportsProcessGenerationPinnedApplicationHide() const { return false; }

    virtual UnifiedToolOutput<ServiceApplicationListData> listApplications() = 0;
    // The one running application the selector finds, fuzzy search included: for the roads that
    // list or search.
    virtual ServiceApplicationInfo findApplication(const std::string& identifier) = 0;
    // The one running application the selector names by equality, for every road that acts on
    // it: `TovikError.appNotFound` naming the nearest when the search would only have found one
    // that resembles it ("Sticky Notes" for "Notes"). By default `findApplication`'s answer when
    // the selector names it so (the search prefers every equal kind, so an equal one is what it
    // finds when there is one).
    virtual ServiceApplicationInfo namedApplication(const std::string& identifier);
    virtual UnifiedToolOutput<ServiceWindowListData> listWindows(const std::string& for_,
                                                                 std::optional<float> timeout) = 0;
    virtual ServiceApplicationInfo getFrontmostApplication() = 0;
    virtual bool isApplicationRunning(const std::string& identifier) = 0;
    virtual ServiceApplicationInfo launchApplication(const std::string& identifier) = 0;
    // Serves only a plain launch (an identifier, activating, nothing to open or wait for).
    virtual ServiceApplicationInfo launchApplication(const ApplicationLaunchRequest& request);
    // Refuses: atomic relaunch needs a conformer that implements it.
    virtual ServiceApplicationInfo relaunchApplication(const ApplicationRelaunchRequest& request);
    virtual void activateApplication(const std::string& identifier) = 0;
    // Serves only an unpinned request.
    virtual void activateApplication(const ApplicationActivationRequest& request);
    virtual bool quitApplication(const std::string& identifier, bool force) = 0;
    // Serves only an unpinned request.
    virtual bool quitApplication(const ApplicationQuitRequest& request);
    virtual void hideApplication(const std::string& identifier) = 0;
    virtual void unhideApplication(const std::string& identifier) = 0;
    virtual void hideOtherApplications(const std::string& identifier) = 0;
    virtual void showAllApplications() = 0;

    // The richest form the conformer offers of each operation (not customisation points).
    DesktopTargetPlanning::Inventory<ServiceApplicationInfo> mutationApplicationInventory();
    DesktopActionResult<ServiceApplicationInfo>
    launchApplicationResult(const ApplicationLaunchRequest& request);
    DesktopActionResult<ServiceApplicationInfo>
    relaunchApplicationResult(const ApplicationRelaunchRequest& request);
    DesktopActionResult<> activateApplicationResult(const ApplicationActivationRequest& request);
    DesktopActionResult<bool> quitApplicationResult(const ApplicationQuitRequest& request);
    DesktopActionResult<> hideApplicationResult(const std::string& identifier);
    DesktopActionResult<> unhideApplicationResult(const std::string& identifier);
    UIAutomationActionResult<> activateApplicationTargetedResult(const ApplicationActivationRequest& request);
    UIAutomationActionResult<> hideApplicationTargetedResult(const std::string& identifier);
    UIAutomationActionResult<> hideApplicationTargetedResult(const ApplicationHideRequest& request);
    DesktopActionResult<> hideOtherApplicationsResult(const std::string& identifier);
    DesktopActionResult<> showAllApplicationsResult();
};

} // namespace tovik::automation
