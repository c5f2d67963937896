// The C++ binding over a real engine: values in, std::string and vectors out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine.h"

namespace cantorello {
namespace {

// The engine is a member beside the directory it works in, so both last for one whole test and
// TearDown can end them in the right order.
class BindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's in place, so it needs a writable buffer. dir_
        // takes the name only after that has worked.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "engine-binding-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // Closing comes before the removal because a script may still write files from its
        // onClose. A test that has closed the engine itself gets here with it closed, so a second
        // close must do no harm.
        engine_.close();
        // With an error_code, remove_all reports a failure instead of throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    bool open(const std::string &script) {
        // The unnamed stream ends with this statement, which flushes and closes the script before
        // the engine reads it.
        std::ofstream(dir_ / "main.lua") << script;
        EngineOpenArgs args;
        args.script = (dir_ / "main.lua").string();
        args.parameter = "p";
        args.openDevices = false;
        // Given without an extension: log() below finds the lines in "log.txt".
        args.logPath = (dir_ / "log").string();
        // Lua puts the module name in place of the question mark, so a require looks beside the
        // script.
        args.luaPath = (dir_ / "?.lua").string();
        args.mainProgram = true;
        return engine_.open(args);
    }
    std::string log() const {
        // Opened anew at each call, so it shows what has reached the file by then. If there is no
        // file the text is empty.
        std::ifstream in(dir_ / "log.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path dir_;
    Engine engine_;
};

// The tests see the script's side through its globals: only echo raises calls, and the callbacks
// leave what they were given in last.
const char *script = R"(
    calls = 0
    function echo(...) calls = calls + 1 return ... end
    function add(a, b, c) return a + b + c end
    function kinds(i, b, s) return math.type(i) .. "," .. type(b) .. "," .. type(s) end
    function big(n) return string.rep("x", tonumber(n)) end
    function position() return 17, 3 end
    function fail() error("broken") end
    values = { volume = 90, name = "lead" }
    actions = { { name = "Go", callFunction = function(n) last = n end } }
    tracks = { { callFunction = function(name, n) last = name .. n end } }
    info = {}
    function post(text) info.action = text end
)";

TEST_F(BindingTest, CallsTakeVariantsAndGiveTypedOutputs) {
    ASSERT_TRUE(open(script));
    // Letters before the > describe the values going in, those after it the results wanted. The
    // sum 6 is asked for as a boolean, and Lua counts any number as true.
    const CallResult sum = engine_.call("_G", "add", "iii>b", {1, 2, 3});
    EXPECT_TRUE(sum.ok);
    ASSERT_EQ(sum.bools.size(), 1u);
    EXPECT_TRUE(sum.bools[0]);

    // Four values go in and five results are asked for, with letters that differ on purpose: the
    // integer 5 is read as text and "five" as an int. Each kind fills its own vector, so ints[1]
    // is the fourth result, not the second.
    const CallResult mixed =
        engine_.call("_G", "echo", "isbi>sibis", {5, std::string("five"), true, -1});
    ASSERT_TRUE(mixed.ok);
    // Outputs take the results in order, whatever their letters.
    ASSERT_EQ(mixed.ints.size(), 2u);
    ASSERT_EQ(mixed.bools.size(), 1u);
    ASSERT_EQ(mixed.texts.size(), 2u);
    EXPECT_EQ(mixed.texts[0], "5");
    EXPECT_EQ(mixed.ints[0], 0);  // "five" is not a number
    EXPECT_TRUE(mixed.bools[0]);
    EXPECT_EQ(mixed.ints[1], -1);
    EXPECT_EQ(mixed.texts[1], "");  // nothing returned for it

    // The script defines no luabass, so this reaches a table that the engine supplies. A format
    // may start with the > when nothing goes in.
    const CallResult pos = engine_.call("luabass", "outGetVolume", ">i");
    EXPECT_TRUE(pos.ok);
    const CallResult two = engine_.call("_G", "position", ">ii");
    ASSERT_TRUE(two.ok);
    EXPECT_EQ(two.ints, (std::vector<int>{17, 3}));

    // An int stands for a boolean and a boolean for an int.
    const CallResult kinds = engine_.call("_G", "kinds", "ibs>s", {true, 0, std::string("t")});
    ASSERT_TRUE(kinds.ok);
    // math.type names only real numbers. Had true crossed as a boolean, it would give nil and the
    // concatenation in kinds would fail.
    EXPECT_EQ(kinds.texts[0], "integer,boolean,string");
    // A string literal is a text, not a pointer turned boolean.
    const CallResult literal = engine_.call("_G", "kinds", "ibs>s", {1, false, "literal"});
    ASSERT_TRUE(literal.ok);
    EXPECT_EQ(literal.texts[0], "integer,boolean,string");
}

TEST_F(BindingTest, TextOutputsAreNotLimitedToTheCallersBuffers) {
    ASSERT_TRUE(open(script));
    const CallResult r = engine_.call("_G", "big", "s>s", {std::string("10000")});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.texts[0], std::string(10000, 'x'));
    // These bytes are not valid UTF-8, so they come back equal only if text crosses by length and
    // without conversion.
    const std::string bytes = "\xe9t\xe9\xff";
    const CallResult back = engine_.call("_G", "echo", "s>s", {bytes});
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.texts[0], bytes);
}

