#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// A hidden name for a temporary that stands beside `name` in a folder whose names hold at most
// `nameMax` bytes: "." + `name` + "." + `randomNameSuffix()`, with `name` cut short (never inside
// a UTF-8 character) as far as the whole must be to fit; a limit too small for the dot and the
// suffix alone throws PosixError(ENAMETOOLONG) naming `name`.
std::string hiddenTemporaryName(std::string_view name, std::int64_t nameMax = 255);
// Whether `candidate` is one of the names `hiddenTemporaryName(name, nameMax)` gives: the same
// cut of `name` between the two dots, then sixteen lower-case hexadecimal digits.
bool isHiddenTemporaryName(std::string_view candidate, std::string_view name, std::int64_t nameMax = 255);

// The longest name the folder open as `dirFd` holds (its file system's NAME_MAX); 255 when the
// system does not say.
std::int64_t nameLimitOf(std::int32_t dirFd);

} // namespace platform::fs
