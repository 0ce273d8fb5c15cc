/*
 * Turns an agent's raw standard output into one verdict and, on success, a converted copy of its
 * execution trace. The extraction is a ladder of early returns: capture flags, JSON syntax, the
 * success report, then the trace's presence, size, shape and conversion. The order matters because
 * an output can break several rules at once and the earliest one names the verdict. Conversion
 * recurses with a budget shared by the whole trace, and its failures are caught here and become a
 * verdict.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionOutputExtractor.hpp"

#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Text.hpp"

namespace tovik::bridge {

namespace {

using Disposition = TovikBridgeAgentExecutionOutputDisposition;
using JsonKind = platform::json::Value::Kind;

// 2^63 as a real: the first value no signed 64-bit integer reaches.
constexpr double agentTraceTwoToThe63 = 9'223'372'036'854'775'808.0;

// A real that names a signed 64-bit integer exactly, strictly inside (-2^63, 2^63).
std::optional<std::int64_t> agentTraceExactReal(double value) {
    // The range test must come before the cast, because converting an out-of-range real to an
    // integer is undefined behaviour. So 2.0 gives 2, -0.0 gives 0, and 2.5 gives nothing.
    if (!std::isfinite(value) || std::trunc(value) != value || value <= -agentTraceTwoToThe63 ||
        value >= agentTraceTwoToThe63)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

TovikBridgeAgentExecutionExtractedOutput agentTraceJudged(Disposition disposition) {
    return TovikBridgeAgentExecutionExtractedOutput{disposition, std::nullopt};
}

void agentTraceTakeStringBytes(std::int64_t count, TovikBridgeAgentExecutionJSONBudget& budget) {
    // Tested before subtracting, so the remainder never drops below zero; a string that uses up
    // exactly what is left still passes.
    if (count > budget.remainingStringBytes)
        throw TovikBridgeAgentExecutionJSONError(TovikBridgeAgentExecutionJSONError::Case::limitExceeded);
    budget.remainingStringBytes -= count;
}

} // namespace

TovikBridgeAgentExecutionExtractedOutput
TovikBridgeAgentExecutionOutputExtractor::extract(std::span<const std::uint8_t> stdoutBytes,
                                                  bool outputOverflow, bool streamFailed) {
    // The flags are read before the bytes, because a cut or broken capture can still happen to
    // hold parseable JSON.
    if (outputOverflow)
        return agentTraceJudged(Disposition::outputOverflow);
    if (streamFailed)
        return agentTraceJudged(Disposition::streamCaptureFailed);
    if (stdoutBytes.empty())
        return agentTraceJudged(Disposition::emptyOutput);

    platform::json::Value document;
    try {
        document = platform::json::parse(
            std::string_view(reinterpret_cast<const char*>(stdoutBytes.data()), stdoutBytes.size()));
    } catch (const platform::Error&) {
        return agentTraceJudged(Disposition::malformedOrMultipleJSON);
    }
    // One document with a container at the top: a bare scalar is a fragment, not an answer.
    if (document.kind() != JsonKind::array && document.kind() != JsonKind::object)
        return agentTraceJudged(Disposition::malformedOrMultipleJSON);
    if (document.kind() != JsonKind::object)
        return agentTraceJudged(Disposition::nonObjectJSON);

    // Only a JSON boolean true counts. A missing key, the number 1 and false all end as a reported
    // failure, and the null tests come first because both find and asBool can yield null.
    const platform::json::Value* success = document.find("success");
    if (success == nullptr || success->asBool() == nullptr || !*success->asBool())
        return agentTraceJudged(Disposition::reportedFailure);
    const platform::json::Value* result = document.find("result");
    if (result == nullptr || result->kind() != JsonKind::object)
        return agentTraceJudged(Disposition::missingResult);
    const platform::json::Value* trace = result->find("executionTrace");
    if (trace == nullptr)
        return agentTraceJudged(Disposition::missingExecutionTrace);
    // An array gets past this check but fails the shape check further down. The size limit lies
    // between the two, so an oversized array is judged too large, not invalid.
    if (trace->kind() != JsonKind::object && trace->kind() != JsonKind::array)
        return agentTraceJudged(Disposition::invalidExecutionTrace);

    // Measures the trace as written back in canonical form, not the bytes the agent printed. A
    // length equal to the limit passes, and a trace that cannot be written gets the same verdict
    // as one that is too long.
    try {
        const std::string serialized =
            platform::json::write(*trace, platform::json::CoderOptions::canonical());
        if (static_cast<std::int64_t>(serialized.size()) > maximumSerializedTraceBytes)
            return agentTraceJudged(Disposition::executionTraceTooLarge);
    } catch (const platform::Error&) {
        return agentTraceJudged(Disposition::executionTraceTooLarge);
    }
    if (!validateTraceShape(*trace))
        return agentTraceJudged(Disposition::invalidExecutionTrace);
    // The budget is created afresh for each extraction and the trace itself counts as depth 0. Too
    // deep, too many values, too many string bytes and a non-finite number all end in the same
    // verdict.
    try {
        TovikBridgeAgentExecutionJSONBudget budget;
        return TovikBridgeAgentExecutionExtractedOutput{Disposition::validatedExecutionTrace,
                                                        convert(*trace, 0, budget)};
    } catch (const TovikBridgeAgentExecutionJSONError&) {
        return agentTraceJudged(Disposition::invalidExecutionTrace);
    }
}

bool TovikBridgeAgentExecutionOutputExtractor::validateTraceShape(const platform::json::Value& trace) {
    const platform::json::Value::Object* members = trace.asObject();
    // Exactly three members, together with the three lookups below, leaves no room for an extra or
    // a repeated key.
    if (members == nullptr || members->size() != 3)
        return false;
    const platform::json::Value* entries = trace.find("entries");
    const platform::json::Value* totalCallCount = trace.find("totalCallCount");
    const platform::json::Value* truncated = trace.find("truncated");
    if (entries == nullptr || totalCallCount == nullptr || truncated == nullptr)
        return false;
    const platform::json::Value::Array* list = entries->asArray();
    if (list == nullptr || static_cast<std::int64_t>(list->size()) > maximumEntries)
        return false;
    const std::optional<std::int64_t> total = exactNonnegativeInteger(*totalCallCount);
    const auto count = static_cast<std::int64_t>(list->size());
    // The total counts calls made, including those not listed, so it may exceed the number of
    // entries but never fall below it.
    if (!total || *total < count)
        return false;
    // The flag must agree with the counts: 2 entries of 5 calls require true, 2 of 2 require
    // false.
    return truncated->asBool() != nullptr && *truncated->asBool() == (count < *total);
}

std::optional<std::int64_t>
TovikBridgeAgentExecutionOutputExtractor::exactNonnegativeInteger(const platform::json::Value& value) {
    std::optional<std::int64_t> exact;
    switch (value.kind()) {
    case JsonKind::integer:
        exact = *value.asInteger();
        break;
    case JsonKind::unsignedInteger:
        // The sum is done in unsigned arithmetic, since adding 1 to INT64_MAX as a signed value
        // would overflow.
        if (*value.asUnsignedInteger() < static_cast<std::uint64_t>(INT64_MAX) + 1)
            exact = static_cast<std::int64_t>(*value.asUnsignedInteger());
        break;
    case JsonKind::real:
        exact = agentTraceExactReal(*value.asReal());
        break;
    case JsonKind::null:
    case JsonKind::boolean:
    case JsonKind::string:
    case JsonKind::array:
    case JsonKind::object:
        break;
    }
    if (!exact || *exact < 0)
        return std::nullopt;
    return exact;
}

TovikBridgeJSONValue
TovikBridgeAgentExecutionOutputExtractor::convert(const platform::json::Value& value, std::int64_t depth,
                                                  TovikBridgeAgentExecutionJSONBudget& budget) {
    using Error = TovikBridgeAgentExecutionJSONError;
    // Containers and scalars each cost one value, and depth 64 is still allowed. With one value
    // left the call succeeds and leaves zero, so the next call throws.
    if (depth > maximumDepth || budget.remainingValues <= 0)
        throw Error(Error::Case::limitExceeded);
    budget.remainingValues -= 1;
    switch (value.kind()) {
    case JsonKind::null:
        return TovikBridgeJSONValue::null();
    case JsonKind::string:
        // Charged in bytes, not characters, and before the string is copied.
        agentTraceTakeStringBytes(static_cast<std::int64_t>(value.asString()->size()), budget);
        return TovikBridgeJSONValue::string(*value.asString());
    case JsonKind::boolean:
        return TovikBridgeJSONValue::bool_(*value.asBool());
    case JsonKind::integer:
        return TovikBridgeJSONValue::int_(*value.asInteger());
    case JsonKind::unsignedInteger: {
        const std::uint64_t number = *value.asUnsignedInteger();
        if (number <= static_cast<std::uint64_t>(INT64_MAX))
            return TovikBridgeJSONValue::int_(static_cast<std::int64_t>(number));
        // Above INT64_MAX the number becomes a real and may be rounded: 18446744073709551615 turns
        // into 2^64.
        return TovikBridgeJSONValue::double_(static_cast<double>(number));
    }
    case JsonKind::real: {
        const double number = *value.asReal();
        if (!std::isfinite(number))
            throw Error(Error::Case::invalidValue);
        // Whole reals become integers, so 2.0 and 2 convert to equal values, while 1.5 stays a
        // real.
        if (const auto exact = agentTraceExactReal(number))
            return TovikBridgeJSONValue::int_(*exact);
        return TovikBridgeJSONValue::double_(number);
    }
    case JsonKind::array: {
        std::vector<TovikBridgeJSONValue> elements;
        elements.reserve(value.asArray()->size());
        for (const platform::json::Value& element : *value.asArray())
            elements.push_back(convert(element, depth + 1, budget));
        return TovikBridgeJSONValue::array(std::move(elements));
    }
    case JsonKind::object: {
        // Sorting first fixes the order in which members draw on the budget. Should a key occur
        // twice, the last value replaces the earlier one, and only that one is charged and
        // converted. The map holds pointers into the parsed value, which outlives this call.
        std::map<std::string, const platform::json::Value*> ordered;
        for (const platform::json::Value::Member& member : *value.asObject())
            ordered.insert_or_assign(member.key, &member.value);
        std::map<std::string, TovikBridgeJSONValue> members;
        for (const auto& [key, member] : ordered) {
            agentTraceTakeStringBytes(static_cast<std::int64_t>(key.size()), budget);
            members.emplace(key, convert(*member, depth + 1, budget));
        }
        return TovikBridgeJSONValue::object(std::move(members));
    }
    }
    // Each listed kind returns or throws inside the switch, so this covers a kind outside the list
    // and leaves no path without a result.
    throw Error(Error::Case::invalidValue);
}

} // namespace tovik::bridge
