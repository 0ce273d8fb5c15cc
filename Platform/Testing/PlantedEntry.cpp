#include "Platform/Testing/PlantedEntry.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace platform::testing {

PlantedEntry PlantedEntry::at(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        ADD_FAILURE() << "nothing stands at " << path;
        return {};
    }
    PlantedEntry entry{status.st_mode, status.st_uid, status.st_nlink, {}};
    // Only a regular file is read: opening a FIFO would wait for a writer.
    if (S_ISREG(status.st_mode)) {
        std::ifstream in(path, std::ios::binary);
        entry.bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    return entry;
}

void PrintTo(const PlantedEntry& entry, std::ostream* out) {
    *out << "mode 0" << std::oct << entry.mode << std::dec << ", owner " << entry.owner << ", " << entry.links
         << " link(s), bytes \"" << entry.bytes << "\"";
}

} // namespace platform::testing
