/*
 * Checks which launch and open requests are accepted and which text or member each refused one is
 * answered with. A fixture builds a small folder of bundles and files, since path rules ask the
 * real file system, and its helpers build JSON and reduce the outcome of parseLaunch to one string
 * that tables of cases can compare. The last test goes through a pipe instead, to cover the size
 * cap of the reading step.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Json/CodingKey.hpp"
#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "ZefDesktopClient/Launch/LaunchError.hpp"
#include "ZefDesktopClient/Launch/LaunchRequest.hpp"

namespace zef::client {
namespace {

using tovik::automation::ApplicationLaunchRequest;

// These texts are spelled out again rather than shared with the parser, so a change of wording
// there fails here until both are updated.
constexpr const char* kLaunchGeneral =
    "Use one item and optional application for open, or one application for launch.";
constexpr const char* kLaunchShape = "Use exactly one application path or bundle_id.";
constexpr const char* kLaunchPath = "Use an existing absolute .app path for launch.";
constexpr const char* kLaunchBundle = "Use an exact application bundle ID for launch.";
constexpr const char* kLaunchItemShape = "Open accepts exactly one item path or url.";
constexpr const char* kLaunchItemPath = "Use an existing absolute item path.";
constexpr const char* kLaunchURL =
    "Use a correctly encoded absolute URL with an explicit scheme and no control characters.";

// A folder with stand-in bundles (one with an executable, one without, a file named like one)
// and a document, for the checks that ask the file system.
class LaunchRequestFiles : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so no case is judged against a
    // half-built folder.
    void SetUp() override {
        // The upper-case suffix is deliberate: accepting this bundle also shows that the suffix
        // check ignores case.
        ASSERT_EQ(::mkdir(temp.path("Tool.APP").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(temp.path("Tool.APP/Contents").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(temp.path("Tool.APP/Contents/MacOS").c_str(), 0700), 0);
        // The executable named here matches the file written under Contents/MacOS, and the two
        // together make this the one bundle of the folder that is accepted.
        platform::fs::writeFileAtomically(temp.path("Tool.APP/Contents/Info.json"),
                                          platform::bytesOf(R"({"CFBundleExecutable": "Tool"})"));
        platform::fs::writeFileAtomically(temp.path("Tool.APP/Contents/MacOS/Tool"), platform::bytesOf("x"));
        // Passes the suffix and directory checks, so it reaches the bundle check and fails there.
        ASSERT_EQ(::mkdir(temp.path("Empty.app").c_str(), 0700), 0);
        // Has the suffix but is a regular file, so it is stopped by the directory check.
        platform::fs::writeFileAtomically(temp.path("File.app"), platform::bytesOf("x"));
        platform::fs::writeFileAtomically(temp.path("notes.txt"), platform::bytesOf("x"));
    }

    // The LaunchError text `json` is refused with, "member <path>" for a member of no name the
    // request has there, or "" when it is accepted.
    static std::string refusal(const std::string& json, bool opensItem) {
        // An exception of another type is not caught and fails the calling test.
        try {
            (void)parseLaunch(platform::bytesOf(json), opensItem);
            return "";
        } catch (const LaunchError& error) {
            return error.message();
        } catch (const platform::json::DecodingError& error) {
            // Accepted keys mark the error as one about an unknown member. Malformed JSON would
            // also arrive as a DecodingError, and this check keeps it from being mistaken for one.
            EXPECT_TRUE(error.acceptedKeys().has_value()) << error.description();
            return "member " + platform::json::memberPathText(error.codingPath());
        }
    }
    // Takes the inside of the application object as raw JSON, so a case can pass a wrong type or
    // an unknown name as easily as a valid member.
    std::string application(const std::string& member) const {
        return R"({"op":"launch","application":{)" + member + "}}";
    }
    std::string quoted(const std::string& text) const { return "\"" + text + "\""; }

    platform::testing::TempDir temp;
};

TEST_F(LaunchRequestFiles, AValidLaunchAndOpenBecomeTheActivatingReadinessWaitingRequest) {
    const auto byPath =
        parseLaunch(platform::bytesOf(application(R"("path":)" + quoted(temp.path("Tool.APP")))), false);
    // The path is handed on as written, upper-case suffix included.
    EXPECT_EQ(byPath.applicationIdentifier, temp.path("Tool.APP"));
    EXPECT_EQ(byPath.applicationBundleIdentifier, std::nullopt);
    EXPECT_TRUE(byPath.openURLs.empty());
    EXPECT_TRUE(byPath.activates);
    EXPECT_TRUE(byPath.waitUntilReady);
    EXPECT_FALSE(byPath.waitForWindow);
    EXPECT_FALSE(byPath.createsNewInstance);

    // Without an application the host chooses; a folder opens as a directory URL.
    const auto folder = parseLaunch(
        platform::bytesOf(R"({"op":"open","item":{"path":)" + quoted(temp.path("")) + "}}"), true);
    EXPECT_EQ(folder.applicationIdentifier, std::nullopt);
    EXPECT_EQ(folder.applicationBundleIdentifier, std::nullopt);
    ASSERT_EQ(folder.openURLs.size(), 1u);
    EXPECT_TRUE(folder.openURLs.front().isFileURL());
    // The trailing slash is how the directory flag given to the file URL shows in its text.
    EXPECT_TRUE(folder.openURLs.front().absoluteString().ends_with("/"));

    const auto mail = parseLaunch(
        platform::bytesOf(
            R"({"op":"open","application":{"bundle_id":"com.example.Mail"},"item":{"url":"mailto:a@example.com"}})"),
        true);
    // Nothing in the folder carries this identifier, which shows that it is checked for form and
    // not looked up.
    EXPECT_EQ(mail.applicationBundleIdentifier, "com.example.Mail");
    ASSERT_EQ(mail.openURLs.size(), 1u);
    EXPECT_EQ(mail.openURLs.front().absoluteString(), "mailto:a@example.com");
}

TEST_F(LaunchRequestFiles, TheFirstFailingCheckDecidesTheText) {
    const std::string notes = temp.path("notes.txt");
    struct Case {
        std::string json;
        bool opensItem;
        const char* text; // "" accepts
    };
    // Exactly the longest identifier allowed. The case that appends one more letter makes it 257
    // and is refused.
    const std::string longIdentifier(256, 'a');
    // Many rows break two rules at once, so the expected text shows which check ran first. With
    // {"pth":"/"} as the item and "a b" as the bundle ID, the answer is the bundle ID text,
    // because the application is read in full before the item's member names are looked at. A
    // wrongly typed path gets the text of the reader's last throw: the bundle ID text for an
    // application, the URL text for an item.
    const std::vector<Case> cases = {
        {"[]", false, kLaunchGeneral},
        {"{}", false, kLaunchGeneral},
        {R"({"op":"open"})", false, kLaunchGeneral},
        {R"({"op":"launch","item":{"path":"/"},"application":{"bundle_id":"a"}})", false, "member item"},
        {R"({"op":1,"application":{"bundle_id":"a"}})", false, kLaunchGeneral},
        // The op decides which members the request takes, so it comes first.
        {R"({"op":"open","extra":1})", false, kLaunchGeneral},
        {R"({"op":"open","item":{"path":"/"},"extra":1})", true, "member extra"},
        {R"({"op":"open","item":{"path":"/","pth":"/"}})", true, "member item.pth"},
        {R"({"op":"open","item":{"pth":"/"},"application":{"bundle":"a"}})", true,
         "member application.bundle"},
        {R"({"op":"open","item":{"pth":"/"},"application":{"bundle_id":"a b"}})", true, kLaunchBundle},
        {R"({"op":"launch"})", false, kLaunchShape},
        {R"({"op":"launch","application":{}})", false, kLaunchShape},
        {R"({"op":"launch","application":{"path":"/x.app","bundle_id":"a"}})", false, kLaunchShape},
        {R"({"op":"open","application":null,"item":{"path":"/"}})", true, kLaunchShape},
        {R"({"op":"open","item":{"path":"/"}})", true, ""},
        {application(R"("bundle_id":")" + longIdentifier + "\""), false, ""},
        {application(R"("bundle_id":")" + longIdentifier + "a\""), false, kLaunchBundle},
        {application(R"("bundle_id":"com.example_app")"), false, kLaunchBundle},
        {application(R"("bundle_id":"com example")"), false, kLaunchBundle},
        {application(R"("path":1)"), false, kLaunchBundle},
        {application(R"("name":"Tool")"), false, "member application.name"},
        {application(R"("path":"Tool.APP")"), false, kLaunchPath},
        {application(R"("path":)" + quoted(temp.path("Tool.APP/"))), false, kLaunchPath},
        {application(R"("path":)" + quoted(temp.path("File.app"))), false, kLaunchPath},
        {application(R"("path":)" + quoted(temp.path("Empty.app"))), false, kLaunchPath},
        {application(R"("path":)" + quoted(temp.path("Missing.app"))), false, kLaunchPath},
        // The file system would see only the text before the NUL, which is a real bundle.
        {application(R"("path":)" + quoted(temp.path("Tool.APP") + "\\u0000.app")), false, kLaunchPath},
        {R"({"op":"open"})", true, kLaunchItemShape},
        {R"({"op":"open","item":{"path":"/","url":"https://example.com/"}})", true, kLaunchItemShape},
        {R"({"op":"open","item":{"path":)" + quoted(notes) + "}}", true, ""},
        {R"({"op":"open","item":{"path":)" + quoted(temp.path("missing.txt")) + "}}", true, kLaunchItemPath},
        {R"({"op":"open","item":{"path":"notes.txt"}})", true, kLaunchItemPath},
        {R"({"op":"open","item":{"path":)" + quoted(notes + "\\u0000x") + "}}", true, kLaunchItemPath},
        {R"({"op":"open","item":{"path":1}})", true, kLaunchURL},
        // The application's text wins over the item's.
        {R"({"op":"open","application":{"bundle_id":"a b"},"item":{"path":1}})", true, kLaunchBundle},
    };
    for (const Case& c : cases) {
        // Names the JSON in a failure message, since the rows share one assertion.
        SCOPED_TRACE(c.json);
        EXPECT_EQ(refusal(c.json, c.opensItem), c.text);
    }
}

TEST_F(LaunchRequestFiles, AnItemURLMustParseUnchangedWithAnExplicitSchemeAndNoControlCharacters) {
    struct Case {
        const char* url; // JSON string contents
        bool accepted;
    };
    // The file URL is accepted although nothing checks that its target exists; only path items are
    // looked up on disk. The scheme may hold digits, plus, dot and hyphen after its first letter,
    // so x-scheme+1.2 passes and 1http does not. The escapes \t and \n reach the parser as JSON
    // escapes and become real control characters before the URL check sees them.
    const Case cases[] = {
        {"https://example.com/a?b=c#d", true},
        {"file:///Users/demo/Todo.txt", true},
        {"mailto:someone@example.com", true},
        {"x-scheme+1.2:opaque", true},
        {"https://example.com/a b", false},
        {"https://example.com/\\ta", false},
        {"https://example.com/\\na", false},
        {"https://example.com/\\u200ba", false}, // a format character (Cf)
        {"example.com/path", false},
        {"/absolute/path", false},
        {"1http://example.com/", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string json = std::string(R"({"op":"open","item":{"url":")") + c.url + "\"}}";
        EXPECT_EQ(refusal(json, true), c.accepted ? "" : kLaunchURL);
    }
    // The prefix has 20 characters, so the URL is 4116 long and exceeds the limit of 4096 although
    // its form is valid.
    const std::string tooLong = "https://example.com/" + std::string(4096, 'a');
    EXPECT_EQ(refusal(R"({"op":"open","item":{"url":")" + tooLong + "\"}}", true), kLaunchURL);
}

TEST_F(LaunchRequestFiles, InputIsCappedAt16KiBAndMustBeAJSONObjectOrArray) {
    const auto throughPipe = [](const std::string& input) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        // Written whole before reading: the pipe holds more than the cap.
        EXPECT_EQ(::fcntl(fds[1], F_SETPIPE_SZ, 1 << 16) >= 0, true);
        // Closing the write end straight afterwards gives the reader its end of input; while it
        // stayed open, reading to the end would wait forever.
        EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        ::close(fds[1]);
        std::string text;
        try {
            (void)readLaunch(false, fds[0]);
        } catch (const LaunchError& error) {
            text = error.message();
        }
        ::close(fds[0]);
        return text;
    };
    const std::string request = R"({"op":"launch","application":{"bundle_id":"com.example.Notes"}})";
    // Spaces after the object are valid JSON, so padding changes only the size. The request is 63
    // bytes: 16321 spaces fill the cap exactly and are accepted, and one more is refused.
    EXPECT_EQ(throughPipe(request + std::string(16384 - request.size(), ' ')), "");
    EXPECT_EQ(throughPipe(request + std::string(16385 - request.size(), ' ')),
              "The opening request exceeds 16 KiB.");

    // The quoted word and 12 are complete JSON values but neither object nor array, while the
    // empty text and the lone brace are not complete JSON. All four must end in the same error
    // type, not in a LaunchError.
    for (const char* text : {"", "\"launch\"", "12", "{"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW((void)parseLaunch(platform::bytesOf(text), false), platform::json::DecodingError);
    }
}

} // namespace
} // namespace zef::client
