/*
 * Answers screen-capture calls from a weakly held desktop model. An asynchronous call wraps its
 * handler with `counted` and gives `dispatch` a completing and a failing closure, which wait in
 * `pending_` under an id. The queue, a timer or `completeHeld` later brings that id to `run`,
 * which takes the entry out and completes it; `shutdown` takes out what is left and fails it.
 * Entries leave the map under `mutex_`, so whichever side removes one is the side that answers it.
 * `mutex_` also guards faults, counters and timers; it and the model's mutex are taken one after
 * the other here, not nested, and handlers run with neither held.
 */
#include "Platform/Sim/SimScreenCaptureKit.hpp"

#include <algorithm>
#include <vector>

#include "Platform/Core/Precondition.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Graphics/BitmapContext.hpp"
#include "Platform/Sim/DesktopModel.hpp"
#include "Platform/Sim/SimRenderer.hpp"

namespace platform::sim {

namespace {

// Packs the error into an exception pointer, the form the handlers take, so a failure travels as
// an argument and need not be thrown. The code is passed through unchanged.
std::exception_ptr streamError(std::int64_t code, std::string description) {
    return std::make_exception_ptr(ErrorObject(std::string(sck::kSCStreamErrorDomain), code,
                                               {{std::string(NSLocalizedDescriptionKey), std::move(description)}}));
}

// Shared by a missing grant and an injected denial, so a caller cannot tell the two apart by
// domain or code.
std::exception_ptr declined(std::string description) {
    return streamError(sck::kSCStreamErrorUserDeclined, std::move(description));
}

// Null gives nullopt, which is how a window without a live process ends up without an owner. A
// process lacking a bundle identifier or a name still counts as an application, with an empty
// string in that place.
std::optional<sck::SCRunningApplication> applicationOf(const Process* process) {
    if (process == nullptr) return std::nullopt;
    return sck::SCRunningApplication{process->pid, process->bundleIdentifier.value_or(""), process->name.value_or("")};
}

// Reads the model without locking it, so the caller must hold `model.mutex`. An empty title is
// reported as nullopt, and `ownerless` withholds the owner even when the process is alive.
sck::SCWindow windowOf(const DesktopModel& model, const Window& window, bool ownerless) {
    return {window.id,
            window.frame,
            window.title.empty() ? std::nullopt : std::optional<std::string>(window.title),
            window.layer,
            model.windowOnScreen(window),
            ownerless ? std::nullopt : applicationOf(model.liveProcess(window.pid))};
}

// The image drawn at another pixel size.
std::shared_ptr<const graphics::Image> resized(const std::shared_ptr<const graphics::Image>& image, std::int64_t width,
                                               std::int64_t height) {
    // An image that already has the size is shared as it is, so an unscaled capture keeps its
    // exact pixels.
    if (image->width() == width && image->height() == height) return image;
    auto context = graphics::BitmapContext::make(width, height, 8, 0, graphics::ColorSpace::deviceRGB,
                                                 static_cast<std::uint32_t>(rawValue(image->alphaInfo())));
    if (!context) return nullptr;
    context->setInterpolationQuality(graphics::InterpolationQuality::high);
    // The whole image is stretched over the new size, without cropping or keeping proportions:
    // 1600x1200 asked for as 1599x1200 is squeezed by one column.
    context->draw(*image, Rect(0, 0, static_cast<double>(width), static_cast<double>(height)));
    return context->makeImage();
}

} // namespace

// The weak pointer lets this object outlive the desktop without keeping the model alive; later
// calls then fail instead.
SimScreenCaptureKit::SimScreenCaptureKit(std::weak_ptr<DesktopModel> model)
    : model_(std::move(model)),
      stopped_(streamError(-3805, "The stream was stopped because the desktop went away")) {}

// If the desktop's teardown has already shut this down, both maps are empty and what remains is
// the drain of the queue.
SimScreenCaptureKit::~SimScreenCaptureKit() { shutdown(); }

// Replaces the whole set, so a fault left out of `faults` goes back to its default. Pending calls
// keep the completion mode they were started with, but read the other faults when they run.
void SimScreenCaptureKit::setFaults(Desktop::ScreenCaptureKitFaults faults) {
    std::lock_guard lock(mutex_);
    faults_ = std::move(faults);
}

// Copied under the lock, so the counters belong to one moment.
Desktop::ScreenCaptureKitCalls SimScreenCaptureKit::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::int64_t SimScreenCaptureKit::completeHeld() {
    std::vector<std::uint64_t> held;
    {
        std::lock_guard lock(mutex_);
        // An entry with a timer will run by itself and is left alone. An at-once call whose job
        // has not started yet has no timer either and is picked up too; whichever of its two jobs
        // comes second finds no entry in `run` and does nothing.
        for (const auto& [id, call] : pending_) {
            if (!timers_.contains(id)) held.push_back(id);
        }
    }
    // The queue belongs to this object, so its jobs hold a weak pointer and do not prolong the
    // owner's life.
    std::weak_ptr<SimScreenCaptureKit> weak = weak_from_this();
    for (const std::uint64_t id : held) {
        queue_.async([weak, id] {
            if (auto self = weak.lock()) self->run(id);
        });
    }
    // Counts the calls put on the queue; their handlers may still be running when this returns.
    return static_cast<std::int64_t>(held.size());
}

void SimScreenCaptureKit::shutdown() {
    std::map<std::uint64_t, Timer> timers;
    std::map<std::uint64_t, Pending> pending;
    {
        // Raising the flag and emptying the maps under one lock leaves no gap: a call that got
        // into `dispatch` earlier has its entry here, and a later one sees `stopping_`. Swapping
        // also moves the destruction of the callers' closures out of the lock.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        timers.swap(timers_);
        pending.swap(pending_);
    }
    timers.clear(); // no timer fires from here on; their calls are failed with the rest
    // During destruction nobody else holds this object, and the queue is drained below before it
    // is gone; otherwise the jobs keep it alive themselves. This runs from destructors, so nothing
    // here may throw: a call whose failure cannot be handed to the queue (no memory for the job)
    // is failed here and now instead, since its caller would otherwise wait for good, and the
    // drain needs no memory.
    auto self = weak_from_this().lock();
    for (auto& [id, call] : pending) {
        try {
            // `fail` is copied rather than moved, because the catch block still needs it when the
            // queue does not take the job.
            queue_.async([self, fail = call.fail, error = stopped_] { fail(error); });
        } catch (...) {
            try {
                call.fail(stopped_);
            } catch (...) {
                // A completion handler's failure is its own.
            }
        }
    }
    // Draining from a job on this queue would wait for that very job. When a handler causes the
    // shutdown, the failing jobs therefore run after it returns, with `self` keeping the object
    // alive for them.
    if (!queue_.isCurrent()) queue_.drain();
}

void SimScreenCaptureKit::dispatch(std::function<void()> complete, std::function<void(std::exception_ptr)> fail) {
    std::unique_lock lock(mutex_);
    // Counted before the call is handed on. A call that cannot be handed on lowers `inFlight`
    // again without raising `completed`, but stays in `started` and in the maximum.
    ++calls_.started;
    ++calls_.inFlight;
    calls_.maximumInFlight = std::max(calls_.maximumInFlight, calls_.inFlight);
    // A call that cannot be handed on (no memory for its job, no thread for its timer) fails to
    // its caller and only so: it is forgotten, neither counted in flight nor failed once more at
    // the teardown. Its handlers go after the lock, being the caller's.
    Pending forgotten;
    // Expects the lock held and leaves it released. `forgotten` is declared after `lock` and so is
    // destroyed before it; without the explicit unlock, the caller's handlers would be destroyed
    // under the mutex.
    const auto forget = [&](std::optional<std::uint64_t> id) {
        if (id) {
            if (auto entry = pending_.extract(*id)) forgotten = std::move(entry.mapped());
        }
        --calls_.inFlight;
        lock.unlock();
    };
    if (stopping_) {
        lock.unlock();
        try {
            // Even after teardown the failure goes through the queue, so the handler does not run
            // inside the call. The strong pointer is needed because the job reads `stopped_` and
            // the wrapped handler uses a raw `this`.
            queue_.async([self = shared_from_this(), fail = std::move(fail)] { fail(self->stopped_); });
        } catch (...) {
            lock.lock();
            forget(std::nullopt);
            throw;
        }
        return;
    }
    // Ids are not reused, so a late job for a finished call cannot hit a newer one.
    const std::uint64_t id = nextID_++;
    std::weak_ptr<SimScreenCaptureKit> weak = weak_from_this();
    // The lock stays held until the entry and its timer are both recorded. A timer that fires
    // immediately has to wait in `run`; otherwise it could finish the call first and leave its own
    // entry behind in `timers_`.
    try {
        pending_.emplace(id, Pending{std::move(complete), std::move(fail)});
        switch (faults_.completion) {
        case Desktop::ScreenCaptureKitFaults::Completion::atOnce:
            queue_.async([weak, id] {
                if (auto self = weak.lock()) self->run(id);
            });
            break;
        case Desktop::ScreenCaptureKitFaults::Completion::afterDelay:
            timers_.emplace(id, Timer::once(queue_, faults_.delay, [weak, id] {
                                if (auto self = weak.lock()) self->run(id);
                            }));
            break;
        // The entry simply stays in `pending_` until `completeHeld` or `shutdown` takes it.
        case Desktop::ScreenCaptureKitFaults::Completion::never:
            break;
        }
    } catch (...) {
        forget(id);
        throw;
    }
}

void SimScreenCaptureKit::run(std::uint64_t id) {
    Pending call;
    {
        // Moving the entry out under the lock makes this call the sole owner of the closures,
        // which then run unlocked and may start further calls or change the faults.
        std::lock_guard lock(mutex_);
        const auto it = pending_.find(id);
        if (it == pending_.end()) return; // failed at teardown
        call = std::move(it->second);
        pending_.erase(it);
        timers_.erase(id);
    }
    try {
        call.complete();
    } catch (...) {
        call.fail(std::current_exception());
    }
}

// Both closures of a call share this one wrapper, so success and failure are counted alike. The
// generic parameters let it serve the content, window and image handlers, whose signatures differ.
template <typename Handler>
std::shared_ptr<Handler> SimScreenCaptureKit::counted(Handler handler) {
    // A call ends as its handler is called, so a caller that starts the next call from its
    // handler (or once it has run) never finds the previous one still counted. The handler only
    // runs while this object lives: on its queue, which it drains before it goes.
    return std::make_shared<Handler>([this, handler = std::move(handler)](auto... arguments) {
        finished();
        handler(std::move(arguments)...);
    });
}

// Takes `mutex_`, which is not recursive, so a wrapped handler must not be called while it is
// held.
void SimScreenCaptureKit::finished() {
    std::lock_guard lock(mutex_);
    --calls_.inFlight;
    ++calls_.completed;
}

// Checks in a fixed order: model gone, grant missing, injected denial, then the content failure.
// The grant comes before the `once` denial, so a call declined for lack of the grant does not use
// that denial up.
std::exception_ptr SimScreenCaptureKit::refusal(bool contentQuery) {
    const auto model = model_.lock();
    if (!model) return streamError(-3805, "The stream was stopped because the desktop went away");
    bool granted = false;
    {
        std::lock_guard lock(model->mutex);
        granted = model->screenRecording;
    }
    std::lock_guard lock(mutex_);
    if (!granted) return declined(faults_.denialDescription);
    switch (faults_.denial) {
    case Desktop::ScreenCaptureKitFaults::Denial::none: break;
    case Desktop::ScreenCaptureKitFaults::Denial::once:
        // Cleared under the same lock that read it, so two calls cannot both consume the one
        // denial.
        faults_.denial = Desktop::ScreenCaptureKitFaults::Denial::none;
        return declined(faults_.denialDescription);
    case Desktop::ScreenCaptureKitFaults::Denial::always: return declined(faults_.denialDescription);
    }
    // Screenshots pass false and are not affected by this fault.
    if (contentQuery && faults_.contentFailureCode) {
        return streamError(*faults_.contentFailureCode, "The shareable content could not be read");
    }
    return nullptr;
}

std::optional<sck::SCShareableContent> SimScreenCaptureKit::content(bool excludingDesktopWindows,
                                                                    bool onScreenWindowsOnly) {
    const auto model = model_.lock();
    if (!model) return std::nullopt;
    std::set<std::uint32_t> missing;
    std::set<std::uint32_t> ownerless;
    {
        // The faults are copied first so that `mutex_` is free again before the model is locked.
        std::lock_guard lock(mutex_);
        missing = faults_.windowsMissing;
        ownerless = faults_.windowsWithoutOwner;
    }
    sck::SCShareableContent result;
    std::lock_guard lock(model->mutex);
    for (const auto& display : model->displays->configurations()) {
        // A display that mirrors another is not listed.
        if (display.mirrors) continue;
        // Width and height come from the bounds, without the backing scale: a 1440x900 display at
        // scale 2 is still listed as 1440x900.
        result.displays.push_back({display.id, static_cast<std::int64_t>(display.bounds.width()),
                                   static_cast<std::int64_t>(display.bounds.height()), display.bounds});
    }
    for (std::uint32_t id : model->zOrder) {
        // `at` throws for an unknown id, so the stacking order must name existing windows only;
        // the result keeps that order.
        const Window& window = model->windows.at(id);
        if (missing.contains(id)) continue;
        // The limit itself is included: a window exactly at the icon level is dropped too.
        if (excludingDesktopWindows && window.layer <= cg::kCGDesktopIconWindowLevel) continue;
        if (onScreenWindowsOnly && !model->windowOnScreen(window)) continue;
        result.windows.push_back(windowOf(*model, window, ownerless.contains(id)));
    }
    for (std::uint64_t unique : model->launchOrder) {
        const Process& process = model->processes.at(unique);
        // Terminated processes can remain in the launch order and are skipped. The dereference
        // holds because a non-null process always gives a value.
        if (!process.terminated) result.applications.push_back(*applicationOf(&process));
    }
    return result;
}

void SimScreenCaptureKit::getCurrentShareableContent(ContentHandler completionHandler) {
    // Desktop windows stay in and off-screen windows are left out.
    getShareableContent(false, true, std::move(completionHandler));
}

void SimScreenCaptureKit::getShareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly,
                                              ContentHandler completionHandler) {
    auto handler = counted(std::move(completionHandler));
    dispatch(
        [this, handler, excludingDesktopWindows, onScreenWindowsOnly] {
            if (auto error = refusal(true)) return (*handler)(std::nullopt, error);
            // Locks the weak model again, since the desktop may have gone away after `refusal`
            // looked.
            auto result = content(excludingDesktopWindows, onScreenWindowsOnly);
            if (!result) return (*handler)(std::nullopt, streamError(-3805, "The desktop went away"));
            (*handler)(std::move(result), nullptr);
        },
        [handler](std::exception_ptr error) { (*handler)(std::nullopt, std::move(error)); });
}

