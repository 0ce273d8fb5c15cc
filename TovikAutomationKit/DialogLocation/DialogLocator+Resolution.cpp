#include <algorithm>
#include <chrono>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/LoggedError.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataCoordinator.hpp"
#include "TovikAutomationKit/DialogLocation/DialogError.hpp"
#include "TovikAutomationKit/DialogLocation/DialogFileDialogOwningWindow.hpp"
#include "TovikAutomationKit/DialogLocation/DialogLocator.hpp"
#include "TovikAutomationKit/DialogLocation/DialogTraversal.hpp"
#include "TovikAutomationKit/DialogLocation/TitledWindow.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/TargetTextMatching.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

bool hasText(const DialogLocator::OptionalText& text) {
    return text && !text->empty();
}

std::vector<ulmark::Element>
dialogElementsOrNone(const std::optional<std::vector<ulmark::Element>>& elements) {
    return elements.value_or(std::vector<ulmark::Element>{});
}

bool dialogIsNoActiveDialog(const DialogError& error) {
    return error.is<DialogError::NoActiveDialog>();
}

// Whether `title` holds one of the hints (localized, ignoring case).
bool dialogTitleHoldsHint(const std::string& title, const std::vector<std::string>& hints) {
    for (const auto& hint : hints) {
        if (platform::text::localizedCaseInsensitiveContains(title, hint))
            return true;
    }
    return false;
}

// The windows of one listed application that `windowTitle` names, as
// `windowsNamedByTitle` takes them (the application named when `appName` is given),
// or, without a title, those whose title holds a hint; in their order.
std::vector<const ServiceWindowInfo*> dialogListedWindowsNamed(const std::vector<ServiceWindowInfo>& windows,
                                                               const ServiceApplicationInfo& application,
                                                               const DialogLocator::OptionalText& windowTitle,
                                                               const DialogLocator::OptionalText& appName,
                                                               const std::vector<std::string>& hints,
                                                               std::vector<std::string>* partialMatches) {
    std::vector<const ServiceWindowInfo*> named;
    if (!windowTitle) {
        for (const auto& window : windows) {
            if (dialogTitleHoldsHint(window.title, hints))
                named.push_back(&window);
        }
        return named;
    }
    std::vector<TitledWindow> titled;
    titled.reserve(windows.size());
    for (const auto& window : windows)
        titled.push_back({window.title, application.processIdentifier, application.name});
    for (const std::int64_t index : windowsNamedByTitle(
             titled, *windowTitle,
             appName ? std::optional<std::int32_t>(application.processIdentifier) : std::nullopt, partialMatches))
        named.push_back(&windows[static_cast<std::size_t>(index)]);
    return named;
}

// The applications the assist and the fallback may take: no prohibited one, none whose hidden
// state is unknown, and with a hint only one named (or identified) by it ignoring case. A blank
// hint names none.
bool dialogApplicationEligible(const ServiceApplicationInfo& application,
                               const DialogLocator::OptionalText& appName) {
    if (application.activationPolicy == ServiceApplicationActivationPolicy::prohibited ||
        application.isHiddenKnown == false)
        return false;
    if (!appName)
        return true;
    if (isBlankTarget(*appName))
        return false;
    return platform::text::caseInsensitiveEquals(application.name, *appName) ||
           (application.bundleIdentifier &&
            platform::text::caseInsensitiveEquals(*application.bundleIdentifier, *appName));
}

// The listed application a hint lets the assist and the fallback take: an eligible one that is
// the process the hint names, never another of the same name (a second instance), whose windows
// the listing under that name gives as well.
bool dialogListedApplicationNamed(const ServiceApplicationInfo& application,
                                  const DialogLocator::OptionalText& appName,
                                  const std::shared_ptr<platform::workspace::RunningApplication>& named) {
    return dialogApplicationEligible(application, appName) &&
           (!appName || (named && application.processIdentifier == named->processIdentifier()));
}

// Whether `element` may answer a search for the application a hint names: any element without
// a hint, else only one of that application's process. An element whose process cannot be read
// is nobody's.
bool dialogOwnedByNamedApplication(const ulmark::Element& element,
                                   const std::shared_ptr<platform::workspace::RunningApplication>& named) {
    return !named || element.pid() == named->processIdentifier();
}

