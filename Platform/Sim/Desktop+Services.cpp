/*
 * Serves the workspace, window list and session state from one shared DesktopModel, whose mutex
 * guards the state they read and change. Application objects hold the model weakly: their queries
 * go through read, which can block like a hung or slow application, and their requests through
 * change, which collects effects in a Batch under the lock and commits them after releasing it.
 * Observers are stored in the model under a token, and the observation handed back erases that
 * entry. Desktop::backends ties these services together with the real Linux ones.
 */
#include <unistd.h>

#include <algorithm>

#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Desktop/ProcessRoutingBackend.hpp"
#include "Platform/Desktop/SystemBackend.hpp"
#include "Platform/Linux/ChildRunner.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Sim/DesktopModel.hpp"
#include "Platform/Sim/SimAccessibility.hpp"
#include "Platform/Sim/SimEventSystem.hpp"
#include "Platform/Sim/SimMainActorCalls.hpp"
#include "Platform/Sim/SimOpenPanels.hpp"
#include "Platform/Sim/SimProcesses.hpp"
#include "Platform/Sim/SimRunningApplication.hpp"
#include "Platform/Sim/SimScreenCaptureKit.hpp"

// The workspace, window-list, process and system services of the simulated desktop.

namespace platform::sim {

// ---------------------------------------------------------------------------------------------
// Running application

template <typename T, typename F>
T SimRunningApplication::read(const char* property, T fallback, F&& f, bool late) const {
    // A caller can keep an application object longer than the model; the fallback answers then.
    // The local shared pointer keeps the model alive through the waits below.
    auto model = model_.lock();
    if (!model) return fallback;
    std::unique_lock lock(model->mutex);
    // The reference is used again after waits that release the lock, so the entry must stay in
    // place, also once the process has ended. An unknown id makes at() throw.
    Process& process = model->processes.at(process_);
    // An application that has ended answers nothing any more: its object answers for it.
    if (!process.terminated)
        SimMainActorCalls::require("NSRunningApplication", pid_, property);
    // The application answers these itself, so a hung one keeps the caller waiting (unless only
    // its accessibility hangs).
    const auto holds = [&] { return process.hung && process.faults.hangScope == HangScope::wholeProcess; };
    if (holds()) {
        // The count is raised and announced before waiting, so a thread watching the condition can
        // tell that a caller is stuck. The wait gives up the mutex, which lets others change the
        // model meanwhile.
        ++process.blockedCalls;
        model->changed.notify_all();
        // Stopping the model ends the wait even if the process still hangs; the call then goes on
        // and returns the stored property.
        model->changed.wait(lock, [&] { return !holds() || model->stopping; });
        --process.blockedCalls;
    }
    // A slow answer takes its time on the real clock, whatever the caller's budget, unless the
    // process ends first.
    if (late && process.nameLatency > std::chrono::nanoseconds::zero()) {
        ++process.blockedCalls;
        model->changed.notify_all();
        // The deadline is taken after any hang has passed, so the delays add up: one second hung
        // plus a latency of 200 ms makes 1.2 seconds. If the process ends early, the stored value
        // is still returned.
        model->waitUntil(lock, ContinuousClock::now() + process.nameLatency, [&] { return process.terminated; });
        --process.blockedCalls;
    }
    return f(*model, process);
}

// Runs f under the lock, for a process that has not ended, and returns its answer; a missing model
// or an ended process gives false. The commit waits until the lock is released, so whatever it
// triggers can lock the model again. Unlike read, it does not wait for a hung process.
template <typename F>
bool SimRunningApplication::change(F&& f) {
    auto model = model_.lock();
    if (!model) return false;
    Batch batch;
    bool result = false;
    {
        std::lock_guard lock(model->mutex);
        Process& process = model->processes.at(process_);
        if (!process.terminated) result = f(*model, process, batch);
    }
    model->commit(batch);
    return result;
}

std::optional<std::string> SimRunningApplication::bundleIdentifier() const {
    // The type is spelled out because T would otherwise be deduced as std::nullopt_t from the
    // fallback.
    return read<std::optional<std::string>>("bundleIdentifier", std::nullopt,
                                            [](auto&, const Process& p) { return p.bundleIdentifier; });
}
std::optional<std::string> SimRunningApplication::localizedName() const {
    // The final true opts in to the name latency; the other properties leave it out and are held
    // up by a hang alone.
    return read<std::optional<std::string>>(
        "localizedName", std::nullopt, [](auto&, const Process& p) { return p.name; }, true);
}
std::optional<std::string> SimRunningApplication::bundlePath() const {
    return read<std::optional<std::string>>("bundlePath", std::nullopt,
                                            [](auto&, const Process& p) { return p.bundlePath; });
}
std::optional<std::string> SimRunningApplication::executablePath() const {
    return read<std::optional<std::string>>("executablePath", std::nullopt,
                                            [](auto&, const Process& p) { return p.executablePath; });
}
workspace::ActivationPolicy SimRunningApplication::activationPolicy() const {
    return read("activationPolicy", workspace::ActivationPolicy::prohibited,
                [](auto&, const Process& p) { return p.activationPolicy; });
}
bool SimRunningApplication::isActive() const {
    return read("isActive", false, [](const DesktopModel& m, const Process& p) {
        // read also runs its function for an ended process, so the terminated test is needed in
        // case its pid is still recorded as frontmost.
        return !p.terminated && m.frontmost == p.pid;
    });
}
bool SimRunningApplication::isHidden() const {
    return read("isHidden", false, [](auto&, const Process& p) { return p.hidden; });
}
bool SimRunningApplication::isTerminated() const {
    // With the model gone, the application counts as ended, hence a fallback of true.
    return read("isTerminated", true, [](auto&, const Process& p) { return p.terminated; });
}
bool SimRunningApplication::isFinishedLaunching() const {
    return read("isFinishedLaunching", false, [](auto&, const Process& p) { return p.finishedLaunching; });
}

// The options argument is ignored; the result is whatever requestActivation answers.
bool SimRunningApplication::activate(std::uint32_t) {
    return change([](DesktopModel& m, Process& p, Batch& b) { return m.requestActivation(p, b); });
}

bool SimRunningApplication::hide() {
    return change([](DesktopModel& m, Process& p, Batch& b) {
        // An application that does not answer visibility requests returns false and keeps its
        // state. Otherwise the result is true, even if it was hidden already.
        if (!p.visibilityAnswers) return false;
        m.setHidden(p, true, b);
        return true;
    });
}

bool SimRunningApplication::unhide() {
    return change([](DesktopModel& m, Process& p, Batch& b) {
        if (!p.visibilityAnswers) return false;
        m.setHidden(p, false, b);
        return true;
    });
}

bool SimRunningApplication::terminate() {
    // The request is sent; an application that refuses it keeps running.
    return change([](DesktopModel& m, Process& p, Batch& b) { return m.requestQuit(p, false, b); });
}

bool SimRunningApplication::forceTerminate() {
    // Differs from terminate just in the flag handed to requestQuit.
    return change([](DesktopModel& m, Process& p, Batch& b) { return m.requestQuit(p, true, b); });
}

// Registers the handler for this process without calling it, even if launching has already
// finished, so a caller has to check isFinishedLaunching as well. Without a model, the handler is
// dropped and the observation has nothing to cancel.
std::shared_ptr<workspace::Observation> SimRunningApplication::observeFinishedLaunching(
    std::function<void(bool)> handler) {
    auto model = model_.lock();
    if (!model) return std::make_shared<workspace::CallbackObservation>(nullptr);
    std::uint64_t token = 0;
    {
        std::lock_guard lock(model->mutex);
        token = model->nextToken++;
        model->launchObservers.emplace(token, DesktopModel::LaunchObserver{process_, std::move(handler)});
    }
    // Held weakly so that an observation someone keeps does not keep the whole model alive;
    // cancelling after the model is gone does nothing.
    std::weak_ptr<DesktopModel> weak = model;
    return std::make_shared<workspace::CallbackObservation>([weak, token] {
        if (auto m = weak.lock()) {
            std::lock_guard lock(m->mutex);
            m->launchObservers.erase(token);
        }
    });
}

namespace {

// This process, as the workspace shows it; it is not part of the simulation.
class HostApplication final : public workspace::RunningApplication {
public:
    // The pid is the one real detail given. Names and paths are absent, and requests to activate,
    // hide or quit are refused.
    std::int32_t processIdentifier() const override { return static_cast<std::int32_t>(::getpid()); }
    std::optional<std::string> bundleIdentifier() const override { return std::nullopt; }
    std::optional<std::string> localizedName() const override { return std::nullopt; }
    std::optional<std::string> bundlePath() const override { return std::nullopt; }
    std::optional<std::string> executablePath() const override { return std::nullopt; }
    workspace::ActivationPolicy activationPolicy() const override { return workspace::ActivationPolicy::prohibited; }
    bool isActive() const override { return false; }
    bool isHidden() const override { return false; }
    bool isTerminated() const override { return false; }
    bool isFinishedLaunching() const override { return true; }
    bool activate(std::uint32_t) override { return false; }
    bool hide() override { return false; }
    bool unhide() override { return false; }
    bool terminate() override { return false; }
    bool forceTerminate() override { return false; }
    // The handler is discarded without a call, which fits isFinishedLaunching being true from the
    // start.
    std::shared_ptr<workspace::Observation> observeFinishedLaunching(std::function<void(bool)>) override {
        return std::make_shared<workspace::CallbackObservation>(nullptr);
    }
    std::uint64_t identity() const override { return 0; }
};

// ---------------------------------------------------------------------------------------------
// Workspace

class SimWorkspace final : public workspace::Backend {
public:
    explicit SimWorkspace(std::shared_ptr<DesktopModel> model) : model_(std::move(model)) {}

