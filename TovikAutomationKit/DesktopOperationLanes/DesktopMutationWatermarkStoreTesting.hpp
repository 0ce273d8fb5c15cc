#pragma once

#include <string>

#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Testing/ForkedChild.hpp"

namespace tovik::automation {

// The watermark store's lock file held exclusively by another process, from construction until
// `release` (or the holder's end): a user's other process that took the lock and stopped.
class WatermarkLockHoldingChild {
public:
    explicit WatermarkLockHoldingChild(const std::string& lockPath)
        : child_([lockPath](platform::testing::ChildChannel& channel) {
              const platform::fs::UniqueFd fd =
                  platform::fs::openLockFile(platform::fs::atCurrentDirectory, lockPath);
              channel.send(platform::fs::tryLock(fd.get(), platform::fs::LockMode::exclusive) ? 'H' : 'F');
              channel.receive();
          }) {
        held_ = child_.receive() == 'H';
    }

    bool held() const { return held_; }
    // Lets the child go and waits for its end, which gives the lock back.
    void release() { child_.wait(); }

private:
    platform::testing::ForkedChild child_;
    bool held_ = false;
};

} // namespace tovik::automation