// Listed window ids are signed 64-bit; only 1...UInt32.max names a window-server window.
std::optional<std::uint32_t> dialogWindowServerID(std::int64_t windowID) {
    if (windowID < 1 || windowID > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(windowID);
}

// A window that the listing under a hinted application's name gives, but whose receipt or
// window-server record names another process (a second process of that name, a reused id): it
// is never that application's to bring forward or to search.
bool dialogListedWindowOfAnotherProcess(const ServiceWindowInfo& window,
                                        const ServiceApplicationInfo& application) {
    if (window.mutationIdentity &&
        window.mutationIdentity->ownerProcessIdentifier != application.processIdentifier)
        return true;
    const auto windowID = dialogWindowServerID(window.windowID);
    const auto record = windowID ? WindowIdentityService::exactWindowServerInfo(*windowID) : std::nullopt;
    return record && record->ownerPID != application.processIdentifier;
}

} // namespace

ulmark::Element DialogLocator::resolveDialogElement(const OptionalText& windowTitle,
                                                    const OptionalText& appName) {
    return resolveDialogElementResolution(windowTitle, appName).element;
}

DialogLocator::DialogElementResolution
DialogLocator::resolveDialogElementResolution(const OptionalText& windowTitle, const OptionalText& appName) {
    if (hasText(appName))
        logger_.debug("Resolving dialog with app hint: {}", *appName);
    // A blank title names no window, and a hint that is blank or names no running application
    // names no dialog (never the focused application's): nothing is read, and nothing is brought
    // forward.
    if (windowTitle && isBlankTarget(*windowTitle))
        throw DialogError::noActiveDialog();
    if (appName && !runningApplication(*appName)) {
        // An application whose name only holds the hint is named, never answered in its stead.
        if (std::vector<std::string> nearest = applicationsResembling(*appName); !nearest.empty())
            throw TovikError::appNotFound(*appName, std::move(nearest));
        throw DialogError::noActiveDialog();
    }
    const auto resolved = [](ulmark::Element element, const char* foundVia) {
        std::string identifier = dialogIdentifier(element);
        return DialogElementResolution{std::move(element), std::move(identifier), foundVia};
    };
    // Windows whose titles only hold the one asked for, which no road took: the refusal names them.
    std::vector<std::string> partialMatches;
    if (auto element = findDialogElementIfAvailable(windowTitle, appName, &partialMatches))
        return resolved(*std::move(element), "find_dialog_element");
    if (!windowTitle)
        throw DialogError::noActiveDialog();
    ensureDialogVisibility(windowTitle, appName, &partialMatches);
    if (auto element = findDialogElementIfAvailable(windowTitle, appName, &partialMatches))
        return resolved(*std::move(element), "ensure_visibility_then_find");
    if (auto element = findDialogViaApplicationService(windowTitle, appName, &partialMatches))
        return resolved(*std::move(element), "application_service");
    if (!partialMatches.empty())
        throw partialTitleRefusal(*windowTitle, partialMatches);
    throw DialogError::noActiveDialog();
}

std::optional<ulmark::Element>
DialogLocator::findDialogElementIfAvailable(const OptionalText& withTitle, const OptionalText& appName,
                                            std::vector<std::string>* partialMatches) {
    try {
        return findDialogElement(withTitle, appName, partialMatches);
    } catch (const DialogError& error) {
        if (dialogIsNoActiveDialog(error))
            return std::nullopt;
        throw;
    }
}