bool SimScreenCaptureKit::hasPrivateWindowLookup() {
    std::lock_guard lock(mutex_);
    return faults_.privateLookupAvailable;
}

// The handler has no error parameter, so a missing model, a missing grant, an unknown id and a
// teardown all arrive as nullopt. `refusal` is not consulted, so injected denials neither affect a
// lookup nor are consumed by one.
void SimScreenCaptureKit::fetchWindowForWindowID(std::uint32_t windowID, WindowHandler completionHandler) {
    // Checked on the calling thread, before the call is counted.
    PLATFORM_PRECONDITION(hasPrivateWindowLookup(), "the private window lookup does not exist on this system");
    auto handler = counted(std::move(completionHandler));
    dispatch(
        [this, handler, windowID] {
            const auto model = model_.lock();
            bool findsNothing = !model;
            bool ownerless = false;
            {
                std::lock_guard lock(mutex_);
                findsNothing = findsNothing || faults_.privateLookupFindsNothing || faults_.windowsMissing.contains(windowID);
                ownerless = faults_.windowsWithoutOwner.contains(windowID);
            }
            if (findsNothing) return (*handler)(std::nullopt);
            std::optional<sck::SCWindow> found;
            {
                std::lock_guard lock(model->mutex);
                const auto it = model->windows.find(windowID);
                if (model->screenRecording && it != model->windows.end())
                    found = windowOf(*model, it->second, ownerless);
            }
            (*handler)(std::move(found));
        },
        [handler](const std::exception_ptr&) { (*handler)(std::nullopt); });
}

