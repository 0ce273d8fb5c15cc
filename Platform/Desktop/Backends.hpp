#pragma once

#include <memory>

namespace platform {
class DeadlineClock;
namespace ax {
class Backend;
}
namespace cg {
class WindowListBackend;
class EventSystem;
class DisplayServices;
}
namespace pasteboard {
class PasteboardServer;
}
namespace workspace {
class Backend;
}
namespace process {
class Backend;
class ChildRunner;
}
namespace system {
class Backend;
}
namespace codesign {
class Backend;
}
namespace cgs {
class Backend;
}
namespace vision {
class TextRecognizer;
}
namespace sck {
class Backend;
}
namespace openpanel {
class Backend;
}
namespace metadata {
class Backend;
}

// The platform's backends, one per area. The process installs one set at start-up; tests swap
// it for the duration of a test with ScopedBackends. Areas left empty are refused when used.
struct Backends {
    std::shared_ptr<ax::Backend> ax = nullptr;
    std::shared_ptr<cg::WindowListBackend> windowList = nullptr;
    std::shared_ptr<workspace::Backend> workspace = nullptr;
    std::shared_ptr<process::Backend> process = nullptr;
    std::shared_ptr<process::ChildRunner> children = nullptr;
    std::shared_ptr<system::Backend> system = nullptr;
    std::shared_ptr<cg::EventSystem> events = nullptr;
    std::shared_ptr<cg::DisplayServices> displays = nullptr;
    std::shared_ptr<pasteboard::PasteboardServer> pasteboards = nullptr;
    std::shared_ptr<codesign::Backend> codeSigning = nullptr;
    std::shared_ptr<cgs::Backend> spaces = nullptr;
    std::shared_ptr<vision::TextRecognizer> textRecognizer = nullptr;
    std::shared_ptr<sck::Backend> screenCaptureKit = nullptr;
    std::shared_ptr<openpanel::Backend> openPanels = nullptr;
    std::shared_ptr<metadata::Backend> metadataQueries = nullptr;
    // The clock budgets on these backends' answers are counted on (ReadBudgetClock); none is the
    // continuous clock. A simulated desktop names one of its own that stands still.
    std::shared_ptr<const DeadlineClock> readBudgets = nullptr;
};

// Replaces the process-wide set. Callers that already hold a backend keep it alive.
void installBackends(Backends backends);
// The current set (never null; empty members when nothing was installed): the calling thread's
// pinned one while a PinnedBackends lives on it, else the process-wide one.
std::shared_ptr<const Backends> installedBackends();

// Pins a set on the calling thread for the lifetime of the object (the one pinned before comes
// back afterwards). Work handed to another thread (an application's lane) keeps the set that was
// installed when it was handed over: swapping the process-wide set meanwhile, as a test does when
// it ends while a read it left behind still runs, leaves that work on the backends it started with.
class PinnedBackends {
public:
    explicit PinnedBackends(std::shared_ptr<const Backends> backends);
    ~PinnedBackends();
    PinnedBackends(const PinnedBackends&) = delete;
    PinnedBackends& operator=(const PinnedBackends&) = delete;

private:
    std::shared_ptr<const Backends> previous_;
};

// Installs a set for the lifetime of the object and restores the previous one afterwards.
class ScopedBackends {
public:
    explicit ScopedBackends(Backends backends);
    ~ScopedBackends();
    ScopedBackends(const ScopedBackends&) = delete;
    ScopedBackends& operator=(const ScopedBackends&) = delete;

private:
    std::shared_ptr<const Backends> previous_;
};

// The installed backend of one area; aborts when that area has none.
namespace ax {
std::shared_ptr<Backend> backend();
}
namespace cg {
std::shared_ptr<WindowListBackend> windowListBackend();
std::shared_ptr<EventSystem> eventSystem();
std::shared_ptr<DisplayServices> displayServices();
}
namespace pasteboard {
std::shared_ptr<PasteboardServer> server();
}
namespace workspace {
std::shared_ptr<Backend> backend();
}
namespace process {
std::shared_ptr<Backend> backend();
std::shared_ptr<ChildRunner> childRunner();
}
namespace system {
std::shared_ptr<Backend> backend();
}
namespace codesign {
std::shared_ptr<Backend> backend();
}
namespace cgs {
std::shared_ptr<Backend> backend();
}
namespace vision {
std::shared_ptr<TextRecognizer> textRecognizer();
}
namespace sck {
std::shared_ptr<Backend> backend();
}
namespace openpanel {
std::shared_ptr<Backend> backend();
}
namespace metadata {
std::shared_ptr<Backend> backend();
}

} // namespace platform