TEST_F(BindingTest, MismatchedValuesAreRefusedWithoutCalling) {
    ASSERT_TRUE(open(script));
    struct Case {
        const char *format;
        std::vector<EngineArg> args;
    };
    // One value too few, one too many, then a wrong type for each letter. Lua itself would turn
    // "3" into a number, but the binding does not.
    const Case cases[] = {
        {"i", {}},
        {"i", {1, 2}},
        {"s", {3}},
        {"i", {std::string("3")}},
        {"b", {std::string("yes")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_FALSE(engine_.call("_G", "echo", c.format, c.args).ok);
    }
    // add leaves the counter alone, so this shows that the engine still works after the refusals
    // without disturbing the count read next.
    const CallResult calls = engine_.call("_G", "add", "iii>i", {0, 0, 0});
    // Index -1 means no index: the key is read from the named table itself.
    const TableValue count = engine_.tableGet("_G", -1, "calls");
    EXPECT_TRUE(calls.ok);
    // A false ok could also come from an error inside the function. Only the counter tells that
    // echo was never entered.
    EXPECT_EQ(count.number, 0) << "a refused call ran the function";
    // Values are numbered from 1 in the log; this line comes from the case that gave 3 for an "s".
    EXPECT_NE(log().find("engine call _G.echo \"s\": value 1 is not a text"), std::string::npos)
        << log();
    EXPECT_FALSE(engine_.call("_G", "echo", "q").ok);

    // A failed call still has every output the format names, empty.
    for (const CallResult &failed :
         {engine_.call("_G", "fail", ">isb"), engine_.call("_G", "echo", "s>isb", {1})}) {
        // One call fails inside Lua and the other is refused before it. Both keep one slot for
        // each output letter, so a caller may index the vectors without looking at ok first.
        EXPECT_FALSE(failed.ok);
        EXPECT_EQ(failed.ints, std::vector<int>{0});
        EXPECT_EQ(failed.texts, std::vector<std::string>{""});
        EXPECT_EQ(failed.bools, std::vector<bool>{false});
    }
}

TEST_F(BindingTest, TablesReadStoreCallAndTake) {
    ASSERT_TRUE(open(script));
    const TableValue volume = engine_.tableGet("values", -1, "volume");
    EXPECT_TRUE(volume.found);
    EXPECT_EQ(volume.text, "90");
    // The same entry is given as text and as number, and a text such as "Go" has the number 0.
    EXPECT_EQ(volume.number, 90);
    // Indexes count from 0 here and from 1 in Lua, so 0 is actions[1]. Index 1 below would be
    // actions[2], which this script does not have.
    const TableValue name = engine_.tableGet("actions", 0, "name");
    EXPECT_TRUE(name.found);
    EXPECT_EQ(name.text, "Go");
    EXPECT_EQ(name.number, 0);
    EXPECT_FALSE(engine_.tableGet("actions", 1, "name").found);

    // The script has no tempo, so storing also creates a key.
    EXPECT_TRUE(engine_.tableStoreInt("values", -1, "tempo", 120));
    EXPECT_EQ(engine_.tableGet("values", -1, "tempo").number, 120);
    EXPECT_TRUE(engine_.tableCallInt("actions", 0, "callFunction", 7));
    EXPECT_EQ(engine_.tableGet("_G", -1, "last").number, 7);
    // An entry without the named function gives false.
    EXPECT_FALSE(engine_.tableCallInt("actions", 0, "callScore", 7));
    EXPECT_TRUE(engine_.tableCallTextInt("tracks", 0, "callFunction", "bass", 2));
    EXPECT_EQ(engine_.tableGet("_G", -1, "last").text, "bass2");

    EXPECT_FALSE(engine_.tableTakeText("info", -1, "action").has_value());
    ASSERT_TRUE(engine_.call("_G", "post", "s", {std::string("=1,2")}).ok);
    EXPECT_EQ(engine_.tableTakeText("info", -1, "action"), std::optional<std::string>("=1,2"));
    // Taking removes the text, so one post is delivered once.
    EXPECT_FALSE(engine_.tableTakeText("info", -1, "action").has_value());
}

TEST_F(BindingTest, ClosingAndTheDestructorEndTheScript) {
    const std::string mark = (dir_ / "closed").string();
    // The file this creates is the only trace that onClose ran, and it can be looked for after the
    // engine is gone.
    const std::string onClose =
        "function onClose() io.open('" + mark + "', 'w'):close() end\n";
    {
        // No close() is called on this engine, so the end of the block leaves the work to the
        // destructor.
        Engine scoped;
        EngineOpenArgs args;
        std::ofstream(dir_ / "closing.lua") << onClose;
        args.script = (dir_ / "closing.lua").string();
        args.openDevices = false;
        ASSERT_TRUE(scoped.open(args));
        EXPECT_TRUE(scoped.isOpen());
    }
    EXPECT_TRUE(std::filesystem::exists(mark));
    // Without this the check after the second close would pass on the file left by the first.
    std::filesystem::remove(mark);

    // onClose is defined before the error is raised, so it exists in the failed script and still
    // runs at close.
    EXPECT_FALSE(open(onClose + "error('late')"));
    EXPECT_TRUE(engine_.isOpen()) << "a failed script leaves an engine to close";
    engine_.close();
    EXPECT_FALSE(engine_.isOpen());
    EXPECT_TRUE(std::filesystem::exists(mark));
    EXPECT_FALSE(engine_.call("_G", "echo", "").ok);
}

TEST_F(BindingTest, LogTakesTheLineAsItIs) {
    ASSERT_TRUE(open(script));
    // The percent signs would be replaced if the line were used as a printf format.
    engine_.log("100% sure %s %d");
    EXPECT_NE(log().find("100% sure %s %d\n"), std::string::npos) << log();
}

TEST_F(BindingTest, SelectorCallsReachTheEngine) {
    ASSERT_TRUE(open(script + std::string(R"(
        actions[2] = { name = "pedal", callFunction = function(p, msg)
            last = p .. ":" .. msg.data1 .. ":" .. msg.data2 end }
    )")));
    EXPECT_TRUE(engine_.selectorClear());
    // The "x" given here arrives as the callback's p, and 36 to 48 is the range of notes. The
    // trigger's last two values become data1 and data2, hence "x:36:80".
    EXPECT_TRUE(engine_.selectorSet(2, 1, 0, 3, "note-on&off", 36, 48, true, "x"));
    EXPECT_TRUE(engine_.selectorTrigger(2, 0, 3, 9, 36, 80));
    EXPECT_EQ(engine_.tableGet("_G", -1, "last").text, "x:36:80");
    engine_.inputReplay(0, 8, 3, 40, 0);  // note-off in range: "note-on&off" takes it too
    EXPECT_EQ(engine_.tableGet("_G", -1, "last").text, "x:40:0");
    EXPECT_TRUE(engine_.selectorClear());
    // The same trigger worked before the clear, so only the missing selector can make it fail.
    EXPECT_FALSE(engine_.selectorTrigger(2, 0, 3, 9, 36, 80));
}

TEST(EngineLibraries, TheVersionsAreThoseLinkedWithoutAnOpenEngine) {
    EXPECT_EQ(Engine::libraryVersion("lua"), EXPECTED_LUA);
    EXPECT_EQ(Engine::libraryVersion("rtmidi"), EXPECTED_RTMIDI);
    EXPECT_EQ(Engine::libraryVersion("fluidsynth"), EXPECTED_FLUIDSYNTH);
    EXPECT_EQ(Engine::libraryVersion("libserialport"), EXPECTED_SERIALPORT);
    EXPECT_EQ(Engine::libraryVersion("jack"), "");
}

}  // namespace
}  // namespace cantorello