    workspace::ApplicationList runningApplications() override {
        std::lock_guard lock(model_->mutex);
        return model_->runningApplications();
    }

    std::shared_ptr<workspace::RunningApplication> frontmostApplication() override {
        std::lock_guard lock(model_->mutex);
        // frontmost is an optional pid, not a process. An unset value and a pid with no live
        // process both give null.
        const Process* process = model_->frontmost ? model_->liveProcess(*model_->frontmost) : nullptr;
        return process != nullptr ? process->application : nullptr;
    }

    std::shared_ptr<workspace::RunningApplication> runningApplication(std::int32_t pid) override {
        std::lock_guard lock(model_->mutex);
        const Process* process = model_->liveProcess(pid);
        return process != nullptr ? process->application : nullptr;
    }

    workspace::ApplicationList runningApplications(std::string_view bundleIdentifier) override {
        std::lock_guard lock(model_->mutex);
        workspace::ApplicationList list;
        for (std::uint64_t id : model_->launchOrder) {
            const Process& process = model_->processes.at(id);
            // Instances sharing an identifier are all returned, in launch order. A process without
            // an identifier matches nothing, not even an empty string, because an empty optional
            // differs from every value.
            if (process.bundleIdentifier == bundleIdentifier) list.push_back(process.application);
        }
        return list;
    }

