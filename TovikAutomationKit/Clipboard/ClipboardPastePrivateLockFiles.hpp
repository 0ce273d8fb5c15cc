#pragma once

#include <string>

#include "TovikAutomationKit/Clipboard/ClipboardPasteLockFile.hpp"

// The lock files of simulated desktops: each serves its desktop alone, in the private lock
// directory, and goes with it.
namespace tovik::automation::paste_gate {

// Ties the installed set's lock file, open and held as `held`, to its pasteboards: they remove it
// when the desktop ends (the very file opened here, not one put at the path since) and hold a
// record lock on it for as long as they live, which tells the next host of the user that the file
// is still somebody's. Lock files of other paths are not the desktop's. Only with the lock held.
void tieToItsPasteboards(const HeldLock& held, const std::string& path);

// Removes the lock file `transaction` holds, with the copy beside it, when nothing stands in it:
// a simulated desktop's, at its host's stop. Only with the lock held.
void removeEmptyLockFile(LockFile& transaction, const HeldLock& held);

// Removes what simulated desktops that have ended left in the private lock directory (their lock
// files, the copies beside them, the temporaries of copies cut short), other than the installed
// one's at `installed`.
void removeEndedPrivateFiles(const std::string& installed);

} // namespace tovik::automation::paste_gate
