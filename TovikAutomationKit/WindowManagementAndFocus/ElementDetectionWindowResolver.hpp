#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowContext.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemWindowIdentity.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowIdentityService.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

// Which running application a detection request designates: one field of its context decides
// (the process id, else the exact window's live owner, else the first selector given, else the
// frontmost application) and every other field given must agree with the result. Main domain;
// no lock.
class ElementDetectionWindowResolver {
public:
    using RunningApplication = std::shared_ptr<platform::workspace::RunningApplication>;
    using Candidate = ApplicationIdentifierMatcher::Candidate;
    using ExactWindowIdentityProvider = std::function<std::optional<SystemWindowIdentity>(std::uint32_t)>;
    using ProcessStartIdentityProvider = std::function<std::optional<std::uint64_t>(std::int32_t)>;

    // Which field of the context decides the application.
    class ApplicationResolutionAuthority {
    public:
        enum class SelectorKind { bundlePath, executablePath, bundleIdentifier, name };

        struct ProcessIdentifier {
            std::int32_t processIdentifier = 0;
            friend bool operator==(const ProcessIdentifier&, const ProcessIdentifier&) = default;
        };
        struct ExactWindow {
            std::int64_t windowID = 0;
            friend bool operator==(const ExactWindow&, const ExactWindow&) = default;
        };
        struct Selector {
            std::string text;
            SelectorKind kind = SelectorKind::name;
            friend bool operator==(const Selector&, const Selector&) = default;
        };
        struct Frontmost {
            friend bool operator==(const Frontmost&, const Frontmost&) = default;
        };

        static ApplicationResolutionAuthority processIdentifier(std::int32_t pid) {
            return ApplicationResolutionAuthority(ProcessIdentifier{pid});
        }
        static ApplicationResolutionAuthority exactWindow(std::int64_t windowID) {
            return ApplicationResolutionAuthority(ExactWindow{windowID});
        }
        static ApplicationResolutionAuthority selector(std::string text, SelectorKind kind) {
            return ApplicationResolutionAuthority(Selector{std::move(text), kind});
        }
        static ApplicationResolutionAuthority frontmost() {
            return ApplicationResolutionAuthority(Frontmost{});
        }

        // "bundle path", "executable path", "bundle ID", "application selector" (diagnostics only).
        static const char* sourceLabel(SelectorKind kind);

        PLATFORM_PAYLOAD_ACCESSORS(ApplicationResolutionAuthority, ProcessIdentifier, ExactWindow, Selector,
                                   Frontmost)
    };

    // The window a detection walks, with the application element it belongs to.
    struct WindowResolution {
        ulmark::Element appElement;
        ulmark::Element window;
        bool isDialog = false;
    };

    // Makes its own window identity service and a window management service of its own (with
    // no application service, a feedback client that shows nothing and the process-wide lanes).
    // The providers default to the window server's live catalog entry of one window (none for
    // window 0) and the system's process start identity.
    explicit ElementDetectionWindowResolver(std::shared_ptr<ApplicationServiceProtocol> applicationService,
                                            ExactWindowIdentityProvider exactWindowIdentityProvider = {},
                                            ProcessStartIdentityProvider processStartIdentityProvider = {});

    // The one running application the context designates. Throws TovikError: operationError
    // without a frontmost application, appNotFound for a process id or selector without a
    // running application, windowNotFound when an exact window's live owner cannot be proven,
    // invalidInput on the field "windowContext" when another field contradicts the result;
    // the application service's errors pass unchanged.
    RunningApplication resolveApplication(const std::optional<WindowContext>& windowContext) const;

    // The application's element and one of its windows. An exact window number is honoured
    // strictly (it resolves or throws); otherwise a dialog wins unless it carries the title of
    // the title-selected window, then the title match, the main window, the first window, and
    // for an application showing no accessibility window the focused window and two
    // window-server searches; a blank title names no window. Throws TovikError: invalidInput on
    // "windowID" for a number out of range, windowNotFound otherwise, timeout when the
    // application's window reads, made on its read lane, do not answer within
    // `kWindowReadSeconds`. Every accessibility read is bounded by a messaging time-out. Never on
    // the main actor's thread.
    WindowResolution resolveWindow(const RunningApplication& for_,
                                   const std::optional<WindowContext>& context) const;