    // The same object is returned on each call, so callers can compare pointers.
    std::shared_ptr<workspace::RunningApplication> currentApplication() override { return host_; }

    std::shared_ptr<workspace::Observation> addNotificationHandler(workspace::Notification notification,
                                                                   workspace::ApplicationHandler handler) override {
        std::uint64_t token = 0;
        {
            std::lock_guard lock(model_->mutex);
            token = model_->nextToken++;
            // The entry keeps the notification kind beside the handler, and the token is what the
            // observation below uses to remove it.
            model_->workspaceHandlers.emplace(token, DesktopModel::WorkspaceHandler{notification, std::move(handler)});
        }
        std::weak_ptr<DesktopModel> weak = model_;
        return std::make_shared<workspace::CallbackObservation>([weak, token] {
            if (auto m = weak.lock()) {
                std::lock_guard lock(m->mutex);
                m->workspaceHandlers.erase(token);
            }
        });
    }

    std::shared_ptr<workspace::Observation> observeRunningApplications(
        std::function<void(const workspace::ApplicationList&)> handler) override {
        std::uint64_t token = 0;
        workspace::ApplicationList current;
        {
            std::lock_guard lock(model_->mutex);
            token = model_->nextToken++;
            // The handler is copied, not moved, because it is called once more below. Registering
            // and taking the current list under one lock means that no change can fall between the
            // two.
            model_->listObservers.emplace(token, handler);
            current = model_->runningApplications();
        }
        // Called after the lock is released, so the handler may query this backend. The observer
        // thus gets the current list before this method returns.
        handler(current);
        std::weak_ptr<DesktopModel> weak = model_;
        return std::make_shared<workspace::CallbackObservation>([weak, token] {
            if (auto m = weak.lock()) {
                std::lock_guard lock(m->mutex);
                m->listObservers.erase(token);
            }
        });
    }

