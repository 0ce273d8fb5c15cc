#pragma once

#include <cstdint>
#include <string>

namespace platform::fs {

enum class RenameMode {
    replace,    // an existing target is replaced in one step
    noReplace,  // an existing target makes the call fail with EEXIST
    exchange,   // both names must exist; they swap files in one step
};

// `renameat2(oldDirFd, oldName, newDirFd, newName, flags)`; throws PosixError("rename", oldName).
void renameAt(std::int32_t oldDirFd, const std::string& oldName, std::int32_t newDirFd, const std::string& newName,
    RenameMode mode);

// Sixteen random lower-case hexadecimal digits for a name nobody else picks (a hidden temporary,
// an entry set aside), drawn from the kernel's generator through crypto::randomBytes.
std::string randomNameSuffix();

} // namespace platform::fs
