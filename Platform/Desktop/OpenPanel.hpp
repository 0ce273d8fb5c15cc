#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Platform/Core/Url.hpp"

namespace platform::openpanel {

// The responses a panel completes with.
inline constexpr std::int64_t kModalResponseCancel = 0;
inline constexpr std::int64_t kModalResponseOK = 1;

// The system's chooser of files and folders, shown as a free-standing panel. Configure it, then
// begin it: the call returns at once, and the completion later runs on the main queue with the
// response, once per panel. Used on the main thread only.
class OpenPanel {
public:
    virtual ~OpenPanel();

    // Where the panel opens (none: the platform's choice).
    virtual void setDirectoryURL(std::optional<Url> url) = 0;
    virtual void setCanChooseDirectories(bool value) = 0;
    virtual void setCanChooseFiles(bool value) = 0;
    virtual void setAllowsMultipleSelection(bool value) = 0;

    // Shows the panel without blocking; `completion` runs on the main queue with the response.
    virtual void begin(std::function<void(std::int64_t response)> completion) = 0;
    // Closes a panel that is still open; its completion then runs with kModalResponseCancel.
    virtual void cancel() = 0;

    // The chosen item, once the panel completed with kModalResponseOK.
    virtual std::optional<Url> url() const = 0;
};

// Makes panels.
class Backend {
public:
    virtual ~Backend();
    virtual std::shared_ptr<OpenPanel> makeOpenPanel() = 0;
};

} // namespace platform::openpanel
