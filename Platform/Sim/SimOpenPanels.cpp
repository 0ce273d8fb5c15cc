/*
 * Simulates open panels without showing any: makeOpenPanel gives each new panel the next scripted
 * outcome, or the default, and keeps the panel so a test can look at it later. A begun panel
 * stores its completion, then ends itself at once or waits for finish or cancel. Each of these
 * ways ends in complete, which hands the completion over as a job instead of calling it.
 */
#include "Platform/Sim/SimOpenPanels.hpp"

#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Core/Precondition.hpp"

namespace platform::sim {

SimOpenPanel::SimOpenPanel(Outcome outcome, Post post) : outcome_(std::move(outcome)), post_(std::move(post)) {}

void SimOpenPanel::setDirectoryURL(std::optional<Url> url) {
    std::lock_guard lock(mutex_);
    directoryURL_ = std::move(url);
}

void SimOpenPanel::setCanChooseDirectories(bool value) {
    std::lock_guard lock(mutex_);
    canChooseDirectories_ = value;
}

void SimOpenPanel::setCanChooseFiles(bool value) {
    std::lock_guard lock(mutex_);
    canChooseFiles_ = value;
}

void SimOpenPanel::setAllowsMultipleSelection(bool value) {
    std::lock_guard lock(mutex_);
    allowsMultipleSelection_ = value;
}

void SimOpenPanel::begin(std::function<void(std::int64_t response)> completion) {
    {
        std::lock_guard lock(mutex_);
        PLATFORM_PRECONDITION(!open_ && !completion_, "a panel is begun once");
        open_ = true;
        completion_ = std::move(completion);
    }
    // Runs after the block above has released the mutex, because complete locks it again and
    // std::mutex is not recursive.
    if (!outcome_.staysOpen) complete(outcome_.response, outcome_.path);
}

void SimOpenPanel::cancel() {
    {
        std::lock_guard lock(mutex_);
        // A cancel that comes after a finish leaves here, so the panel does not count as
        // cancelled.
        if (!open_) return;
        cancelled_ = true;
    }
    complete(openpanel::kModalResponseCancel, std::nullopt);
}

bool SimOpenPanel::finish(std::int64_t response, std::optional<std::string> path) {
    return complete(response, std::move(path));
}

bool SimOpenPanel::complete(std::int64_t response, std::optional<std::string> path) {
    std::function<void(std::int64_t)> completion;
    {
        std::lock_guard lock(mutex_);
        // Testing and clearing open_ under one lock lets a single caller end the panel; a later
        // one gets false, and its response and path are dropped.
        if (!open_) return false;
        open_ = false;
        // Stored before the completion is posted, so the completion can already read url().
        // Without a path url() stays empty, even for a response of OK.
        if (path) url_ = Url::fileURL(*path, true);
        completion = std::move(completion_);
        // A moved-from std::function has an unspecified value, and begin tests this one, so it is
        // emptied explicitly.
        completion_ = nullptr;
    }
    const auto deliver = [completion = std::move(completion), response] { completion(response); };
    // The lock is released here, so a post that runs its job on the spot lets the completion call
    // url() without a deadlock.
    if (post_) {
        post_(deliver);
    } else {
        MainQueue::shared().async(deliver);
    }
    return true;
}

std::optional<Url> SimOpenPanel::url() const {
    std::lock_guard lock(mutex_);
    return url_;
}

std::optional<Url> SimOpenPanel::directoryURL() const {
    std::lock_guard lock(mutex_);
    return directoryURL_;
}

bool SimOpenPanel::canChooseDirectories() const {
    std::lock_guard lock(mutex_);
    return canChooseDirectories_;
}

bool SimOpenPanel::canChooseFiles() const {
    std::lock_guard lock(mutex_);
    return canChooseFiles_;
}

bool SimOpenPanel::allowsMultipleSelection() const {
    std::lock_guard lock(mutex_);
    return allowsMultipleSelection_;
}

bool SimOpenPanel::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

bool SimOpenPanel::wasCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

SimOpenPanels::SimOpenPanels(SimOpenPanel::Post post) : post_(std::move(post)) {}

std::shared_ptr<openpanel::OpenPanel> SimOpenPanels::makeOpenPanel() {
    std::lock_guard lock(mutex_);
    // A copy, since later panels need the default again; a scripted outcome is moved out and used
    // up.
    Outcome outcome = defaultOutcome_;
    if (!scripted_.empty()) {
        outcome = std::move(scripted_.front());
        scripted_.pop_front();
    }
    auto panel = std::make_shared<SimOpenPanel>(std::move(outcome), post_);
    panels_.push_back(panel);
    return panel;
}

void SimOpenPanels::setDefaultOutcome(Outcome outcome) {
    std::lock_guard lock(mutex_);
    defaultOutcome_ = std::move(outcome);
}

void SimOpenPanels::script(Outcome outcome) {
    std::lock_guard lock(mutex_);
    scripted_.push_back(std::move(outcome));
}

std::vector<std::shared_ptr<SimOpenPanel>> SimOpenPanels::panels() const {
    std::lock_guard lock(mutex_);
    return panels_;
}

} // namespace platform::sim
