/*
 * Tracks one pick at a time: begin raises the pending flag, finish lowers it while storing the
 * outcome, and close resets the whole status and blocks begin until reopen.
 */
#include "ZefDesktop/Project/ProjectState.hpp"

namespace zef::desktop {

ProjectState& ProjectState::shared() {
    static auto* state = new ProjectState(); // never destroyed: the host may exit at any time
    return *state;
}

bool ProjectState::begin() {
    std::lock_guard lock(lock_);
    if (closed_ || value_.pending) return false;
    // Replacing the whole status drops the last path and error, so no old outcome shows beside a
    // pending pick.
    value_ = ProjectStatus{true, std::nullopt, std::nullopt};
    return true;
}

void ProjectState::finish(std::optional<std::string> path, std::optional<std::string> error) {
    std::lock_guard lock(lock_);
    if (!value_.pending) return;
    value_ = ProjectStatus{false, std::move(path), std::move(error)};
}

void ProjectState::close() {
    std::lock_guard lock(lock_);
    closed_ = true;
    value_ = ProjectStatus{};
}

void ProjectState::reopen() {
    std::lock_guard lock(lock_);
    closed_ = false;
}

ProjectStatus ProjectState::value() const {
    std::lock_guard lock(lock_);
    return value_;
}

} // namespace zef::desktop
