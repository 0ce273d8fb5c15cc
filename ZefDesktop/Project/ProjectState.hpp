#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "ZefDesktop/Project/ProjectStatus.hpp"

namespace zef::desktop {

// The process-wide picker status, and whether the picker is closed (from the host's stop to its
// next start). Every operation holds the lock only while it reads or writes the two; nothing
// else is ever done under it. Any thread.
class ProjectState {
public:
    // The one instance, never destroyed.
    static ProjectState& shared();

    // Starts a pick unless one is pending or the picker is closed; answers whether it did.
    bool begin();
    // Records the outcome of the pending pick; dropped when none is pending (it was closed).
    void finish(std::optional<std::string> path, std::optional<std::string> error);
    // Closes the picker and forgets any pick and outcome.
    void close();
    // Lets picks begin again; the status stays as it is.
    void reopen();

    ProjectStatus value() const;

private:
    ProjectState() = default;

    mutable std::mutex lock_;
    ProjectStatus value_;
    bool closed_ = false;
};

} // namespace zef::desktop
