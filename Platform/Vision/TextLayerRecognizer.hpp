#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Vision/TextRecognizer.hpp"

namespace platform::vision {

// Text recognition over the text layer that images carry (what was drawn as text), standing in
// for the platform's recogniser with its observable rules:
// - a run is read when more than half of its box lies inside the image; its box is the part
//   inside;
// - the fast level reads only runs at least kFastMinimumTextHeight pixels high, the accurate
//   level smaller ones too, so an enlarged cut-out recovers text a fast pass over the whole image
//   missed;
// - every reading has the fixed confidence of its level; a run without text yields an
//   observation without a candidate; language correction changes nothing;
// - an image without a layer (a JPEG, a foreign file) shows no text.
// Faults are set per level. Calls held by a hang or a delay are let go by `shutdown`, which the
// owner calls at teardown so that no test leaves a thread waiting.
class TextLayerRecognizer final : public TextRecognizer {
public:
    static constexpr double kFastMinimumTextHeight = 10;
    static constexpr float kAccurateConfidence = 1.0F;
    static constexpr float kFastConfidence = 0.5F;

    // What a request at one level does besides reading.
    class Fault {
    public:
        struct None {
            friend bool operator==(const None&, const None&) = default;
        };
        // Fails with a platform error object of this domain, code and localized description.
        struct Failure {
            std::string domain;
            std::int64_t code = 0;
            std::string description;
            friend bool operator==(const Failure&, const Failure&) = default;
        };
        // Answers after this long (measured on the continuous clock).
        struct Delay {
            std::chrono::milliseconds duration{0};
            friend bool operator==(const Delay&, const Delay&) = default;
        };
        // Holds the call until `releaseHangs` or `shutdown`, then answers.
        struct Hang {
            friend bool operator==(const Hang&, const Hang&) = default;
        };
        static Fault none() { return Fault(None{}); }
        static Fault failure(std::string domain, std::int64_t code, std::string description) {
            return Fault(Failure{std::move(domain), code, std::move(description)});
        }
        static Fault delay(std::chrono::milliseconds duration) { return Fault(Delay{duration}); }
        static Fault hang() { return Fault(Hang{}); }
        PLATFORM_PAYLOAD_ACCESSORS(Fault, None, Failure, Delay, Hang)
    };

    TextLayerRecognizer() = default;
    ~TextLayerRecognizer() override;
    TextLayerRecognizer(const TextLayerRecognizer&) = delete;
    TextLayerRecognizer& operator=(const TextLayerRecognizer&) = delete;

    std::vector<RecognizedTextObservation> recognizeText(const std::shared_ptr<const graphics::Image>& image,
                                                         const RecognizeTextRequest& request) override;

    void setFault(RequestTextRecognitionLevel level, Fault fault);
    // Lets every call that a hang holds now go on; later calls at a hanging level hang again.
    void releaseHangs();
    // Blocks until at least `count` calls are held by a hang or a delay (so a test knows its worker
    // is inside the recogniser).
    void waitUntilHeld(std::int64_t count);
    // Teardown: lets every held call go on at once and holds none from now on.
    void shutdown();

    // Every request received, in order.
    std::vector<RecognizeTextRequest> requests() const;

private:
    // Waits as the level's fault says; throws its failure.
    void applyFault(RequestTextRecognitionLevel level);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<RequestTextRecognitionLevel, Fault> faults_;
    std::vector<RecognizeTextRequest> requests_;
    std::uint64_t releases_ = 0;
    std::int64_t held_ = 0;
    bool stopped_ = false;
};

} // namespace platform::vision
