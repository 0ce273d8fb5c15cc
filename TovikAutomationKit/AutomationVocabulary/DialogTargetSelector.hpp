#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikFoundation/SharedVocabulary/InteractionTargetSelector.hpp"

namespace tovik::automation {

// Names the dialog an exact operation acts on: an owner (application selector or process id),
// optionally narrowed to one window by id, title or index. Only valid, normalised selectors
// exist: construction and decoding both validate and trim.
class DialogTargetSelector {
public:
    // Throws `TovikError.invalidInput` with the dialog wording of the first rule broken.
    explicit DialogTargetSelector(std::optional<std::string> applicationIdentifier = std::nullopt,
                                  std::optional<std::int32_t> processIdentifier = std::nullopt,
                                  std::optional<std::int64_t> windowID = std::nullopt,
                                  std::optional<std::string> windowTitle = std::nullopt,
                                  std::optional<std::int64_t> windowIndex = std::nullopt);

    // Trimmed of white space and line breaks.
    const std::optional<std::string>& applicationIdentifier() const { return applicationIdentifier_; }
    std::optional<std::int32_t> processIdentifier() const { return processIdentifier_; }
    std::optional<std::int64_t> windowID() const { return windowID_; }
    // Trimmed of white space and line breaks.
    const std::optional<std::string>& windowTitle() const { return windowTitle_; }
    std::optional<std::int64_t> windowIndex() const { return windowIndex_; }

    bool hasTarget() const {
        return applicationIdentifier_ || processIdentifier_ || windowID_ || windowTitle_ || windowIndex_;
    }
    bool hasWindowSelector() const { return windowID_ || windowTitle_ || windowIndex_; }

    friend bool operator==(const DialogTargetSelector&, const DialogTargetSelector&) = default;

    static constexpr std::string_view typeName = "DialogTargetSelector";
    void encode(platform::json::Encoder& encoder) const;
    // Validates as construction does; an invalid selector fails with its `TovikError`.
    static DialogTargetSelector decode(const platform::json::Decoder& decoder);

private:
    static std::string validationMessage(const InteractionTargetSelector::ValidationError& error);

    std::optional<std::string> applicationIdentifier_;
    std::optional<std::int32_t> processIdentifier_;
    std::optional<std::int64_t> windowID_;
    std::optional<std::string> windowTitle_;
    std::optional<std::int64_t> windowIndex_;
};

} // namespace tovik::automation
