/*
 * Lets concurrent writers to one directory share flushes. Writers are grouped by device and inode
 * into at most one running and one waiting round, kept under the mutex while the flush itself runs
 * outside it. One writer per round flushes through its own descriptor, hands the error code to the
 * others and then opens the waiting round. A bounded list of entries already flushed lets a
 * repeated request return without flushing.
 */
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeDirectoryFlushGroup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"

namespace tovik::bridge {

namespace {

int fsyncOrErrno(std::int32_t fd) {
    return ::fsync(fd) == 0 ? 0 : errno;
}

} // namespace

// One flush and the writers it covers: it may start once the flush before it has ended; the
// first of its writers to see that makes it.
struct TovikBridgeDirectoryFlushGroup::Round {
    platform::Event mayStart;
    std::atomic<bool> taken{false};
    platform::OneShot<int> result;
};

TovikBridgeDirectoryFlushGroup::TovikBridgeDirectoryFlushGroup(Flush flush, std::function<void()> queued)
    : flush_(flush ? std::move(flush) : Flush(fsyncOrErrno)), queued_(std::move(queued)) {}

TovikBridgeDirectoryFlushGroup& TovikBridgeDirectoryFlushGroup::shared() {
    // Never destroyed: detached archive tasks may flush while the process ends.
    static auto* const group = new TovikBridgeDirectoryFlushGroup();
    return *group;
}

int TovikBridgeDirectoryFlushGroup::flush(std::int32_t fd) {
    struct stat status {};
    // Without a device and inode there is no key to group by, so this caller flushes alone.
    if (::fstat(fd, &status) != 0)
        return flush_(fd);
    const Key key{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};

    std::shared_ptr<Round> round;
    bool queuedBehind = false;
    {
        std::lock_guard lock(mutex_);
        Directory& directory = directories_[key];
        // If A is flushing when B and C arrive, both join the next round and one of them flushes
        // for both: three callers, two flushes.
        if (!directory.running) {
            round = std::make_shared<Round>();
            round->mayStart.set();
            directory.running = round;
        } else {
            // The running flush may have started before this writer's change: the next one covers it.
            if (!directory.next)
                directory.next = std::make_shared<Round>();
            round = directory.next;
            queuedBehind = true;
        }
    }
    if (queuedBehind && queued_)
        queued_();
    (void)round->mayStart.wait();
    if (!round->taken.exchange(true))
        return lead(key, round, fd);
    return *round->result.wait(platform::Deadline::never());
}

int TovikBridgeDirectoryFlushGroup::flushEntry(std::int32_t parentFd, const std::string& name,
                                               const platform::fs::FileStatus& child) {
    struct stat parentStatus {};
    // A reused inode number could pass for a remembered directory, so a child without a birth time
    // is never looked up or remembered.
    if (!child.birthTime || ::fstat(parentFd, &parentStatus) != 0)
        return flush(parentFd);
    const DurableEntry entry{
        Key{static_cast<std::uint64_t>(parentStatus.st_dev), static_cast<std::uint64_t>(parentStatus.st_ino)}, name,
        Key{child.device, child.inode}, *child.birthTime};
    {
        std::lock_guard lock(mutex_);
        if (std::find(durableEntries_.begin(), durableEntries_.end(), entry) != durableEntries_.end())
            return 0;
    }
    // The directory stood at the name before this flush was asked for, so its success covers it.
    const int error = flush(parentFd);
    // A failed flush is not remembered, so a later request flushes again.
    if (error == 0) {
        std::lock_guard lock(mutex_);
        // Two callers can both miss the first lookup, so a second one keeps duplicates out.
        if (std::find(durableEntries_.begin(), durableEntries_.end(), entry) == durableEntries_.end()) {
            durableEntries_.push_back(entry);
            if (durableEntries_.size() > rememberedEntryLimit)
                durableEntries_.pop_front();
        }
    }
    return error;
}

int TovikBridgeDirectoryFlushGroup::lead(const Key& key, const std::shared_ptr<Round>& round,
                                         std::int32_t fd) {
    const int error = flush_(fd);
    std::shared_ptr<Round> following;
    {
        // Promotion or removal happens in one locked step, so a new writer finds either a round
        // still to finish or no entry, never a finished round.
        std::lock_guard lock(mutex_);
        const auto found = directories_.find(key);
        following = std::move(found->second.next);
        found->second.next = nullptr;
        if (following) {
            found->second.running = following;
        } else {
            directories_.erase(found);
        }
    }
    (void)round->result.deliver(error);
    // Opened only after this flush has returned, so it covers changes made while this one ran.
    if (following)
        following->mayStart.set();
    return error;
}

} // namespace tovik::bridge
