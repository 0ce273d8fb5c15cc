#include "ZefDesktop/Project/ProjectPicker.hpp"

#include <cstdlib>
#include <cstring>

#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/Url.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "ZefDesktop/LibraryPlatformAndCallerCopies/CallerCopy.hpp"
#include "ZefDesktop/LibraryPlatformAndCallerCopies/LibraryPlatform.hpp"
#include "ZefDesktop/Project/ProjectState.hpp"
#include "ZefDesktop/ZefDesktopInterface.h"

namespace zef::desktop {

namespace openpanel = platform::openpanel;

const std::shared_ptr<ProjectPicker>& ProjectPicker::shared() {
    static auto* picker = new std::shared_ptr<ProjectPicker>(std::make_shared<ProjectPicker>());
    return *picker;
}

void ProjectPicker::start(const std::string& path) {
    if (!ProjectState::shared().value().pending) return;
    auto panel = openpanel::backend()->makeOpenPanel();
    // Without a folder to start in, the panel opens where the platform chooses.
    panel->setDirectoryURL(path.empty() ? std::nullopt : std::optional(platform::Url::fileURL(path, true)));
    panel->setCanChooseDirectories(true);
    panel->setCanChooseFiles(false);
    panel->setAllowsMultipleSelection(false);
    panel_ = panel;
    // Weak on both sides: the panel keeps its completion, and a closed panel must not keep the
    // picker or itself alive.
    panel->begin([weakPicker = weak_from_this(),
                  weakPanel = std::weak_ptr<openpanel::OpenPanel>(panel)](std::int64_t response) {
        const auto picker = weakPicker.lock();
        const auto completed = weakPanel.lock();
        if (picker && completed) picker->complete(completed, response);
    });
}

void ProjectPicker::complete(const std::shared_ptr<openpanel::OpenPanel>& panel, std::int64_t response) {
    if (panel_ != panel) return;
    panel_.reset();
    if (response == openpanel::kModalResponseCancel) {
        ProjectState::shared().finish(std::nullopt, std::nullopt);
    } else if (response == openpanel::kModalResponseOK) {
        if (const auto url = panel->url()) {
            // The status is JSON text: a folder name that is not UTF-8 is shown repaired.
            ProjectState::shared().finish(platform::text::repairingUTF8(url->path()), std::nullopt);
        } else {
            ProjectState::shared().finish(std::nullopt, "The folder picker returned no project folder.");
        }
    } else {
        ProjectState::shared().finish(std::nullopt, "The project folder picker could not open.");
    }
}

void ProjectPicker::close() {
    const auto panel = std::move(panel_);
    panel_.reset();
    if (panel) panel->cancel();
}

void closeProjectPicker() {
    ProjectState::shared().close();
    platform::MainQueue::shared().async([] { ProjectPicker::shared()->close(); });
}

void reopenProjectPicker() { ProjectState::shared().reopen(); }

} // namespace zef::desktop

extern "C" {

void zef_desktop_project_start(const char* path) {
    try {
        (void)zef::desktop::LibraryPlatform::installed();
        if (path == nullptr) return;
        std::string decoded = platform::text::repairingUTF8(path);
        if (!zef::desktop::ProjectState::shared().begin()) return;
        platform::MainQueue::shared().async([decoded = std::move(decoded)] {
            try {
                zef::desktop::ProjectPicker::shared()->start(decoded);
            } catch (...) {
                // A panel that cannot be shown must not leave the pick pending for ever.
                zef::desktop::ProjectState::shared().finish(std::nullopt, "The project folder picker could not open.");
            }
        });
    } catch (...) {
        // Nothing may escape into the host application.
    }
}

char* zef_desktop_project_status(void) {
    try {
        (void)zef::desktop::LibraryPlatform::installed();
        const std::string document = platform::json::encode(zef::desktop::ProjectState::shared().value(),
                                                            platform::json::CoderOptions::plain());
        return zef::desktop::callerCopy(document);
    } catch (...) {
        return nullptr;
    }
}

} // extern "C"
