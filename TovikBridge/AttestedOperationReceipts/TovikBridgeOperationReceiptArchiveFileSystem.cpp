/*
 * Binds the archive maintenance's three file operations to the platform's file functions, in one
 * instance shared by the whole process.
 */
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptArchiveFileSystem.hpp"

#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/RemoveTree.hpp"
#include "Platform/Core/Files/Rename.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"

namespace tovik::bridge {

// Initialization of a local static runs once even when several threads make the first call, and
// the returned reference stays valid until the process ends.
const TovikBridgeOperationReceiptArchiveFileSystem& TovikBridgeOperationReceiptArchiveFileSystem::live() {
    // Never destroyed: detached cleanup passes may still reach it while the process ends.
    static const auto* const instance = new TovikBridgeOperationReceiptArchiveFileSystem{
        [](const std::string& path) { return platform::fs::itemExists(path); },
        [](const std::string& source, const std::string& destination) {
            // With `noReplace`, a destination that appears after the caller looked for it makes
            // the move fail instead of being overwritten.
            platform::fs::renameAt(platform::fs::atCurrentDirectory, source, platform::fs::atCurrentDirectory,
                                   destination, platform::fs::RenameMode::noReplace);
        },
        [](const std::string& path) { platform::fs::removeTree(path); },
    };
    return *instance;
}

} // namespace tovik::bridge