ulmark::Element DialogLocator::findDialogElement(const OptionalText& withTitle, const OptionalText& appName,
                                                 std::vector<std::string>* partialMatches) {
    logger_.debug("Finding dialog element");
    // A hint names one running application before anything is read, and then only that
    // application's elements answer, the focused ones included: a sheet another application
    // shows in front is never taken for the named one's.
    std::shared_ptr<platform::workspace::RunningApplication> named;
    if (appName) {
        named = runningApplication(*appName);
        if (!named)
            throw DialogError::noActiveDialog();
    }
    const auto owned = [&named](const ulmark::Element& element) {
        return dialogOwnedByNamedApplication(element, named);
    };
    // Without a title the first dialog found is the active one. With one, every road is walked
    // to its end and each dialog bearing the title is kept once: two of one exact title are two
    // dialogs the caller has not chosen between, whichever is focused or listed first.
    std::vector<ulmark::Element> found;
    const auto keep = [&](std::vector<ulmark::Element> elements) {
        for (auto& element : elements) {
            if (owned(element) && std::find(found.begin(), found.end(), element) == found.end())
                found.push_back(std::move(element));
        }
        return !withTitle && !found.empty();
    };
    // What the named application's tree points to may be another process's (its focused
    // element's window, a window it lists): such a window is never searched, and a dialog found
    // answers only when it is the named application's own.
    const auto candidatesIn = [&](const ulmark::Element& window) -> std::vector<ulmark::Element> {
        if (!owned(window))
            return {};
        if (withTitle)
            return resolveDialogCandidates(window, *withTitle);
        auto first = resolveDialogCandidate(window, withTitle);
        return first ? std::vector<ulmark::Element>{*std::move(first)} : std::vector<ulmark::Element>{};
    };
    const auto answer = [&]() -> ulmark::Element {
        if (found.empty())
            throw DialogError::noActiveDialog();
        if (found.size() > 1)
            throw sameTitleRefusal(*withTitle, found);
        return found.front();
    };
    const ulmark::Element systemWide = ulmark::Element::systemWide();
    if (const auto focused = systemWide.focusedUIElement(); focused && owned(*focused)) {
        const auto window = onReadLane(*focused, [focused = *focused](const DialogLocator&) {
            return focused.attribute(ulmark::Attribute<platform::ax::ElementRef>("AXWindow"));
        });
        if (window && keep(candidatesIn(ulmark::Element(*window))))
            return answer();
    }
    if (const auto focusedWindow = systemWide.focusedWindow(); focusedWindow && owned(*focusedWindow)) {
        if (keep(candidatesIn(*focusedWindow)))
            return answer();
    }
    std::optional<ulmark::Element> application;
    float timeout = !withTitle && !appName ? activeDialogSearchTimeout_ : targetedDialogSearchTimeout_;
    const auto applicationOf = [this](std::int32_t pid) {
        return onReadLane(pid, [pid](const DialogLocator&) { return ulmark::Element::application(pid); });
    };
    if (named) {
        application = applicationOf(named->processIdentifier());
    } else {
        application = systemWide.focusedApplicationElement();
        if (!application) {
            // The frontmost application's element, read on its lane; without one, the element
            // core's own lookup says so.
            const auto front = platform::workspace::backend()->frontmostApplication();
            application = front ? applicationOf(front->processIdentifier()) : ulmark::Element::focusedApplication();
        }
    }
    if (!application) {
        logger_.error("No focused application found");
        // A dialog the focused window gave is still held against the window server's list.
        if (found.empty())
            throw DialogError::noActiveDialog();
    } else {
        const auto candidates = dialogWindowCandidates(*application, withTitle, appName);
        logger_.debug("Checking {} windows for dialogs", static_cast<std::int64_t>(candidates.size()));
        for (const auto& candidate : candidates) {
            if (keep(candidatesIn(candidate)))
                return answer();
        }
        const auto windowsOf = [this, timeout](const ulmark::Element& owner) {
            return onReadLane(owner, [owner, timeout](const DialogLocator&) {
                return owner.withMessagingTimeout(
                    timeout, [](const ulmark::Element& scoped) { return dialogElementsOrNone(scoped.windows()); });
            });
        };
        if (withTitle) {
            for (const auto& window : windowsOf(*application)) {
                if (keep(candidatesIn(window)))
                    return answer();
            }
        }
        if (scansAllApplicationsForDialogs()) {
            for (const auto& running : platform::workspace::backend()->runningApplications()) {
                if (running && named && running->processIdentifier() != named->processIdentifier())
                    continue;
                // Every application is asked: one that does not answer in time has no windows to
                // give, and the others are still looked at.
                try {
                    const auto owner = running ? applicationOf(running->processIdentifier()) : std::nullopt;
                    if (!owner)
                        continue;
                    for (const auto& window : windowsOf(*owner)) {
                        if (keep(candidatesIn(window)))
                            return answer();
                    }
                } catch (const TovikError& error) {
                    if (named || !error.is<TovikError::Timeout>())
                        throw;
                }
            }
        }
    }
    if (withTitle) {
        std::vector<std::string> unanswered;
        std::vector<ulmark::Element> listed = dialogsUsingCGWindowList(
            withTitle, named ? std::optional<std::int32_t>(named->processIdentifier()) : std::nullopt,
            partialMatches, true, &unanswered);
        // That road answers with the window the server lists; one that holds a dialog found
        // already (a sheet titled as its window) is that dialog, not another.
        std::vector<ulmark::Element> holding;
        for (const auto& dialog : found)
            holding.push_back(file_dialog_steps::fileDialogOwningWindow(dialog, 0.5F));
        std::erase_if(listed, [&](const ulmark::Element& window) {
            return std::find(holding.begin(), holding.end(), window) != holding.end();
        });
        keep(std::move(listed));
        // A listed window of the title whose owner does not answer may be its dialog as well.
        if (!found.empty() && !unanswered.empty()) {
            std::vector<std::string> described;
            for (const auto& dialog : found)
                described.push_back(titledDialogDescription(dialog));
            described.insert(described.end(), unanswered.begin(), unanswered.end());
            throw sameTitleRefusal(*withTitle, described);
        }
    }
    return answer();
}

