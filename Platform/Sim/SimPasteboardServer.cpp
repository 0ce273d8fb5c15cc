/*
 * Hands out one shared pasteboard per name and, when the set ends, deletes the files registered
 * with it and releases the descriptors it holds. One mutex guards the name map and both
 * registries.
 */
#include "Platform/Sim/SimPasteboardServer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "Platform/Core/UUID.hpp"

namespace platform::sim {

SimPasteboardServer::SimPasteboardServer() : privateScope_(UUID::random().uuidString()) {}

SimPasteboardServer::~SimPasteboardServer() { end(); }

void SimPasteboardServer::removeWhenEnded(const std::string& path, std::uint64_t device, std::uint64_t inode) {
    const std::lock_guard lock(mutex_);
    removedWhenEnded_.insert(EndedFile{path, device, inode});
}

void SimPasteboardServer::keepOpenWhileAlive(platform::fs::UniqueFd descriptor) {
    const std::lock_guard lock(mutex_);
    keptOpen_.push_back(std::move(descriptor));
}

void SimPasteboardServer::end() {
    // Both registries are swapped out under the lock, so the file system calls run without it.
    std::set<EndedFile> files;
    std::vector<platform::fs::UniqueFd> kept;
    {
        const std::lock_guard lock(mutex_);
        files.swap(removedWhenEnded_);
        kept.swap(keptOpen_);
    }
    for (const EndedFile& file : files) {
        struct stat status {};
        if (::lstat(file.path.c_str(), &status) != 0)
            continue;
        // A path is unlinked only while it still names the registered device and inode, so a file
        // that has since replaced it stays. lstat looks at a symbolic link itself, not at its
        // target.
        if (static_cast<std::uint64_t>(status.st_dev) == file.device &&
            static_cast<std::uint64_t>(status.st_ino) == file.inode)
            (void)::unlink(file.path.c_str());
    }
}

std::shared_ptr<pasteboard::Pasteboard> SimPasteboardServer::withName(std::string_view name) {
    return simulated(name);
}

std::shared_ptr<SimPasteboard> SimPasteboardServer::simulated(std::string_view name) {
    const std::lock_guard lock(mutex_);
    const auto found = pasteboards_.find(name);
    if (found != pasteboards_.end())
        return found->second;
    auto made = std::make_shared<SimPasteboard>(std::string(name));
    pasteboards_.emplace(std::string(name), made);
    return made;
}

} // namespace platform::sim