// Answers directly, without the queue, the counters or the faults. An unknown display gets scale 1
// here and fails only once it is captured.
sck::SCContentFilter SimScreenCaptureKit::makeDisplayFilter(const sck::SCDisplay& display,
                                                            std::vector<std::uint32_t> excludingWindows) {
    double scale = 1;
    if (const auto model = model_.lock()) {
        for (const auto& configured : model->displays->configurations()) {
            if (configured.id == display.displayID) scale = configured.backingScaleFactor;
        }
    }
    return sck::SCContentFilter(sck::SCContentFilter::Kind::display, display.displayID, std::move(excludingWindows),
                                display.frame, scale);
}

// The content rectangle starts at zero wherever the window lies: an 800x600 window gives (0, 0,
// 800, 600). Scale 1 is used when no display yields one.
sck::SCContentFilter SimScreenCaptureKit::makeDesktopIndependentWindowFilter(const sck::SCWindow& window) {
    double scale = 1;
    if (const auto model = model_.lock()) {
        scale = SimRenderer::scaleFor(model->displays->configurations(), window.frame).value_or(1);
    }
    return sck::SCContentFilter(sck::SCContentFilter::Kind::desktopIndependentWindow, window.windowID, {},
                                Rect(Point{0, 0}, window.frame.size), scale);
}