std::vector<ulmark::Element> DialogLocator::dialogWindowCandidates(const ulmark::Element& in,
                                                                   const OptionalText& title,
                                                                   const OptionalText& appName) const {
    return onReadLane(in, [in, title, appName](const DialogLocator& service) {
        if (title || !appName) {
            const float timeout =
                title ? service.targetedDialogSearchTimeout() : service.activeDialogSearchTimeout();
            return in.withMessagingTimeout(
                timeout, [](const ulmark::Element& scoped) { return dialogElementsOrNone(scoped.windows()); });
        }
        return in.withMessagingTimeout(service.targetedDialogSearchTimeout(), [](const ulmark::Element& scoped) {
            std::vector<ulmark::Element> candidates;
            if (auto focused = scoped.focusedWindow())
                candidates.push_back(*std::move(focused));
            if (auto main = scoped.mainWindow())
                candidates.push_back(*std::move(main));
            return candidates;
        });
    });
}

std::optional<ulmark::Element> DialogLocator::resolveDialogCandidate(const ulmark::Element& in,
                                                                     const OptionalText& matching) const {
    return onReadLane(in, [in, matching](const DialogLocator& service) {
        return DialogTraversal::visitUniqueDepthFirst(
            in,
            [&matching](const ulmark::Element& element) {
                const auto sheets = dialogElementsOrNone(element.sheets());
                if (!matching)
                    return sheets;
                return DialogTraversal::sheetFirstChildren(
                    dialogElementsOrNone(element.children(false)), sheets,
                    [](const ulmark::Element& child) { return child.role() == "AXSheet"; });
            },
            [&service, &matching](const ulmark::Element& element) {
                return service.isDialogElement(element, matching);
            });
    });
}

std::vector<ulmark::Element> DialogLocator::resolveDialogCandidates(const ulmark::Element& in,
                                                                    const std::string& matching) const {
    return onReadLane(in, [in, matching](const DialogLocator& service) {
        // A dialog found is not walked into: what it holds under its title is part of it. A
        // control is no dialog, whatever its title: a window's own "Save" button is not a second
        // dialog titled "Save" beside the panel.
        static const std::set<std::string> controlRoles = {
            "AXButton", "AXMenuButton", "AXPopUpButton", "AXCheckBox", "AXRadioButton", "AXMenuItem",
            "AXMenuBarItem", "AXLink", "AXTextField", "AXTextArea", "AXComboBox", "AXStaticText"};
        std::vector<ulmark::Element> found;
        DialogTraversal::visitUniqueDepthFirst(
            in,
            [&found](const ulmark::Element& element) {
                if (std::find(found.begin(), found.end(), element) != found.end())
                    return std::vector<ulmark::Element>{};
                return DialogTraversal::sheetFirstChildren(
                    dialogElementsOrNone(element.children(false)), dialogElementsOrNone(element.sheets()),
                    [](const ulmark::Element& child) { return child.role() == "AXSheet"; });
            },
            [&](const ulmark::Element& element) {
                if (!controlRoles.contains(element.role().value_or("")) && service.isDialogElement(element, matching))
                    found.push_back(element);
                return false;
            });
        return found;
    });
}

