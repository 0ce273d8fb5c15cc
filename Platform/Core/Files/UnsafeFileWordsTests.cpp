/*
 * Runs hand-built FileStatus values through require and compares the resulting error text, word
 * for word, with what a user would read. No file is touched: one valid status is copied and
 * altered for each broken rule, and two further errors are constructed directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"

namespace platform::fs {
namespace {

// Gives "accepted" when require does not throw, so passing and failing statuses fit in one table.
// An exception of another type is not caught here and fails the test.
std::string unsafeFileWordsOf(const FileStatus& status, const FileRequirements& requirements) {
    try {
        require(status, requirements, "/x/tovik-see");
    } catch (const UnsafeFileError& error) {
        return error.localizedDescription();
    }
    return "accepted";
}

// Each rule a file breaks is told as what is wrong with which file and what to do, never as the
// rule's name.
TEST(UnsafeFileWords, EachBrokenRuleSaysWhatIsWrongAndWhatToDo) {
    // The baseline, which meets `folder` as the last case shows. The copies below depart from it
    // only where a case needs it.
    FileStatus own;
    own.type = FileType::directory;
    own.owner = effectiveUserID();
    own.permissions = 0700;
    own.linkCount = 1;
    // 077 covers the group and other bits: 0700 & 077 is 0, while 0755 & 077 is 055.
    FileRequirements folder = FileRequirements::userDirectory(077);
    FileRequirements file = FileRequirements::userFile();
    // With 0 no bit is forbidden, so only exactPermissions can object. 0500 grants nothing to
    // others but still differs from 0700.
    FileRequirements exact = FileRequirements::userDirectory(0);
    exact.exactPermissions = 0700;
    struct Case {
        const char* name;
        FileStatus status;
        FileRequirements requirements;
        std::string words;
    };
    FileStatus link = own;
    link.type = FileType::symbolicLink;
    FileStatus theirs = own;
    // One more than the effective user's id is another user's whoever runs the test, and as a mere
    // number in the status it needs no root.
    theirs.owner = own.owner + 1;
    FileStatus open = own;
    open.permissions = 0755;
    FileStatus twice = own;
    // The type has to change along with the link count, or the status would also be the wrong type
    // for `file`.
    twice.type = FileType::regular;
    twice.linkCount = 2;
    FileStatus wide = own;
    wide.permissions = 0500;
    const Case cases[] = {
        {"a link where a folder must be", link, folder,
         "/x/tovik-see is a link or another kind of file than the one that belongs there: move it away and try "
         "again"},
        {"a folder where a file must be", own, file,
         "/x/tovik-see is a link or another kind of file than the one that belongs there: move it away and try "
         "again"},
        {"another user's", theirs, folder,
         "/x/tovik-see belongs to another user, and only one of this user's own is used: move it away and try "
         "again"},
        {"open to others", open, folder,
         "/x/tovik-see may be opened by other users where only its owner may: make it private to you (chmod "
         "go-rwx) and try again"},
        {"not the permissions it was made with", wide, exact,
         "/x/tovik-see does not have the permissions it must have (private to its owner): make it private to you "
         "(chmod go-rwx), or move it away, and try again"},
        {"a second hard link", twice, file,
         "/x/tovik-see has another hard link, through which another name reaches it: remove the other link, or "
         "move the file away, and try again"},
        {"as required", own, folder, "accepted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unsafeFileWordsOf(c.status, c.requirements), c.words);
    }
    // Found by the open itself, and a file system mounted in the way.
    EXPECT_EQ(UnsafeFileError(FileCheckFailure::wrongType, "/x/lock").localizedDescription(),
              "/x/lock is a link or another kind of file than the one that belongs there: move it away and try "
              "again");
    EXPECT_EQ(UnsafeFileError(FileCheckFailure::mountPoint, "/x/tmp").localizedDescription(),
              "/x/tmp is another file system mounted there, which may show any owner it likes: unmount it, or move "
              "it away, and try again");
}

} // namespace
} // namespace platform::fs