void SimScreenCaptureKit::captureImage(const sck::SCContentFilter& contentFilter,
                                       const sck::SCStreamConfiguration& configuration, ImageHandler completionHandler) {
    auto handler = counted(std::move(completionHandler));
    // Filter and configuration are copied into the closure, because the caller's references may be
    // gone when it runs.
    dispatch(
        [this, handler, filter = contentFilter, configuration] {
            if (auto error = refusal(false)) return (*handler)(nullptr, error);
            const auto model = model_.lock();
            if (!model) return (*handler)(nullptr, streamError(-3805, "The desktop went away"));
            const bool isWindow = filter.kind() == sck::SCContentFilter::Kind::desktopIndependentWindow;
            Desktop::CaptureRequest request{.source = Desktop::CaptureRequest::Source::screenCaptureKit,
                                            .kind = isWindow ? Desktop::CaptureRequest::Kind::window
                                                             : Desktop::CaptureRequest::Kind::display,
                                            .target = filter.target(),
                                            .area = {}};
            std::shared_ptr<const graphics::Image> image;
            if (isWindow) {
                // Tested before the hook, so a window the faults hide fails without the hook being
                // called.
                bool missing = false;
                {
                    std::lock_guard lock(mutex_);
                    missing = faults_.windowsMissing.contains(filter.target());
                }
                if (missing) return (*handler)(nullptr, streamError(-3815, "The window is not available for capture"));
                // Called between the checks and the drawing with neither mutex held here, so a
                // hook can change the desktop and the picture shows the changed state.
                runCaptureHook(*model, request);
                image = SimRenderer::window(*model, filter.target());
            } else {
                std::optional<SimDisplays::Configuration> display;
                // Looked up at capture time, so a display removed after its filter was made is
                // noticed here.
                for (const auto& configured : model->displays->configurations()) {
                    if (configured.id == filter.target()) display = configured;
                }
                if (!display) return (*handler)(nullptr, streamError(-3815, "The display is not available for capture"));
                Rect source = display->bounds;
                // The source rectangle is relative to the display and is moved into desktop
                // coordinates: x = 100 on a display whose bounds start at -800 becomes -700.
                if (configuration.sourceRect) source = configuration.sourceRect->offsetBy(source.minX(), source.minY());
                request.area = source;
                runCaptureHook(*model, request);
                image = SimRenderer::area(*model, source, display->backingScaleFactor, filter.excludedWindows());
            }
            if (!image) return (*handler)(nullptr, streamError(-3815, "The content is not available for capture"));
            // A width or height of zero or less takes the drawn image's own, each independently of
            // the other.
            std::int64_t width = configuration.width > 0 ? configuration.width : image->width();
            std::int64_t height = configuration.height > 0 ? configuration.height : image->height();
            {
                std::lock_guard lock(mutex_);
                // The injected size overrides both the configured and the natural one.
                if (faults_.screenshotPixelSize) std::tie(width, height) = *faults_.screenshotPixelSize;
            }
            image = resized(image, width, height);
            if (!image) return (*handler)(nullptr, streamError(-3811, "The screenshot could not be drawn"));
            (*handler)(std::move(image), nullptr);
        },
        [handler](std::exception_ptr error) { (*handler)(nullptr, std::move(error)); });
}

} // namespace platform::sim