std::string DialogLocator::dialogIdentifier(const ulmark::Element& for_) {
    const std::vector<std::string> parts = DialogAXReadRunner::offMainActor(for_.underlyingElement.pid(), [for_] {
        return std::vector<std::string>{for_.role().value_or("unknown"), for_.subrole().value_or(""),
                                        for_.attribute(ulmark::Attribute<std::string>("AXIdentifier")).value_or(""),
                                        for_.title().value_or("Untitled Dialog")};
    });
    std::string identifier;
    for (const auto& part : parts) {
        const std::string trimmed = platform::text::trimmingWhitespacesAndNewlines(part);
        if (trimmed.empty())
            continue;
        if (!identifier.empty())
            identifier += "|";
        identifier += trimmed;
    }
    return identifier;
}

void DialogLocator::ensureDialogVisibility(const OptionalText& windowTitle, const OptionalText& appName,
                                           std::vector<std::string>* partialMatches) {
    if (!windowTitle && !appName)
        return;
    // The windows the title names, of every application the assist may take: one is brought
    // forward; two of one title are refused naming them, and neither is brought forward.
    struct Pick {
        std::string application;
        std::int32_t pid = 0;
        ServiceWindowInfo window;
        std::uint32_t windowID = 0;
    };
    std::vector<Pick> picks;
    try {
        const auto named = appName ? runningApplication(*appName) : nullptr;
        for (const auto& application : applicationService_->listApplications().data.applications) {
            if (!dialogListedApplicationNamed(application, appName, named))
                continue;
            const auto windows =
                applicationService_->listWindows(application.name, std::nullopt).data.windows;
            for (const ServiceWindowInfo* listed : dialogListedWindowsNamed(windows, application, windowTitle, appName,
                                                                           dialogTitleHints_, partialMatches)) {
                const ServiceWindowInfo& window = *listed;
                if (appName && dialogListedWindowOfAnotherProcess(window, application))
                    continue;
                const auto windowID = dialogWindowServerID(window.windowID);
                if (!windowID)
                    continue;
                picks.push_back(Pick{application.name, application.processIdentifier, window, *windowID});
                // Without a title the first hinted window is the one; with one, every window it
                // names counts.
                if (!windowTitle)
                    break;
            }
            if (!windowTitle && !picks.empty())
                break;
        }
    } catch (...) {
        logger_.debug("Dialog visibility assist failed: {}",
                      platform::loggedDescriptionOf(std::current_exception()));
        return;
    }
    if (windowTitle && picks.size() > 1) {
        std::vector<std::string> described;
        for (const auto& pick : picks)
            described.push_back(pick.application + " (PID " + std::to_string(pick.pid) + ", window " +
                                std::to_string(pick.windowID) + ")");
        throw sameTitleRefusal(*windowTitle, described);
    }
    if (picks.empty())
        return;
    const Pick& pick = picks.front();
    try {
        logger_.info("Focusing dialog candidate '{}' from {}", pick.window.title, pick.application);
        // A service made without a focus service cannot bring the window forward.
        if (!focusService_)
            throw TovikError::operationError("No focus service to bring the dialog window forward");
        FocusWindowDispatchContext context;
        context.expectedIdentity = pick.window.mutationIdentity;
        focusService_->focusWindowWithOwnedLane(pick.windowID, FocusOptions{1.0, 1, true, true}, context);
        platform::taskSleep(std::chrono::milliseconds(200));
    } catch (...) {
        logger_.debug("Dialog visibility assist failed: {}",
                      platform::loggedDescriptionOf(std::current_exception()));
    }
}

