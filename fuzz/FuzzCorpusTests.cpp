// Every checked-in input of every fuzz target, run through the target's check in every build, so
// that a finding once added to a corpus stays fixed.

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "fuzz/FuzzChecks.hpp"

namespace tovik::fuzzing {
namespace {

// Inputs are read to the largest message either side accepts.
constexpr std::int64_t kLargestInput = 64 * 1024 * 1024;

void replay(const std::string& corpus, const std::function<Finding(std::string_view)>& check) {
    const std::string directory = std::string(TOVIK_FUZZ_CORPUS_DIR) + "/" + corpus;
    const auto fd = platform::fs::openDirectory(directory);
    auto names = platform::fs::listDirectory(fd.get(), directory);
    std::sort(names.begin(), names.end());
    ASSERT_FALSE(names.empty()) << directory;
    for (const std::string& name : names) {
        const std::string bytes = platform::stringOf(platform::fs::readFileCapped(fd.get(), name, kLargestInput));
        try {
            const Finding finding = check(bytes);
            EXPECT_FALSE(finding) << corpus << "/" << name << ": " << finding.value_or("");
        } catch (const std::exception& error) {
            ADD_FAILURE() << corpus << "/" << name << ": unexpected exception: " << error.what();
        }
    }
}

TEST(FuzzCorpus, JsonTextIsAFixedPointOfEveryWriterForm) { replay("json-text", checkJsonText); }

TEST(FuzzCorpus, RequestIntakeRefusesOnlyWithItsOwnErrors) { replay("request-intake", checkRequestIntake); }

TEST(FuzzCorpus, ClientRepliesAreStableAndTheirErrorsAlwaysWrite) { replay("client-replies", checkClientReply); }

TEST(FuzzCorpus, ReceiptBundlesEndInADocumentedVerdict) { replay("receipt-bundles", checkReceiptBundle); }

} // namespace
} // namespace tovik::fuzzing
