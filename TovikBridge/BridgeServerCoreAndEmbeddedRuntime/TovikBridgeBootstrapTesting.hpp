#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeBootstrap.hpp"

namespace tovik::bridge {

// Test support: the deferred start of startHost with work that the test runs itself, one piece at
// a time, in the order it was handed over.
struct TovikBridgeBootstrapTesting {
    class ScriptedWork {
    public:
        // The work handed over and not yet run.
        std::int64_t pending() const {
            std::lock_guard guard(lock_);
            return static_cast<std::int64_t>(queue_.size());
        }
        // Runs the oldest piece on the calling thread; false when there is none.
        bool runOldest() {
            std::function<void()> work;
            {
                std::lock_guard guard(lock_);
                if (queue_.empty())
                    return false;
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
            return true;
        }
        // Runs the newest piece on the calling thread; false when there is none.
        bool runNewest() {
            std::function<void()> work;
            {
                std::lock_guard guard(lock_);
                if (queue_.empty())
                    return false;
                work = std::move(queue_.back());
                queue_.pop_back();
            }
            work();
            return true;
        }
        void take(std::function<void()> work) {
            std::lock_guard guard(lock_);
            queue_.push_back(std::move(work));
        }

    private:
        mutable std::mutex lock_;
        std::deque<std::function<void()>> queue_;
    };

    // startHost's start of a made host, its work handed to `work`.
    static std::shared_ptr<TovikBridgeHost> startDeferred(std::shared_ptr<TovikBridgeHost> host,
                                                          const std::shared_ptr<ScriptedWork>& work) {
        return TovikBridgeBootstrap::startDeferred(
            std::move(host), [work](std::function<void()> piece) { work->take(std::move(piece)); });
    }
};

} // namespace tovik::bridge