    std::optional<std::string> bundleIdentifier(std::string_view bundlePath) override {
        std::lock_guard lock(model_->mutex);
        const auto* bundle = model_->catalogued(bundlePath);
        if (bundle == nullptr) return std::nullopt;
        return bundle->spec.bundleIdentifier;
    }

    void openApplication(const Url& applicationURL, const std::vector<Url>& documents,
                         const workspace::OpenConfiguration& configuration, workspace::OpenCompletion completion) override {
        // The lambda captures by reference and moves completion away, so it must run at most once
        // and before this call returns.
        change(*model_, [&](Batch& batch) {
            // Nothing outside the catalogue is run, or read.
            const auto* bundle = applicationURL.isFileURL() ? model_->catalogued(applicationURL.path()) : nullptr;
            openOrFail(bundle, documents, configuration, std::move(completion), batch);
        });
    }

    void openWithDefaultApplication(const Url& url, const workspace::OpenConfiguration& configuration,
                                    workspace::OpenCompletion completion) override {
        change(*model_, [&](Batch& batch) {
            // The URL that selects the application is also passed on as the single document to
            // open. If no application is found, openOrFail reports that through the completion.
            openOrFail(model_->defaultApplication(url), {url}, configuration, std::move(completion), batch);
        });
    }

    std::optional<Url> urlForApplicationToOpen(const Url& url) override {
        std::lock_guard lock(model_->mutex);
        const auto* bundle = model_->defaultApplication(url);
        if (bundle == nullptr) return std::nullopt;
        return Url::fileURL(bundle->path, true);
    }

    std::optional<Url> urlForApplication(std::string_view bundleIdentifier) override {
        std::lock_guard lock(model_->mutex);
        for (const auto& bundle : model_->bundles) {
            // If several bundles share an identifier, the first in catalogue order wins.
            if (bundle.spec.bundleIdentifier == bundleIdentifier) return Url::fileURL(bundle.path, true);
        }
        return std::nullopt;
    }

    bool isFilePackage(std::string_view path) override {
        std::lock_guard lock(model_->mutex);
        return model_->isFilePackage(std::string(path));
    }

    bool openURL(std::string_view url) override {
        // Only absolute URLs (with a scheme) open.
        const auto colon = url.find(':');
        // At least one character must precede the colon: "mailto:x" passes, while "notes.txt" and
        // ":x" return false. The characters of the scheme are not checked.
        if (colon == std::string_view::npos || colon == 0) return false;
        std::lock_guard lock(model_->mutex);
        // Opening just records the URL in the model; no application is started.
        model_->openedURLs.emplace_back(url);
        return true;
    }

private:
    // Opens the bundle, or, without one, fails (lock held).
    void openOrFail(const DesktopModel::CataloguedBundle* bundle, const std::vector<Url>& documents,
                    const workspace::OpenConfiguration& configuration, workspace::OpenCompletion completion, Batch& batch) {
        if (bundle == nullptr) {
            // Failure is reported through the completion, with no application and no delay,
            // instead of being thrown at the caller.
            model_->completeOpen(std::move(completion), nullptr,
                                 std::make_exception_ptr(workspace::OpenError(workspace::OpenError::Kind::applicationNotFound)),
                                 std::chrono::nanoseconds::zero(), batch);
            return;
        }
        const DesktopModel::CataloguedBundle copy = *bundle; // the catalogue may grow while it opens
        model_->open(copy, documents, configuration, std::move(completion), batch);
    }