std::optional<ulmark::Element>
DialogLocator::findDialogViaApplicationService(const OptionalText& windowTitle, const OptionalText& appName,
                                               std::vector<std::string>* partialMatches) {
    std::vector<ServiceApplicationInfo> applications;
    try {
        applications = applicationService_->listApplications().data.applications;
    } catch (...) {
        return std::nullopt;
    }
    const auto named = appName ? runningApplication(*appName) : nullptr;
    const auto owned = [&named](const ulmark::Element& element) {
        return dialogOwnedByNamedApplication(element, named);
    };
    std::optional<std::string> frontBundle;
    std::optional<std::string> frontName;
    // What the frontmost application calls itself, through the bounded read: one that does not
    // answer names nothing, and every listed application is then taken.
    if (const auto front = platform::workspace::backend()->frontmostApplication()) {
        if (const auto metadata = DetachedApplicationMetadataCoordinator::answered(front->processIdentifier())) {
            if (metadata->bundleIdentifier)
                frontBundle = platform::text::lowercased(*metadata->bundleIdentifier);
            if (metadata->name)
                frontName = platform::text::lowercased(*metadata->name);
        }
    }
    // The window each application's listing gives for the title; every window the title names
    // counts, so that two of one title are refused naming them rather than the first taken.
    struct Listed {
        const ServiceApplicationInfo* application = nullptr;
        ServiceWindowInfo picked;
    };
    std::vector<Listed> listed;
    std::vector<std::string> described;
    for (const auto& application : applications) {
        if (!dialogListedApplicationNamed(application, appName, named))
            continue;
        if (frontBundle) {
            if (application.bundleIdentifier &&
                platform::text::lowercased(*application.bundleIdentifier) != *frontBundle)
                continue;
        } else if (frontName && platform::text::lowercased(application.name) != *frontName) {
            continue;
        }
        std::vector<ServiceWindowInfo> windows;
        try {
            windows = applicationService_->listWindows(application.name, std::nullopt).data.windows;
        } catch (...) {
            continue;
        }
        bool first = true;
        for (const ServiceWindowInfo* window : dialogListedWindowsNamed(windows, application, windowTitle, appName,
                                                                       dialogTitleHints_, partialMatches)) {
            if (appName && dialogListedWindowOfAnotherProcess(*window, application))
                continue;
            described.push_back(application.name + " (PID " + std::to_string(application.processIdentifier) +
                                ", window " + std::to_string(window->windowID) + ")");
            if (first)
                listed.push_back(Listed{&application, *window});
            first = false;
        }
    }
    if (windowTitle && described.size() > 1)
        throw sameTitleRefusal(*windowTitle, described);
    for (const Listed& entry : listed) {
        const ServiceApplicationInfo& application = *entry.application;
        const ServiceWindowInfo* picked = &entry.picked;
        if (const auto windowID = dialogWindowServerID(picked->windowID)) {
            const auto record = WindowIdentityService::exactWindowServerInfo(*windowID);
            const auto owner =
                record ? platform::workspace::backend()->runningApplication(record->ownerPID) : nullptr;
            // The listed window's own title: the one asked for, or the one window of the named
            // application that holds it.
            const OptionalText matching = OptionalText(picked->title);
            const auto found =
                owner ? onReadLane(record->ownerPID,
                                   [owner, windowID = *windowID, matching](
                                       const DialogLocator& service) -> std::optional<ulmark::Element> {
                                       const auto handle =
                                           service.windowIdentityService().findWindow(windowID, owner, 1.0F);
                                       return handle ? service.resolveDialogCandidate(handle->element, matching)
                                                     : std::nullopt;
                                   })
                      : std::nullopt;
            if (found && owned(*found))
                return found;
        }
        const auto running =
            platform::workspace::backend()->runningApplication(application.processIdentifier);
        if (!running)
            continue;
        const ServiceWindowInfo pickedWindow = *picked;
        if (auto found = onReadLane(
                running->processIdentifier(),
                [running, pickedWindow,
                 named](const DialogLocator& service) -> std::optional<ulmark::Element> {
                    const auto element = ulmark::Element::application(*running);
                    const auto accessibilityWindows =
                        element ? element->windowsWithTimeout(service.targetedDialogSearchTimeout()) : std::nullopt;
                    for (const auto& window : dialogElementsOrNone(accessibilityWindows)) {
                        const std::string title = window.title().value_or("");
                        if (title == pickedWindow.title && dialogOwnedByNamedApplication(window, named))
                            return window;
                    }
                    return std::nullopt;
                }))
            return found;
    }
    return std::nullopt;
}

} // namespace tovik::automation
