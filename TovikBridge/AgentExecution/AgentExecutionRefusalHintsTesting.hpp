/*
 * Fixed texts that the end-to-end tests compare whole with the hint in a refusal's error envelope,
 * so one changed character fails the comparison. Each is built from adjacent string literals,
 * which the language joins with nothing in between, so the space that ends one piece is what parts
 * the words. Being inline constants, they can be included by several test sources without clashing
 * definitions.
 */
#pragma once

// What the host tells the agent to do about an Agent execution refused before its process was
// released, case by case, as the tests of every road expect it to the letter.

namespace tovik::bridge::testing {

inline constexpr const char* kAgentTimedOutHint =
    "Nothing was released, so it is safe to start the Agent execution again, with a longer start time-out "
    "(startTimeoutMilliseconds) if its process needs more time to start.";
inline constexpr const char* kAgentCancelledHint =
    "The request was cancelled before the Agent process was released, and nothing of its work ran. Start it "
    "again only if the run is still wanted.";
// The ranges are plain text, derived from no constant here, so a change to the limits has to be
// carried over by hand. The end-to-end tests' start time-out of 120000 ms sits exactly on the
// upper bound.
inline constexpr const char* kAgentInvalidRequestHint =
    "Nothing was started. Correct the request (a task that does not begin with '-', 1 to 100 steps, a start "
    "time-out of 1 to 120000 ms and a run time-out of 1 to 7200000 ms) and start the Agent execution again.";
// Covers a held root as well as an unsuitable one: a second run on a root whose first run still
// waits for its acknowledgement gets this text.
inline constexpr const char* kAgentUnsafeRunRootHint =
    "Nothing was started. Give the run a private, empty run root of its own that no other Agent execution holds, "
    "named by its canonical absolute path, with the coordination receipt and acknowledgement paths directly inside "
    "it; a run root another run holds is free once that run ends.";
inline constexpr const char* kAgentSpawnFailedHint =
    "The Agent process could not be started and nothing was released. Check that the CLI can be run and that "
    "the system can start another process, then start the Agent execution again.";
inline constexpr const char* kAgentReceiptFailedHint =
    "The run's coordination receipt could not be made or written and nothing was released. Check that the run "
    "root's disk has room and can be written, then start the Agent execution again.";
// One text for several causes: a wrong challenge, an extra key and a rewritten receipt are told
// apart by the error message, not by the hint.
inline constexpr const char* kAgentInvalidAcknowledgementHint =
    "Nothing was released. The Agent process did not acknowledge this run as it was started; start the Agent "
    "execution again with a fresh run root, from the CLI that authenticated this session.";
inline constexpr const char* kAgentReleaseFailedHint =
    "The Agent process could not be resumed and nothing of its work ran. Start the Agent execution again.";
inline constexpr const char* kAgentUnauthenticatedPeerHint =
    "Nothing was started. Start the Agent execution from the CLI that authenticated this session.";
inline constexpr const char* kAgentExecutableChangedHint =
    "Nothing was released. The CLI's program changed while the run started (an update, perhaps): reconnect "
    "with the current CLI and start the Agent execution again.";

} // namespace tovik::bridge::testing