    std::shared_ptr<DesktopModel> model_;
    std::shared_ptr<workspace::RunningApplication> host_ = std::make_shared<HostApplication>();
};

// ---------------------------------------------------------------------------------------------
// Window list

class SimWindowList final : public cg::WindowListBackend {
public:
    explicit SimWindowList(std::shared_ptr<DesktopModel> model) : model_(std::move(model)) {}

    std::optional<Value> copyWindowInfo(std::uint32_t options, std::uint32_t relativeToWindow) override {
        std::lock_guard lock(model_->mutex);
        const DesktopModel& m = *model_;
        // An unavailable list is nullopt, which callers can tell from an empty array, the answer
        // when no window matches.
        if (!m.windowListAvailable) return std::nullopt;
        const bool onScreenOnly = (options & cg::kCGWindowListOptionOnScreenOnly) != 0;
        const bool above = (options & cg::kCGWindowListOptionOnScreenAboveWindow) != 0;
        const bool below = (options & cg::kCGWindowListOptionOnScreenBelowWindow) != 0;
        const bool including = (options & cg::kCGWindowListOptionIncludingWindow) != 0;
        const bool excludeDesktop = (options & cg::kCGWindowListExcludeDesktopElements) != 0;
        // zOrder runs from front to back, so an earlier position means above. The comparisons
        // further down need random-access iterators, and the rows come out in the same order.
        const auto reference = std::find(m.zOrder.begin(), m.zOrder.end(), relativeToWindow);
        const bool relative = above || below;

        Value::Array rows;
        for (auto it = m.zOrder.begin(); it != m.zOrder.end(); ++it) {
            const Window& window = m.windows.at(*it);
            // Applied before the options are looked at, so a minimized window can be missing even
            // when it is the one asked for.
            if (window.minimized && !m.minimizedWindowsListed) continue;
            const bool onScreen = m.windowOnScreen(window);
            const bool isReference = *it == relativeToWindow;
            bool listed = false;
            // With the order 30, 20, 10 and reference 20, above lists 30 and below lists 10, as
            // long as they are on screen. Adding the including option also lists 20, on screen or
            // not.
            if (relative) {
                if (reference == m.zOrder.end()) {
                    listed = onScreen; // no reference window: every on-screen window
                } else if (isReference) {
                    listed = including;
                } else {
                    listed = onScreen && ((above && it < reference) || (below && it > reference));
                }
            } else if (including) {
                // Without above or below, the including option narrows the list to that one
                // window, and the on-screen-only option has no influence.
                listed = isReference;
            } else {
                listed = !onScreenOnly || onScreen;
            }
            if (!listed) continue;
            // Tested last, so it also removes a reference window that the including option let
            // through.
            if (excludeDesktop && window.layer <= cg::kCGDesktopIconWindowLevel) continue;
            rows.push_back(row(window, onScreen));
        }
        return Value::array(std::move(rows));
    }

