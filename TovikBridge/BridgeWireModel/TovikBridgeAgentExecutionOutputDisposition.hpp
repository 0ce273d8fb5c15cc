/*
 * Defines the verdicts on an agent's standard output from a single list that pairs each case with
 * its text. Adding a case therefore means adding one row, with no second table to keep in step.
 * The text is the coded form, so changing it alters what is written and read, while the case name
 * matters only to the C++ code.
 */
#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::bridge {

// How the agent's standard output was judged, one case per extraction rule in rule order.
// Coded only by raw value.
#define TOVIK_AGENT_OUTPUT_DISPOSITION_CASES(X)                                                              \
    X(validatedExecutionTrace, "validated_execution_trace")                                                  \
    X(emptyOutput, "empty_output")                                                                           \
    X(malformedOrMultipleJSON, "malformed_or_multiple_json")                                                 \
    X(nonObjectJSON, "non_object_json")                                                                      \
    X(reportedFailure, "reported_failure")                                                                   \
    X(missingResult, "missing_result")                                                                       \
    X(missingExecutionTrace, "missing_execution_trace")                                                      \
    X(invalidExecutionTrace, "invalid_execution_trace")                                                      \
    X(executionTraceTooLarge, "execution_trace_too_large")                                                   \
    X(outputOverflow, "output_overflow")                                                                     \
    X(streamCaptureFailed, "stream_capture_failed")
// The list macro must still be defined here, where it is expanded; it is dropped right after so
// that the name does not leak into including files.
PLATFORM_ENUM(TovikBridgeAgentExecutionOutputDisposition, TOVIK_AGENT_OUTPUT_DISPOSITION_CASES)
#undef TOVIK_AGENT_OUTPUT_DISPOSITION_CASES

} // namespace tovik::bridge
