#pragma once

#include <string>

namespace platform::testing {

// A fresh private directory for one test (mkdtemp, mode 0700) under $TMPDIR when set, else
// under the user's private temporary directory; removed with everything in it on destruction,
// without following links out of it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // `path()` + "/" + `name`.
    std::string path(const std::string& name) const;

private:
    std::string path_;
};

} // namespace platform::testing
