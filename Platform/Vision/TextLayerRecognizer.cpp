/*
 * Answers recognition requests from the text runs an image carries, after acting out the fault set
 * for the request's level. A call logs its request, passes through applyFault, which may throw or
 * block, and only then filters, sorts and normalises the runs. One mutex guards the faults, the
 * log and the counters. changed_ serves both sides: tests wait on it until calls are held, and
 * held calls wait on it to be let go.
 */
#include "Platform/Vision/TextLayerRecognizer.hpp"

#include <algorithm>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Graphics/Image.hpp"

namespace platform::vision {

TextLayerRecognizer::~TextLayerRecognizer() {
    // Shutdown wakes held calls but does not wait for them to return, so threads using the
    // recogniser must be done before it is destroyed.
    shutdown();
}

void TextLayerRecognizer::setFault(RequestTextRecognitionLevel level, Fault fault) {
    std::lock_guard lock(mutex_);
    faults_.insert_or_assign(level, std::move(fault));
}

void TextLayerRecognizer::releaseHangs() {
    {
        std::lock_guard lock(mutex_);
        // A count, not a flag: a held call compares it with the value it saw on entry, so calls
        // that arrive later hang again.
        ++releases_;
    }
    changed_.notify_all();
}

void TextLayerRecognizer::waitUntilHeld(std::int64_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_ >= count; });
}

void TextLayerRecognizer::shutdown() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

std::vector<RecognizeTextRequest> TextLayerRecognizer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void TextLayerRecognizer::applyFault(RequestTextRecognitionLevel level) {
    std::unique_lock lock(mutex_);
    const auto it = faults_.find(level);
    if (it == faults_.end())
        return;
    // Copied because waiting gives up the mutex, and setFault may replace the entry meanwhile;
    // `delay` below points into this copy.
    const Fault fault = it->second;
    if (const auto* failure = fault.as<Fault::Failure>()) {
        throw ErrorObject(failure->domain, failure->code,
                          {{std::string(NSLocalizedDescriptionKey), failure->description}});
    }
    const auto* delay = fault.as<Fault::Delay>();
    if (delay == nullptr && !fault.is<Fault::Hang>())
        return;

    const auto until =
        ContinuousClock::now() + (delay != nullptr ? delay->duration : std::chrono::milliseconds(0));
    // Read under the same lock that raises held_, so a release made after waitUntilHeld returns
    // cannot be missed.
    const std::uint64_t releases = releases_;
    ++held_;
    changed_.notify_all();
    // Declared after the lock and so destroyed before it, which means held_ drops while the mutex
    // is still held.
    ScopeExit leave([&] { --held_; });
    while (!stopped_) {
        if (delay != nullptr) {
            // Waited in slices: the condition variable keeps no continuous clock of its own.
            const auto now = ContinuousClock::now();
            if (now >= until)
                break;
            changed_.wait_for(lock, until - now);
        } else {
            if (releases_ != releases)
                break;
            changed_.wait(lock);
        }
    }
}

std::vector<RecognizedTextObservation>
TextLayerRecognizer::recognizeText(const std::shared_ptr<const graphics::Image>& image,
                                   const RecognizeTextRequest& request) {
    PLATFORM_PRECONDITION(image != nullptr, "text is recognised in an image");
    {
        std::lock_guard lock(mutex_);
        // Logged before the fault applies, so failed and held requests are listed too.
        requests_.push_back(request);
    }
    applyFault(request.recognitionLevel);

    const bool fast = request.recognitionLevel == RequestTextRecognitionLevel::fast;
    const float confidence = fast ? kFastConfidence : kAccurateConfidence;
    const auto width = static_cast<double>(image->width());
    const auto height = static_cast<double>(image->height());
    const Rect imageBounds(0, 0, width, height);

    struct Found {
        Rect visible;
        const graphics::TextRun* run;
    };
    std::vector<Found> found;
    for (const graphics::TextRun& run : image->textLayer()) {
        const Rect box = run.bounds.standardized();
        const double area = box.width() * box.height();
        // Written as a negation so that a NaN area is skipped as well.
        if (!(area > 0))
            continue;
        const Rect visible = box.intersection(imageBounds);
        // Strictly more than half: a 20 × 12 box with 10 × 12 inside compares 240 > 240 and is
        // dropped.
        if (visible.isEmpty() || !(visible.width() * visible.height() * 2 > area))
            continue;
        // The clipped height decides: a run 12 high with 8 rows inside is read at the accurate
        // level but not here.
        if (fast && visible.height() < kFastMinimumTextHeight)
            continue;
        found.push_back({visible, &run});
    }
    // Top to bottom, then left to right; runs with the same corner keep the layer's order.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.visible.minY() != b.visible.minY())
            return a.visible.minY() < b.visible.minY();
        return a.visible.minX() < b.visible.minX();
    });

    std::vector<RecognizedTextObservation> observations;
    observations.reserve(found.size());
    for (const Found& f : found) {
        RecognizedTextObservation observation;
        // Flips y to a bottom-left origin: rows 550 to 580 of a 600-high image start at 1 - 580 /
        // 600 = 20 / 600.
        observation.boundingBox = Rect(f.visible.minX() / width, 1.0 - f.visible.maxY() / height,
                                       f.visible.width() / width, f.visible.height() / height);
        if (!f.run->text.empty())
            observation.candidates.push_back({f.run->text, confidence});
        observations.push_back(std::move(observation));
    }
    return observations;
}

} // namespace platform::vision
