// The client program told of a request's mistake in the request's own words, before it reaches
// any host: a member the request cannot take is named with the members it takes there, and a value
// of the wrong kind or size is named with what it must be. Each run is the whole program (its
// commands, standard input, the one document it prints and its exit status) with a connection
// that records being asked for, so a run that reached for a host would show.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Core/Json/Value.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "ZefDesktopClient/Client/Client.hpp"
#include "ZefSigning/Signing/SigningIdentityTesting.hpp"

namespace zef::client {
namespace {

using platform::json::Value;

// A request and the words its run ends with: `status` 1 with the failure's `error.message`, or 0
// with a refusal whose `data.error.message` it is (`data.outcome` "refused").
struct RequestMistake {
    const char* command;
    std::string input;
    int status;
    std::string message;
};

// The exit status and printed document of the program run `command` with `input` on standard
// input; no connection may be asked for.
std::pair<int, Value> requestMistakeRun(const std::string& command, const std::string& input) {
    const auto signature = std::make_shared<signing::testing::ScriptedSelf>();
    const platform::ScopedBackends installed{platform::Backends{.codeSigning = signature}};
    const platform::testing::TempDir directory;
    {
        const platform::fs::UniqueFd written(
            ::open(directory.path("input").c_str(), O_WRONLY | O_CREAT, 0600));
        EXPECT_EQ(::write(written.get(), input.data(), input.size()), static_cast<ssize_t>(input.size()));
    }
    const platform::fs::UniqueFd in(::open(directory.path("input").c_str(), O_RDONLY));
    const platform::fs::UniqueFd out(::open(directory.path("output").c_str(), O_WRONLY | O_CREAT, 0600));
    Client::Services services = Client::Services::standard();
    services.standardInput = in.get();
    int connections = 0;
    services.connect = [&](const Client::Connection&) -> Client::Session {
        ++connections;
        throw platform::PosixError(ECONNREFUSED, "connect", "/run/zef.sock");
    };
    const std::int32_t status = Client::run({"/run/zef.sock", command}, out.get(), services);
    EXPECT_EQ(connections, 0);
    EXPECT_EQ(signature->selfReads, 0);
    const std::string output =
        platform::stringOf(platform::fs::readFileCapped(directory.path("output"), 1 << 20));
    EXPECT_EQ(output.find('\n'), output.size() - 1) << output;
    return {status, platform::json::parse(output)};
}

void expectRequestMistakes(const std::vector<RequestMistake>& cases) {
    for (const RequestMistake& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.input);
        const auto [status, reply] = requestMistakeRun(c.command, c.input);
        EXPECT_EQ(status, c.status);
        if (c.status == 1) {
            EXPECT_EQ(*reply.find("success")->asBool(), false);
            EXPECT_EQ(*reply.find("error")->find("code")->asString(), "DESKTOP_ERROR");
            EXPECT_EQ(*reply.find("error")->find("message")->asString(), c.message);
            continue;
        }
        const Value* data = reply.find("data");
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(*data->find("outcome")->asString(), "refused");
        EXPECT_EQ(*data->find("requires_fresh_observation")->asBool(), false);
        EXPECT_EQ(*data->find("error")->find("message")->asString(), c.message);
    }
}

const std::string kMistakeSnapshot = R"("snapshot":"ps1_0123456789abcdef0123456789abcdef")";
const std::string kMistakeApplication = R"("target":{"pid":42,"process_start_identity_decimal":"7"})";
const std::string kMistakeBounds = R"("bounds":{"x":0,"y":0,"width":640,"height":480})";
const std::string kMistakeWindow =
    R"("target":{"pid":42,"process_start_identity_decimal":"7","window_id":5,)" + kMistakeBounds +
    R"(,"is_minimized":false})";

std::string mistakenAction(const std::string& op, const std::string& rest) {
    return R"({"op":")" + op + R"(",)" + kMistakeSnapshot + "," + rest + "}";
}

// Every op of every command, each with a member misspelled, at the top or inside one of its
// objects: refused naming it and what takes which members there, where the run would otherwise
// have done the op without it.
TEST(RequestMistakeWords, AMisspelledMemberOfEveryOpIsNamedWithTheMembersItsPlaceTakes) {
    const std::string action =
        "The action request read from standard input holds a member it cannot take at ";
    const std::string clipboard =
        "The clipboard request read from standard input holds a member it cannot take at ";
    const std::string menus = "The menus request read from standard input holds a member it cannot take at ";
    const std::string management =
        "The management request read from standard input holds a member it cannot take at ";
    const std::string launch =
        "The launch request read from standard input holds a member it cannot take at ";
    const std::string open = "The open request read from standard input holds a member it cannot take at ";
    const std::string point = R"("point" takes "x" and "y".)";
    const std::string target =
        R"("target" takes "pid", "process_start_identity_decimal", "window_id", "bounds" and "is_minimized".)";
    const std::string endpoints = R"("from":{"x":0.2,"y":0.5},"to":{"x":0.7,"y":0.5})";
    expectRequestMistakes({
        {"action", mistakenAction("click", R"("element":"e1","knd":"right")"), 1,
         action + R"("knd": a click action takes "op", "snapshot", "element", "point" and "kind".)"},
        {"action", mistakenAction("click", R"("point":{"x":0.5,"y":0.5,"z":0})"), 1,
         action + R"("point.z": )" + point},
        {"action", mistakenAction("type", R"("element":"e1","text":"a","txt":"b")"), 1,
         action + R"("txt": a type action takes "op", "snapshot", "element" and "text".)"},
        {"action", mistakenAction("key", R"("key":"s","modifers":["command"])"), 1,
         action + R"("modifers": a key action takes "op", "snapshot", "key" and "modifiers".)"},
        {"action", mistakenAction("insert", R"("txt":"hi")"), 1,
         action + R"("txt": an insert action takes "op", "snapshot" and "text".)"},
        {"action", mistakenAction("select", R"("element":"e1","text":"t","prefx":"a")"), 1,
         action +
             R"("prefx": a select action takes "op", "snapshot", "element", "text", "prefix", "suffix" and )"
             R"("selection".)"},
        {"action", mistakenAction("scroll", R"("element":"e1","direction":"up","amount":1,"ammount":2)"), 1,
         action + R"("ammount": a scroll action takes "op", "snapshot", "element", "point", "direction" and )"
                  R"("amount".)"},
        {"action", mistakenAction("scroll", R"("point":{"X":0.5,"y":0.5},"direction":"up","amount":1)"), 1,
         action + R"("point.X": )" + point},
        {"action", mistakenAction("drag", endpoints + R"(,"buton":"right")"), 1,
         action +
             R"("buton": a drag action takes "op", "snapshot", "from", "to", "button" and "duration_ms".)"},
        {"action", mistakenAction("drag", R"("from":{"x":0.2,"y":0.5},"to":{"x":0.7,"Y":0.5})"), 1,
         action + R"("to.Y": "to" takes "x" and "y".)"},
        {"clipboard", R"({"op":"clipboard-read","fromat":"files"})", 1,
         clipboard + R"("fromat": a clipboard-read takes "op" and "format".)"},
        {"clipboard", R"({"op":"clipboard-write","text":"hi","fromat":"text"})", 1,
         clipboard + R"("fromat": a clipboard-write takes "op", "format", "text" and "image".)"},
        {"menus", "{" + kMistakeApplication + R"(,"pth":["File"]})", 1,
         menus + R"("pth": the menus request takes "target" and "path".)"},
        {"menus", R"({"target":{"pid":42,"process_start_identity_decimal":"7","windowid":5}})", 1,
         menus + R"("target.windowid": )" + target},
        {"management", R"({"op":"activate",)" + kMistakeApplication + R"(,"force":true})", 1,
         management + R"("force": an activate request takes "op" and "target".)"},
        {"management", R"({"op":"quit",)" + kMistakeApplication + R"(,"force":true})", 1,
         management + R"("force": a quit request takes "op" and "target".)"},
        {"management",
         R"({"op":"close","target":{"pid":42,"process_start_identity_decimal":"7","window_id":5,)" +
             kMistakeBounds + R"(,"is_minimised":false}})",
         1, management + R"("target.is_minimised": )" + target},
        {"management", R"({"op":"focus",)" + kMistakeWindow + R"(,"raise":true})", 1,
         management + R"("raise": a focus request takes "op" and "target".)"},
        {"management",
         R"({"op":"minimize","target":{"pid":42,"process_start_identity_decimal":"7","window_id":5,)"
         R"("bounds":{"x":0,"y":0,"width":640,"height":480,"w":1},"is_minimized":false}})",
         1, management + R"("target.bounds.w": "target.bounds" takes "x", "y", "width" and "height".)"},
        {"management", R"({"op":"restore",)" + kMistakeWindow + R"(,"animate":false})", 1,
         management + R"("animate": a restore request takes "op" and "target".)"},
        {"management", R"({"op":"move",)" + kMistakeWindow + R"(,"positon":{"x":1,"y":2}})", 1,
         management + R"("positon": a move request takes "op", "target" and "position".)"},
        {"management", R"({"op":"move",)" + kMistakeWindow + R"(,"position":{"x":1,"y":2,"z":3}})", 1,
         management + R"("position.z": "position" takes "x" and "y".)"},
        {"management", R"({"op":"resize",)" + kMistakeWindow + R"(,"sise":{"width":1,"height":2}})", 1,
         management + R"("sise": a resize request takes "op", "target" and "size".)"},
        {"management", R"({"op":"resize",)" + kMistakeWindow + R"(,"size":{"width":1,"heigth":2}})", 1,
         management + R"("size.heigth": "size" takes "width" and "height".)"},
        // launch and open refuse it as they refuse every request of another shape: in their reply.
        {"launch",
         R"({"op":"launch","application":{"bundle_id":"com.example.Calculator"},"activates":false})", 0,
         launch + R"("activates": a launch request takes "op" and "application".)"},
        {"launch", R"({"op":"launch","application":{"bundleid":"com.example.Calculator"}})", 0,
         launch + R"("application.bundleid": "application" takes "path" and "bundle_id".)"},
        {"open", R"({"op":"open","item":{"url":"https://example.com/"},"aplication":{"bundle_id":"x"}})", 0,
         open + R"("aplication": an open request takes "op", "item" and "application".)"},
        {"open", R"({"op":"open","item":{"url":"https://example.com/","pth":"/"}})", 0,
         open + R"("item.pth": "item" takes "path" and "url".)"},
        {"open",
         R"({"op":"open","item":{"url":"https://example.com/"},"application":{"bundle_id":"x","new":1}})", 0,
         open + R"("application.new": "application" takes "path" and "bundle_id".)"},
        // A modifier of no such name is named as unknown, not as one given twice.
        {"action", mistakenAction("key", R"("key":"s","modifiers":["comand"])"), 0,
         "The modifier \"comand\" is not one: use command, control, option or shift, each at most once."},
        {"action", mistakenAction("key", R"("key":"s","modifiers":["shift","command","shift"])"), 0,
         "Use each of command, control, option, and shift at most once."},
    });
}

// Every numeric and binary member of every request, given a value of the wrong kind or one its
// number cannot hold: named with what it must be, the range it takes included, not with the
// decoder's type ("does not fit in Int", "not valid Base64").
TEST(RequestMistakeWords, AWrongNumberOrImageIsNamedWithWhatTheMemberMustBe) {
    const auto wrongValue = [](const std::string& command, const std::string& at, const std::string& must) {
        return "The " + command + " request read from standard input holds a value it cannot take at \"" +
               at + "\": it must be " + must + ".";
    };
    const auto wrongKind = [](const std::string& command, const std::string& at, const std::string& must) {
        return "The " + command + " request read from standard input has a value of the wrong kind at \"" +
               at + "\": it must be " + must + ".";
    };
    const std::string scrollUnits = "a whole number of native scroll units from 1 to 20";
    const std::string milliseconds = "a whole number of milliseconds from 1 to 10000";
    const std::string width = "a number at least 0 and less than 1 (a fraction of the screenshot's width)";
    const std::string height = "a number at least 0 and less than 1 (a fraction of the screenshot's height)";
    const std::string pid = "a whole number from 1 to 2147483647 (the pid that apps prints)";
    const std::string windowID = "a whole number from 1 to 4294967295 (the window_id that windows prints)";
    const std::string listed = "a number (the bounds as windows printed them)";
    const std::string startIdentity =
        "a string of decimal digits (the process_start_identity_decimal that apps prints)";
    const std::string scroll = R"("element":"e1","direction":"up",)";
    const std::string drag = R"("from":{"x":0.2,"y":0.5},"to":{"x":0.7,"y":0.5},)";
    const auto windowTarget = [](const std::string& id, const std::string& bounds) {
        return R"("target":{"pid":42,"process_start_identity_decimal":"7","window_id":)" + id +
               R"(,"bounds":)" + bounds + R"(,"is_minimized":false})";
    };
    const std::string bounds = R"({"x":0,"y":0,"width":640,"height":480})";
    expectRequestMistakes({
        {"action", mistakenAction("scroll", scroll + R"("amount":1.5)"), 1,
         wrongValue("action", "amount", scrollUnits)},
        {"action", mistakenAction("scroll", scroll + R"("amount":1e30)"), 1,
         wrongValue("action", "amount", scrollUnits)},
        {"action", mistakenAction("scroll", scroll + R"("amount":"3")"), 1,
         wrongKind("action", "amount", scrollUnits)},
        {"action", mistakenAction("drag", drag + R"("duration_ms":2.5)"), 1,
         wrongValue("action", "duration_ms", milliseconds)},
        {"action", mistakenAction("drag", drag + R"("duration_ms":"300")"), 1,
         wrongKind("action", "duration_ms", milliseconds)},
        {"action", mistakenAction("click", R"("point":{"x":"0.5","y":0.5})"), 1,
         wrongKind("action", "point.x", width)},
        {"action", mistakenAction("scroll", R"("point":{"x":0.5,"y":true},"direction":"up","amount":1)"), 1,
         wrongKind("action", "point.y", height)},
        {"action", mistakenAction("drag", R"("from":{"x":[],"y":0.5},"to":{"x":0.7,"y":0.5})"), 1,
         wrongKind("action", "from.x", width)},
        {"action", mistakenAction("drag", R"("from":{"x":0.2,"y":0.5},"to":{"x":0.7,"y":null})"), 1,
         "The action request read from standard input has no value at \"to.y\" where " + height +
             " is needed."},
        {"management", R"({"op":"activate","target":{"pid":1.5,"process_start_identity_decimal":"7"}})", 1,
         wrongValue("management", "target.pid", pid)},
        {"management", R"({"op":"quit","target":{"pid":2147483648,"process_start_identity_decimal":"7"}})", 1,
         wrongValue("management", "target.pid", pid)},
        {"management", R"({"op":"close",)" + windowTarget("1.5", bounds) + "}", 1,
         wrongValue("management", "target.window_id", windowID)},
        {"management", R"({"op":"focus",)" + windowTarget(R"("5")", bounds) + "}", 1,
         wrongKind("management", "target.window_id", windowID)},
        {"management",
         R"({"op":"minimize",)" + windowTarget("5", R"({"x":"0","y":0,"width":640,"height":480})") + "}", 1,
         wrongKind("management", "target.bounds.x", listed)},
        {"management",
         R"({"op":"restore",)" + windowTarget("5", R"({"x":0,"y":0,"width":640,"height":false})") + "}", 1,
         wrongKind("management", "target.bounds.height", listed)},
        {"management", R"({"op":"move",)" + windowTarget("5", bounds) + R"(,"position":{"x":"200","y":150}})",
         1, wrongKind("management", "position.x", "a number of desktop logical points")},
        {"management",
         R"({"op":"resize",)" + windowTarget("5", bounds) + R"(,"size":{"width":300,"height":null}})", 1,
         "The management request read from standard input has no value at \"size.height\" where a positive "
         "number of desktop logical points is needed."},
        {"menus", R"({"target":{"pid":"42","process_start_identity_decimal":"7"}})", 1,
         wrongKind("menus", "target.pid", pid)},
        {"menus", R"({"target":{"pid":42.5,"process_start_identity_decimal":"7"}})", 1,
         wrongValue("menus", "target.pid", pid)},
        {"menus", R"({"target":{"pid":42,"process_start_identity_decimal":7}})", 1,
         wrongKind("menus", "target.process_start_identity_decimal", startIdentity)},
        {"management", R"({"op":"quit","target":{"pid":42,"process_start_identity_decimal":null}})", 1,
         "The management request read from standard input has no value at "
         "\"target.process_start_identity_decimal\" where " +
             startIdentity + " is needed."},
        {"clipboard", R"({"op":"clipboard-write","format":"image","image":"not base64"})", 1,
         wrongValue(
             "clipboard", "image",
             "the image file's bytes as Base64 (the standard alphabet, padded with \"=\", no white space)")},
        {"clipboard", R"({"op":"clipboard-write","format":"image","image":7})", 1,
         wrongKind(
             "clipboard", "image",
             "the image file's bytes as Base64 (the standard alphabet, padded with \"=\", no white space)")},
    });
}

} // namespace
} // namespace zef::client
