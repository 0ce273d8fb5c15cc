#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tovik::bridge {

// The threads the host reuses for the steps of a connection that hold a thread while they wait:
// serving the connection (its own reads and writes of its socket run on that same worker), and
// each blocking read or write made from inside a domain. A job never waits for another one,
// which could eat into its deadline or, with every worker held by a connection that waits for
// its own read, never come: it goes to an idle worker, or to a new one when none is idle. A
// worker that has run its job stays for the next one while fewer than `maximumIdleWorkers` are
// idle, and ends otherwise. So threads are started only as the number of jobs at once grows past
// what the pool has seen, and no more are kept than the bound.
class TovikBridgeHostWorkerPool {
public:
    using Job = std::function<void()>;

    // What the host's connections need at most at once: one thread serving each connection the
    // standard host accepts (40) and one blocking read or write for each.
    static constexpr std::int64_t standardMaximumIdleWorkers = 80;

    explicit TovikBridgeHostWorkerPool(std::int64_t maximumIdleWorkers);
    TovikBridgeHostWorkerPool(const TovikBridgeHostWorkerPool&) = delete;
    TovikBridgeHostWorkerPool& operator=(const TovikBridgeHostWorkerPool&) = delete;
    // Idle workers end at once, busy ones once their job has returned.
    ~TovikBridgeHostWorkerPool();

    // The pool of the process's hosts, bounded by `standardMaximumIdleWorkers`; never destroyed.
    static TovikBridgeHostWorkerPool& shared();

    // Runs `job` on a worker, outside any task (never cancelled, no task-local values), and
    // returns at once. What the job captures is released on the worker as soon as it returns; an
    // error it throws is dropped. Throws PosixError when a new worker is needed and no thread
    // can be started: the job is then run by nobody and goes with the call.
    void enqueue(Job job);

    // Workers waiting for a job, and workers started so far.
    std::int64_t idleWorkerCount() const;
    std::int64_t startedWorkerCount() const;

private:
    struct IdleWorker;
    struct State;
    static void serve(const std::shared_ptr<State>& state, Job job);

    const std::shared_ptr<State> state_;
};

} // namespace tovik::bridge
