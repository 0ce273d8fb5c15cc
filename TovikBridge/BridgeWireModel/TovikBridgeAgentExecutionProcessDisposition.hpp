/*
 * Names the six ways a supervised agent process can end and ties each to the text it has on the
 * wire. The case list feeds the enum macro, and the trace response carries the result under its
 * "processDisposition" key.
 */
#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::bridge {

// How the agent process ended, as the process wait decided it. Coded only by raw value.
#define TOVIK_AGENT_PROCESS_DISPOSITION_CASES(X)                                                             \
    X(exited, "exited")                                                                                      \
    X(signaled, "signaled")                                                                                  \
    X(timedOut, "timed_out")                                                                                 \
    X(cancelled, "cancelled")                                                                                \
    X(outputOverflow, "output_overflow")                                                                     \
    X(waitFailed, "wait_failed")
// The quoted text is the wire form: timedOut travels as "timed_out", and decoding "timedOut"
// fails. Renaming a case is local, but changing its text breaks peers that use the old one.
PLATFORM_ENUM(TovikBridgeAgentExecutionProcessDisposition, TOVIK_AGENT_PROCESS_DISPOSITION_CASES)
#undef TOVIK_AGENT_PROCESS_DISPOSITION_CASES

} // namespace tovik::bridge
