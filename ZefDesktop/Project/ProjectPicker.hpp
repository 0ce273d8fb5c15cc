#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Desktop/OpenPanel.hpp"

namespace zef::desktop {

// Shows the folder panel of the pick in progress. Used on the main queue only; a completion is
// accepted only from the panel it holds, so a panel closed or replaced in between never
// records an outcome.
class ProjectPicker : public std::enable_shared_from_this<ProjectPicker> {
public:
    // The one instance, never destroyed.
    static const std::shared_ptr<ProjectPicker>& shared();

    // Opens a folder panel in `path` for the pending pick (nothing when it was closed since).
    void start(const std::string& path);
    // Takes the open panel away, if any, and cancels it.
    void close();

private:
    void complete(const std::shared_ptr<platform::openpanel::OpenPanel>& panel, std::int64_t response);

    std::shared_ptr<platform::openpanel::OpenPanel> panel_;
};

// Closes the picker until it is reopened: the status is reset at once and the open panel, if
// any, is cancelled on the main queue. Any thread.
void closeProjectPicker();
// Lets picks begin again. Any thread.
void reopenProjectPicker();

} // namespace zef::desktop
