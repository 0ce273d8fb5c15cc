/*
 * Turns the outcome of an OCR call into a comparable value and gives tests a job they can hold
 * open. ocrExecutionAnswerOf folds a result or an error into one OCRExecutionAnswer, which
 * equality and stream output make usable in assertions. With HeldOCRJob a test waits on entered,
 * acts while the job is blocked, then calls letGo and reads askedToCancel.
 */
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"

namespace tovik::automation::testing {

// What an OCR execution call answered: its value, the seconds of its time-out, a cancellation,
// or another error's description.
struct OCRExecutionAnswer {
    // Each factory below fills one of the four members and leaves the rest at their defaults, so
    // equality compares the kind of outcome as well as its detail.
    std::optional<int> value;
    std::optional<double> timedOut;
    bool cancelled = false;
    std::string other;

    static OCRExecutionAnswer of(int value) { return {value, std::nullopt, false, {}}; }
    static OCRExecutionAnswer timeOut(double seconds) { return {std::nullopt, seconds, false, {}}; }
    static OCRExecutionAnswer cancellation() { return {std::nullopt, std::nullopt, true, {}}; }
    static OCRExecutionAnswer failure(std::string description) {
        return {std::nullopt, std::nullopt, false, std::move(description)};
    }
    bool operator==(const OCRExecutionAnswer&) const = default;

    friend std::ostream& operator<<(std::ostream& out, const OCRExecutionAnswer& answer) {
        if (answer.value)
            return out << "value " << *answer.value;
        if (answer.timedOut)
            return out << "timed out after " << *answer.timedOut;
        if (answer.cancelled)
            return out << "cancelled";
        return out << "error \"" << answer.other << "\"";
    }
};

// The specific errors are caught ahead of platform::Error, so one derived from it keeps its own
// answer. An exception that matches no handler passes through to the test.
template <typename F> OCRExecutionAnswer ocrExecutionAnswerOf(F call) {
    try {
        return OCRExecutionAnswer::of(call());
    } catch (const CaptureError& error) {
        if (const auto* timedOut = error.as<CaptureError::DetectionTimedOut>())
            return OCRExecutionAnswer::timeOut(timedOut->seconds);
        return OCRExecutionAnswer::failure(error.localizedDescription());
    } catch (const platform::CancellationError&) {
        return OCRExecutionAnswer::cancellation();
    } catch (const platform::Error& error) {
        return OCRExecutionAnswer::failure(error.localizedDescription());
    }
}

inline const std::string kOCRQuarantineText =
    "OCR unavailable while a timed-out or cancelled Vision operation is still finishing";

// A job that holds its task until the test lets it go, then answers its value; it notes whether
// it was asked to cancel meanwhile.
struct HeldOCRJob {
    std::shared_ptr<platform::Latch> entered = std::make_shared<platform::Latch>(1);
    std::shared_ptr<platform::OneShot<bool>> release = platform::OneShot<bool>::make();
    std::shared_ptr<std::atomic<bool>> askedToCancel = std::make_shared<std::atomic<bool>>(false);
    // Runs inside the job just before it answers.
    std::shared_ptr<std::function<void()>> beforeAnswering = std::make_shared<std::function<void()>>();

    std::function<int()> job(int value) const {
        // The job captures copies of the shared pointers and not the struct, so it may outlive the
        // HeldOCRJob that made it.
        return [entered = entered, release = release, askedToCancel = askedToCancel,
                beforeAnswering = beforeAnswering, value] {
            entered->countDown();
            release->wait();
            // Read after the release, so that a cancellation requested while the job was held is
            // seen.
            askedToCancel->store(platform::isCancelled());
            // Looked at only now, so a test may set it until it calls letGo. Unset, it is an empty
            // std::function, which throws when called.
            if (*beforeAnswering)
                (*beforeAnswering)();
            return value;
        };
    }
    void letGo() const { release->deliver(true); }
};

} // namespace tovik::automation::testing
