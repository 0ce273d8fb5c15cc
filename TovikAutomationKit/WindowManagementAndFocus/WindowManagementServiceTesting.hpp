#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/RunDetached.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/ScopedLocale.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation::testing {

// An application service answering from tables: applications, the frontmost one and each
// identifier's windows. It records every read as "<operation>:<identifier>"; everything else is
// a fault.
class FakeWindowApplications final : public ApplicationServiceProtocol {
public:
    using ApplicationServiceProtocol::activateApplication;
    using ApplicationServiceProtocol::launchApplication;
    using ApplicationServiceProtocol::quitApplication;

    std::vector<ServiceApplicationInfo> applications;
    std::optional<ServiceApplicationInfo> frontmost;
    std::map<std::string, std::vector<ServiceWindowInfo>> windows;
    std::map<std::string, std::vector<std::string>> listingWarnings;
    std::vector<std::string> calls;

    UnifiedToolOutput<ServiceApplicationListData> listApplications() override {
        calls.emplace_back("listApplications");
        return UnifiedToolOutput<ServiceApplicationListData>(ServiceApplicationListData{applications}, {}, {});
    }
    ServiceApplicationInfo findApplication(const std::string& identifier) override {
        calls.push_back("findApplication:" + identifier);
        for (const ServiceApplicationInfo& application : applications)
            if (application.name == identifier)
                return application;
        throw TovikError::appNotFound(identifier);
    }
    UnifiedToolOutput<ServiceWindowListData> listWindows(const std::string& for_, std::optional<float> timeout) override {
        calls.push_back("listWindows:" + for_ + (timeout ? " with a time-out" : ""));
        auto found = windows.find(for_);
        // A process's windows, unless given for "PID:<n>" itself, are those of its name.
        if (found == windows.end() && for_.starts_with("PID:")) {
            std::vector<ServiceApplicationInfo> known = applications;
            if (frontmost)
                known.push_back(*frontmost);
            for (const ServiceApplicationInfo& application : known)
                if ("PID:" + std::to_string(application.processIdentifier) == for_) {
                    found = windows.find(application.name);
                    break;
                }
        }
        if (found == windows.end())
            throw TovikError::appNotFound(for_);
        UnifiedToolOutputParts::Metadata metadata;
        metadata.warnings = listingWarnings[for_];
        return UnifiedToolOutput<ServiceWindowListData>(ServiceWindowListData{found->second, std::nullopt}, {},
                                                        metadata);
    }
    ServiceApplicationInfo getFrontmostApplication() override {
        calls.emplace_back("getFrontmostApplication");
        if (!frontmost)
            throw TovikError::appNotFound("frontmost");
        return *frontmost;
    }
    bool isApplicationRunning(const std::string&) override { throw unexpected(); }
    ServiceApplicationInfo launchApplication(const std::string&) override { throw unexpected(); }
    void activateApplication(const std::string&) override { throw unexpected(); }
    bool quitApplication(const std::string&, bool) override { throw unexpected(); }
    void hideApplication(const std::string&) override { throw unexpected(); }
    void unhideApplication(const std::string&) override { throw unexpected(); }
    void hideOtherApplications(const std::string&) override { throw unexpected(); }
    void showAllApplications() override { throw unexpected(); }

private:
    static std::logic_error unexpected() { return std::logic_error("unexpected application service call"); }
};

// A window record as a listing gives it: on screen, opaque and large enough to be captured.
inline ServiceWindowInfo listedWindow(std::int64_t windowID, std::string title, platform::Rect bounds = {0, 0, 400, 300}) {
    ServiceWindowInfo window;
    window.windowID = windowID;
    window.title = std::move(title);
    window.bounds = bounds;
    window.alpha = 1.0;
    window.isOnScreen = true;
    return window;
}

inline ServiceApplicationInfo application(std::int32_t pid, std::string name) {
    ServiceApplicationInfo info;
    info.processIdentifier = pid;
    info.name = std::move(name);
    return info;
}

// A window's title as the test itself looks at it: read on a thread outside every domain, never
// on the main actor, where no read that an application answers itself is made.
inline std::optional<std::string> titleOf(const ulmark::Element& window) {
    return platform::runDetached([window] { return window.title(); })->wait();
}

// The localized description of the error `call` throws; "no error" when it returns.
inline std::string thrownText(const std::function<void()>& call) {
    try {
        call();
    } catch (const platform::Error& error) {
        return error.localizedDescription();
    }
    return "no error";
}

// A window service on a simulated desktop, its applications answered by a fake, its lanes in a
// temporary directory and its title matching under a pinned locale.
class SimulatedWindowServiceTest : public ::testing::Test {
protected:
    std::int64_t windowID(std::int32_t pid, const std::string& name) const {
        return static_cast<std::int64_t>(*desktop.windowID(pid, name));
    }

    platform::testing::ScopedLocale locale{"en_US"};
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    std::shared_ptr<FakeWindowApplications> apps = std::make_shared<FakeWindowApplications>();
    WindowManagementService service{apps, std::make_shared<NoopAutomationFeedbackClient>(), coordinator};
};

} // namespace tovik::automation::testing
