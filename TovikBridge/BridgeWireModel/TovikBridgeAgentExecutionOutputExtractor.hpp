#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/Value.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionExtractedOutput.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeJSONValue.hpp"

namespace tovik::bridge {

// What a converted trace may still hold: values, and bytes of strings and keys together.
struct TovikBridgeAgentExecutionJSONBudget {
    std::int64_t remainingValues = 65'536;
    std::int64_t remainingStringBytes = 4'194'304;
};

// Why a trace could not be converted; never leaves the extraction.
class TovikBridgeAgentExecutionJSONError : public platform::Error {
public:
    enum class Case { limitExceeded, invalidValue };
    explicit TovikBridgeAgentExecutionJSONError(Case value) : case_(value) {}
    Case kind() const noexcept { return case_; }
    std::int64_t code() const override { return static_cast<std::int64_t>(case_); }

private:
    Case case_;
};

// The one judgement of an agent's standard output, made by the runner when the run ends and made
// again by the trace response's validation over the retained bytes: both must agree.
class TovikBridgeAgentExecutionOutputExtractor {
public:
    static constexpr std::int64_t maximumSerializedTraceBytes = 8'388'608;
    static constexpr std::int64_t maximumEntries = 512;
    static constexpr std::int64_t maximumDepth = 64;

    TovikBridgeAgentExecutionOutputExtractor() = delete;

    // The first rule that applies decides; never fails.
    static TovikBridgeAgentExecutionExtractedOutput extract(std::span<const std::uint8_t> stdoutBytes,
                                                            bool outputOverflow, bool streamFailed);

private:
    static TovikBridgeJSONValue convert(const platform::json::Value& value, std::int64_t depth,
                                        TovikBridgeAgentExecutionJSONBudget& budget);
    static bool validateTraceShape(const platform::json::Value& trace);
    // A JSON number (never a boolean) that is a whole, non-negative value below 2^63.
    static std::optional<std::int64_t> exactNonnegativeInteger(const platform::json::Value& value);
};

} // namespace tovik::bridge
