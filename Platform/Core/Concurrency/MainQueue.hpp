#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "Platform/Core/Concurrency/Actor.hpp"
#include "Platform/Core/Concurrency/DetachedThread.hpp"
#include "Platform/Core/Concurrency/Executor.hpp"

namespace platform {

// Jobs sent "to the main thread". Each runs inside the main domain, one at a time in the order
// sent: on a dispatcher thread of the queue's own (started with the first job), or on the thread
// of whoever holds the domain and turns the queue with `runOnce` while it waits for something.
class MainQueue final : public Executor {
public:
    // The process's main queue, serving `MainActor`; never destroyed.
    static MainQueue& shared();

    // A queue serving `domain`, which must outlive it.
    explicit MainQueue(Actor& domain);
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;
    // Drops the jobs not yet started and joins the dispatcher. Destroying the queue from one of
    // its own jobs is a broken invariant: the dispatcher would wait for itself.
    ~MainQueue() override;

    // Throws PosixError when the first job finds no thread for the dispatcher; that job is
    // then not kept, and the next one sent starts the dispatcher again.
    void async(std::function<void()> job) override;

    // Serves the queued jobs on the calling thread, which must be inside the queue's domain;
    // when none is queued, waits up to `limit` for one (keeping the domain). Answers whether a
    // job ran.
    bool runOnce(std::chrono::nanoseconds limit);

private:
    struct State;

    static void dispatch(Actor& domain, const std::shared_ptr<State>& state);

    Actor& domain_;
    std::shared_ptr<State> state_;
    // Started and read under the state's lock.
    Thread dispatcher_;
};

} // namespace platform