    // The main-menu (8) and status (9) keys as well, whose windows the menu bar is made of.
    std::optional<std::int32_t> windowLevelForKey(std::int32_t key) override {
        switch (key) {
        case 8:
            return 24;
        case 9:
            return 25;
        default:
            // The qualified name calls the base version; an unqualified call would come back to
            // this override without end.
            return WindowListBackend::windowLevelForKey(key);
        }
    }

private:
    Value row(const Window& window, bool onScreen) const {
        // Null if the window's process is no longer live. The row then still has the pid but no
        // owner name, as it also does for a process without a name.
        const Process* owner = model_->liveProcess(window.pid);
        Value::Dictionary entries;
        const auto put = [&entries](std::string_view key, Value value) {
            entries.emplace_back(Value::string(std::string(key)), std::move(value));
        };
        put(cg::kCGWindowNumber, Value::integer(window.id));
        put(cg::kCGWindowOwnerPID, Value::integer(window.pid));
        if (owner != nullptr && owner->name) put(cg::kCGWindowOwnerName, Value::string(*owner->name));
        // Titles of other processes' windows need the screen-recording permission.
        if (model_->screenRecording) put(cg::kCGWindowName, Value::string(window.title));
        put(cg::kCGWindowLayer, Value::integer(window.layer));
        put(cg::kCGWindowAlpha, Value::real(window.alpha));
        put(cg::kCGWindowBounds, Value::dictionary({
                                     {Value::string("X"), Value::real(window.frame.origin.x)},
                                     {Value::string("Y"), Value::real(window.frame.origin.y)},
                                     {Value::string("Width"), Value::real(window.frame.size.width)},
                                     {Value::string("Height"), Value::real(window.frame.size.height)},
                                 }));
        // Present just for windows on screen; readers must take a missing key as off screen, since
        // false is not written.
        if (onScreen) put(cg::kCGWindowIsOnscreen, Value::boolean(true));
        put(cg::kCGWindowSharingState, Value::integer(window.sharingState));
        return Value::dictionary(std::move(entries));
    }

    std::shared_ptr<DesktopModel> model_;
};

// ---------------------------------------------------------------------------------------------
// System state (process information: SimProcesses)

class SimSystem final : public system::Backend {
public:
    explicit SimSystem(std::shared_ptr<DesktopModel> model) : model_(std::move(model)) {}

    std::optional<Value> copySessionDictionary() override {
        std::lock_guard lock(model_->mutex);
        Value::Dictionary entries;
        // An unlocked session yields a dictionary without the key, so absence means unlocked;
        // nullopt is not returned.
        if (model_->screenLocked) {
            entries.emplace_back(Value::string(std::string(system::kCGSSessionScreenIsLocked)), Value::boolean(true));
        }
        return Value::dictionary(std::move(entries));
    }
    bool preflightScreenCaptureAccess() override {
        std::lock_guard lock(model_->mutex);
        // A preflight value that has been set wins over the real permission. If it is false while
        // screenRecording is true, the preflight says false but the request says true; left unset,
        // both agree.
        return model_->screenRecordingPreflight.value_or(model_->screenRecording);
    }
    // The access itself, whatever the preflight answers.
    bool requestScreenCaptureAccess() override {
        std::lock_guard lock(model_->mutex);
        // Asking changes nothing in the model: the stored permission is returned as it is.
        return model_->screenRecording;
    }

private:
    std::shared_ptr<DesktopModel> model_;
};

} // namespace

// Each call builds new service objects around the same model, so separate sets of backends see the
// same state. Events, text recognition, screen capture, open panels and read budgets are members
// of the desktop and are shared as they are.
Backends Desktop::backends() const {
    return Backends{
        .ax = std::make_shared<SimAccessibility>(model_),
        .windowList = std::make_shared<SimWindowList>(model_),
        .workspace = std::make_shared<SimWorkspace>(model_),
        .process = std::make_shared<process::RoutingBackend>(std::make_shared<SimProcesses>(model_),
                                                             std::make_shared<linux_::ProcessBackend>()),
        .children = std::make_shared<SimChildRunner>(
            model_->programs,
            [model = model_] {
                // Takes the model's mutex itself to pick a pid, so it is meant to be called
                // without that lock held. The captured shared pointer keeps the model alive as
                // long as the runner keeps this function.
                std::lock_guard lock(model->mutex);
                return model->nextFreePid();
            },
            std::make_shared<linux_::ChildRunner>()),
        .system = std::make_shared<SimSystem>(model_),
        .events = events_,
        .displays = model_->displays,
        .pasteboards = model_->pasteboards,
        // Code identity always means the real process: simulated processes have no code.
        .codeSigning = std::make_shared<linux_::CodeSigningBackend>(),
        .spaces = makeSpaces(model_),
        .textRecognizer = textRecognizer_,
        .screenCaptureKit = screenCaptureKit_,
        .openPanels = openPanels_,
        .metadataQueries = makeMetadataQueries(model_),
        .readBudgets = readBudgetClock_,
    };
}

} // namespace platform::sim