    static ApplicationResolutionAuthority
    applicationResolutionAuthority(const std::optional<WindowContext>& for_);
    // The first field of the context that contradicts the candidate, as the reason text.
    static std::optional<std::string>
    applicationConstraintMismatch(const Candidate& candidate, const std::optional<WindowContext>& context);
    // The matcher's view of a running application, with standardized paths.
    static Candidate candidate(const platform::workspace::RunningApplication& of);

    const platform::log::Logger& logger() const { return logger_; }
    const std::shared_ptr<ApplicationServiceProtocol>& applicationService() const {
        return applicationService_;
    }
    const std::shared_ptr<WindowIdentityService>& windowIdentityService() const {
        return windowIdentityService_;
    }
    const std::shared_ptr<WindowManagementService>& windowManagementService() const {
        return windowManagementService_;
    }

private:
    struct DialogResolution {
        std::optional<ulmark::Element> window;
        bool isDialog = false;
    };

    // The reads of the application's own windows, made on its read lane: they hold values and
    // shared pointers only, since the lane's work may outlive the resolution that asked for it.
    struct AccessibilityReads {
        platform::log::Logger logger;
        std::shared_ptr<WindowIdentityService> windowIdentityService;

        // The exact window, or the window its accessibility tree chooses (a dialog, the title,
        // the main window, the first, the focused window); none when only the window server can
        // still tell.
        std::optional<WindowResolution> resolve(const RunningApplication& for_,
                                                const std::optional<WindowContext>& context) const;
        WindowResolution resolveExactWindow(const RunningApplication& app, const ulmark::Element& appElement,
                                            std::int64_t windowID,
                                            const std::optional<WindowContext>& context) const;
        std::vector<ulmark::Element> renderableWindows(const std::vector<ulmark::Element>& from) const;
        std::optional<ulmark::Element> selectWindow(const std::vector<ulmark::Element>& allWindows,
                                                    const std::optional<std::string>& title) const;
        DialogResolution detectDialogWindow(const std::vector<ulmark::Element>& in,
                                            const std::optional<ulmark::Element>& targetWindow) const;
        std::optional<ulmark::Element> focusedWindowIfMatches(const RunningApplication& app) const;
    };

public:
    // How long the reads of an application's own windows may keep a resolution waiting on its
    // lane.
    static constexpr double kWindowReadSeconds = 10.0;

private:
    std::optional<ulmark::Element> resolveWindowViaCGFallback(const RunningApplication& for_,
                                                              const std::optional<std::string>& title) const;
    std::optional<ulmark::Element>
    resolveWindowViaWindowServiceFallback(const RunningApplication& for_,
                                          const std::optional<std::string>& title) const;
    // The accessibility window of a window-server window, found afresh through its live owner.
    std::optional<ulmark::Element> resolveWindowServerWindow(std::uint32_t windowID) const;
    [[noreturn]] void handleMissingWindow(const RunningApplication& app) const;

    RunningApplication resolveRunningApplication(const std::string& identifier, const char* source) const;
    // The application owning window `windowID`, proven by two agreeing reads and by the
    // context's window receipt when it carries one; none otherwise.
    RunningApplication liveOwner(std::int64_t windowID, const std::optional<WindowContext>& context) const;

    platform::log::Logger logger_;
    std::shared_ptr<ApplicationServiceProtocol> applicationService_;
    std::shared_ptr<WindowIdentityService> windowIdentityService_;
    std::shared_ptr<WindowManagementService> windowManagementService_;
    ExactWindowIdentityProvider exactWindowIdentityProvider_;
    ProcessStartIdentityProvider processStartIdentityProvider_;
};

} // namespace tovik::automation
