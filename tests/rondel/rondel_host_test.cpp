// The engine's C interface against real Lua scripts: opening, calls, tables,
// hooks, the log and the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "engine_fixture.h"
#include "rondel.h"

namespace {

// The search goes on one character after each hit, not after its end, so overlapping hits count
// too: "aaa" holds "aa" twice. The tests use the count to tell one log line from several.
int countOf(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// ---------------------------------------------------------------- opening

TEST_F(EngineTest, OpenRunsTheScriptWithItsParameterSearchPathAndModules) {
    // The module file must lie in the folder before the engine opens, because the script requires
    // it while it is being run by the open. It is found through the "?.lua" path that openFile
    // passes.
    writeFile("luascore.lua", "local M = {} function M.answer() return 42 end return M");
    // The parameter ends in a bar and the script adds another before the boolean, which gives the
    // double bar in the expected text. The comparison with luabass shows that require returns the
    // same table as the global of that name, not a second copy.
    ASSERT_TRUE(open(R"(
        luascore = require "luascore"
        seen = rondel_parameter .. "|" .. tostring(rondel_main_program)
        same_luabass = (require "luabass") == luabass
        function report() return seen, same_luabass end
    )", "first -k 49|50|"));

    int answer = 0;
    EXPECT_TRUE(rondel_call("luascore", "answer", ">i", &answer));
    EXPECT_EQ(answer, 42);

    char text[64];
    bool same = false;
    // The arguments behind the format are variable ones, so the compiler cannot check them against
    // it. An 's' output takes two, the buffer and its capacity as a size_t; a 'b' output takes one
    // pointer.
    ASSERT_TRUE(rondel_call("_G", "report", ">sb", text, sizeof text, &same));
    EXPECT_STREQ(text, "first -k 49|50||false");
    EXPECT_TRUE(same);
    EXPECT_TRUE(rondel_call("luabass", "outAllNoteOff", "s", "a"));
}

TEST_F(EngineTest, ScriptsThatCannotRunGiveFalseAndALogLine) {
    struct Case {
        const char *name;
        const char *script;  // nullptr: the file does not exist
        const char *logged;
    };
    // The scripts fail at different stages: the file is not there, it does not compile, it raises
    // while running, and it raises a table, which carries no message text. The line numbers in the
    // expected texts show that the log names the place in the script.
    const Case cases[] = {
        {"missing", nullptr, "cannot open"},
        {"syntax", "function broken(", "syntax.lua:1:"},
        {"runtime", "local t = nil\nlocal x = t.field", "runtime.lua:2: attempt to index"},
        {"error object", "error({})", "error object is a table value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(std::string(c.name) + ".lua");
        if (c.script != nullptr) writeFile(std::string(c.name) + ".lua", c.script);
        // The cases share one log file, which keeps its lines from one opening to the next. Only
        // what is added after this size is searched, so a line of an earlier case cannot satisfy a
        // later one.
        const size_t before = log().size();
        EXPECT_FALSE(openFile(file));
        const std::string added = log().substr(before);
        EXPECT_NE(added.find(c.logged), std::string::npos) << added;
        // The engine stays usable: calls fail, nothing crashes.
        EXPECT_FALSE(rondel_call("_G", "help", ""));
        // The engine's own module answers even though the script failed to load; only what the
        // script would have defined is out of reach.
        EXPECT_TRUE(rondel_call("luabass", "outAllNoteOff", "s", "a"));
        // Each case starts from a closed engine. TearDown closes once more after the last one, so
        // closing twice in a row has to work.
        rondel_close();
    }
}

TEST_F(EngineTest, ReopeningClosesTheFormerScriptFirst) {
    const std::string mark = path("closed.txt");
    // onClose leaves a file behind because its Lua state is gone by the time the test can look.
    // The path is pasted into a single-quoted Lua string, so it must hold no quote or backslash.
    ASSERT_TRUE(open("function onClose() local f = io.open('" + mark +
                     "', 'w') f:write('bye') f:close() end"));
    // There is no rondel_close before this on purpose: the open itself has to run the first
    // script's onClose. Both openings use the same log path, hence the two opening lines counted
    // below.
    ASSERT_TRUE(open("x = 1"));
    EXPECT_TRUE(std::filesystem::exists(mark));
    EXPECT_EQ(countOf(log(), "rondel_open script="), 2) << "a reopening on the same log "
                                                          "path keeps the former lines";
    // The file goes away first, so that its being there after the close could only mean that the
    // former script's hook had run again.
    std::filesystem::remove(mark);
    rondel_close();
    EXPECT_FALSE(std::filesystem::exists(mark)) << "onClose ran for a script without one";
    EXPECT_FALSE(rondel_call("_G", "anything", "")) << "calls after close must fail";
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC predefines these two macros under -fsanitize=address and -fsanitize=thread. The name defined
// here lets the test below ask one question instead of two.
#define RONDEL_TEST_SANITIZED 1
#endif

// What fails inside the engine (here a thread that cannot be made, as on a
// machine out of memory: no room for its stack) gives the entry point's
// failure value and one log line; no exception reaches the C caller, where it
// would end the program. Once memory is back, the engine opens again.
// Not built with a sanitizer, which reserves more address space than the
// limit leaves (the release build runs it).
#if !defined(RONDEL_TEST_SANITIZED)
TEST_F(EngineTest, FailuresInsideTheEngineDoNotCrossTheCInterface) {
    writeFile("main.lua", "function answer() return 42 end");
    // In this style the child process starts the test program anew and runs this test from its
    // beginning, so SetUp and the writeFile above happen there too, in a folder of its own. The
    // lowered limit ends with the child and does not touch the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first number in statm is the address space in use, in pages. The limit becomes that size
    // plus 2u << 20, which is 2097152 bytes, too little for a usual thread stack of 8 MiB. The old
    // limit returns before the log is read, since reading needs memory too. The exit code names
    // the step that failed: 1 the open succeeded under the limit, 2 no log line, 3 no working
    // engine afterwards. The calls between have no checked result; they only have to return.
    EXPECT_EXIT(
        {
            rlimit before{};
            getrlimit(RLIMIT_AS, &before);
            long pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            rlimit tight = before;
            tight.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                             (2u << 20);
            setrlimit(RLIMIT_AS, &tight);
            const bool opened = openFile(path("main.lua"));
            int answer = 0;
            rondel_call("_G", "answer", ">i", &answer);
            rondel_tick();
            rondel_close();
            setrlimit(RLIMIT_AS, &before);
            const bool logged = log().find("rondel_open: failed (") != std::string::npos;
            const bool again = openFile(path("main.lua")) &&
                               rondel_call("_G", "answer", ">i", &answer) && answer == 42;
            rondel_close();
            std::_Exit(opened ? 1 : !logged ? 2 : !again ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

// ---------------------------------------------------------------- calls

const char *echoScript = R"(
    function echo(...) return ... end
    function add(a, b, c) return a + b + c end
    function types(...)
        local t = {}
        for i = 1, select('#', ...) do t[#t + 1] = type((select(i, ...))) end
        return table.concat(t, ",")
    end
    calls = 0
    function counted() calls = calls + 1 return calls end
    function fail() local t = nil return t.x end
    function fails_deeper() fail() end
    function returns(kind)
        if kind == "float" then return 2.7 end
        if kind == "negfloat" then return -2.7 end
        if kind == "numtext" then return "12" end
        if kind == "huge" then return 1e20 end
        if kind == "true" then return true end
        if kind == "table" then return {} end
        if kind == "int" then return 7 end
        return nil
    end
)";

TEST_F(EngineTest, CallsPassInputsAndOutputsByFormat) {
    ASSERT_TRUE(open(echoScript));

    bool sum6 = false;
    ASSERT_TRUE(rondel_call("_G", "add", "iii>b", 1, 2, 3, &sum6));
    EXPECT_TRUE(sum6);  // 6 is a true value in Lua

    int sum = 0;
    // The negative input shows that the sign survives the way in: 10 - 2 + 3 = 11.
    ASSERT_TRUE(rondel_call("_G", "add", "iii>i", 10, -2, 3, &sum));
    EXPECT_EQ(sum, 11);

    char text[32];
    bool flag = false;
    int number = 0;
    // The inputs come first, in the order of their letters, then the outputs. INT_MIN is the far
    // end of the int range, so a conversion that lost a bit or the sign would show. The bool
    // travels as an int, as C promotes variable arguments.
    ASSERT_TRUE(rondel_call("_G", "echo", "sbi>sbi", "word", true, INT_MIN, text, sizeof text,
                            &flag, &number));
    EXPECT_STREQ(text, "word");
    EXPECT_TRUE(flag);
    EXPECT_EQ(number, INT_MIN);

    // The script reports the Lua type of each argument, which proves what the letters turn into
    // before anything is converted back: i a number, s a string, b a boolean.
    ASSERT_TRUE(rondel_call("_G", "types", "isb>s", 1, "x", false, text, sizeof text));
    EXPECT_STREQ(text, "number,string,boolean");
    ASSERT_TRUE(rondel_call("_G", "types", ">s", text, sizeof text));
    EXPECT_STREQ(text, "") << "the empty input list passes nothing";
    // An empty format means no inputs and no outputs; the number that counted returns is dropped
    // and the call still succeeds.
    EXPECT_TRUE(rondel_call("_G", "counted", ""));

    // Outputs the function did not return read as zero, false and empty.
    number = 5;
    flag = true;
    // The three variables hold values other than the expected ones, so an output that the call
    // left untouched would be noticed.
    std::strcpy(text, "stale");
    // One input comes back as one result for three outputs: the first gets 3, the other two have
    // no result to read.
    ASSERT_TRUE(rondel_call("_G", "echo", "i>ibs", 3, &number, &flag, text, sizeof text));
    EXPECT_EQ(number, 3);
    EXPECT_FALSE(flag);
    EXPECT_STREQ(text, "");
}

TEST_F(EngineTest, ResultsConvertToTheOutputLetter) {
    ASSERT_TRUE(open(echoScript));
    struct Case {
        const char *kind;
        int asInt;
        bool asBool;
        const char *asText;
    };
    // One result is read through each of the three output letters. As an integer, a fraction is
    // cut toward zero (2.7 gives 2, -2.7 gives -2), 1e20 is held at INT_MAX, and the text "12" is
    // read as a number. As a boolean, Lua's own rule holds, so a table is true although it gives 0
    // and an empty text. The kind "nil" matches no branch of the script and reaches its final
    // return.
    const Case cases[] = {
        {"int", 7, true, "7"},         {"float", 2, true, "2.7"},
        {"negfloat", -2, true, "-2.7"}, {"numtext", 12, true, "12"},
        {"huge", INT_MAX, true, "1e+20"}, {"true", 1, true, "true"},
        {"table", 0, true, ""},        {"nil", 0, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        // Each start value differs from what the case expects: no case gives -1, the boolean is
        // the opposite, and the text is never "stale". A call that succeeded without writing its
        // output would therefore fail the test.
        int i = -1;
        bool b = !c.asBool;
        char text[32] = "stale";
        ASSERT_TRUE(rondel_call("_G", "returns", "s>i", c.kind, &i));
        ASSERT_TRUE(rondel_call("_G", "returns", "s>b", c.kind, &b));
        ASSERT_TRUE(rondel_call("_G", "returns", "s>s", c.kind, text, sizeof text));
        EXPECT_EQ(i, c.asInt);
        EXPECT_EQ(b, c.asBool);
        EXPECT_STREQ(text, c.asText);
    }
}

TEST_F(EngineTest, FailedCallsGiveFalseAndLogTheReason) {
    ASSERT_TRUE(open(echoScript));
    int out = 0;
    struct Case {
        const char *module, *function, *format;
        const char *logged;
    };
    // The cases cover the lookup of the module and the function, the reading of the format, and
    // the run itself. A global that exists but holds a number is reported like one that does not
    // exist.
    const Case cases[] = {
        {"_G", "nothing", "", "function _G.nothing not found"},
        {"luanothing", "echo", "", "module luanothing not found"},
        {"_G", "calls", "", "function _G.calls not found"},  // a number, not a function
        {"_G", "echo", "x", "wrong format letter 'x'"},
        {"_G", "echo", "i>>i", "wrong format letter '>'"},
        {"_G", "fails_deeper", "", "attempt to index a nil value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function + std::string(" ") + c.format);
        // The same two extra arguments go with each format. Formats without letters for them leave
        // them unread, which C allows for variable arguments.
        EXPECT_FALSE(rondel_call(c.module, c.function, c.format, 1, &out));
        // The whole log is searched here, not just the new part. That is enough because no two
        // cases expect the same text.
        EXPECT_NE(log().find(c.logged), std::string::npos) << log();
    }
    // A Lua error is logged with where it happened.
    const std::string text = log();
    EXPECT_NE(text.find("stack traceback"), std::string::npos);
    // fails_deeper calls fail as a statement, not as "return fail()". A tail call would replace
    // its frame, and its name would be missing from the traceback.
    EXPECT_NE(text.find("in function 'fails_deeper'"), std::string::npos) << text;
    // A null module, function or format is refused with false, like a name that is not found.
    EXPECT_FALSE(rondel_call(nullptr, "echo", ""));
    EXPECT_FALSE(rondel_call("_G", nullptr, ""));
    EXPECT_FALSE(rondel_call("_G", "echo", nullptr));
}

TEST_F(EngineTest, NullOutputsFailBeforeTheFunctionRuns) {
    ASSERT_TRUE(open(echoScript));
    int calls = 0;
    bool flag = false;
    char text[8];
    // The casts give each null the pointer type that its letter stands for, since nothing converts
    // a variable argument to the type the callee reads.
    EXPECT_FALSE(rondel_call("_G", "counted", ">i", static_cast<int *>(nullptr)));
    EXPECT_FALSE(rondel_call("_G", "counted", ">b", static_cast<bool *>(nullptr)));
    EXPECT_FALSE(rondel_call("_G", "counted", ">s", static_cast<char *>(nullptr), size_t{8}));
    // A capacity of 0 is refused like a null buffer, because there would be no room even for the
    // closing NUL.
    EXPECT_FALSE(rondel_call("_G", "counted", ">s", text, size_t{0}));
    EXPECT_FALSE(rondel_call("_G", "counted", "s", static_cast<const char *>(nullptr)));
    // The first output is good and the second is null. The pointers must all be checked before the
    // function runs, or the script would have acted although the call reports failure.
    EXPECT_FALSE(rondel_call("_G", "counted", "i>ib", 1, &calls, static_cast<bool *>(nullptr)));
    EXPECT_FALSE(rondel_callv("_G", "counted", "i", nullptr));
    // counted adds one at each run, so a 1 here proves that this is its first run in spite of the
    // refused calls above. It returns one value only, so the 'b' output is there without a result
    // behind it.
    ASSERT_TRUE(rondel_call("_G", "counted", ">ib", &calls, &flag));
    EXPECT_EQ(calls, 1) << "a refused call must not have run the function";
    EXPECT_NE(log().find("null pointer"), std::string::npos);
}

TEST_F(EngineTest, TextsCrossAsBytesAndAreCutToTheBuffer) {
    ASSERT_TRUE(open(echoScript + std::string(R"(
        function bytes(s) local t = {} for i = 1, #s do t[i] = s:byte(i) end
                          return table.concat(t, " ") end
    )")));
    // These bytes are not valid UTF-8: 0xe9 is followed by a space, and 0xff never occurs in
    // UTF-8. A conversion or check of the encoding on the way would change or refuse them.
    const char latin1[] = "caf\xe9 \xff\xfe\x80";
    char text[64];
    // The script spells out the bytes it received as decimal numbers (0xe9 is 233, 0x80 is 128).
    // The round trip below could not show this alone, as two opposite conversions would cancel
    // out.
    ASSERT_TRUE(rondel_call("_G", "bytes", "s>s", latin1, text, sizeof text));
    EXPECT_STREQ(text, "99 97 102 233 32 255 254 128");
    ASSERT_TRUE(rondel_call("_G", "echo", "s>s", latin1, text, sizeof text));
    EXPECT_STREQ(text, latin1);

    // Cut to the capacity, NUL-terminated, nothing written past it.
    char small[8];
    std::memset(small, '#', sizeof small);
    // A capacity of 5 leaves room for four characters and the NUL at small[4]. The '#' at small[5]
    // is the first byte past the stated capacity and must survive, although the real array is
    // longer.
    ASSERT_TRUE(rondel_call("_G", "echo", "s>s", "0123456789", small, size_t{5}));
    EXPECT_STREQ(small, "0123");
    EXPECT_EQ(small[5], '#');
    // With a capacity of 1 only the NUL fits. The call still succeeds and gives an empty text.
    ASSERT_TRUE(rondel_call("_G", "echo", "s>s", "abc", small, size_t{1}));
    EXPECT_STREQ(small, "");
}

TEST_F(EngineTest, CallvTakesTheValuesFromAnArray) {
    ASSERT_TRUE(open(echoScript));
    int sum = 0;
    char text[16];
    // The array holds one entry for each format letter, inputs first and then outputs. The
    // capacity of a text output sits in the same entry as its buffer, where rondel_call takes two
    // arguments. Here "iii>i" uses four of the six entries.
    rondel_value values[6];
    values[0].i = 4;
    values[1].i = 5;
    values[2].i = 6;
    values[3].out_i = &sum;
    ASSERT_TRUE(rondel_callv("_G", "add", "iii>i", values));
    EXPECT_EQ(sum, 15);
    // The entries are used again for another format. Only those that the new letters read have to
    // be set, so what the first call left in the later ones does not matter.
    values[0].s = "over";
    values[1].out_s.buffer = text;
    values[1].out_s.size = sizeof text;
    ASSERT_TRUE(rondel_callv("_G", "echo", "s>s", values));
    EXPECT_STREQ(text, "over");
}

TEST_F(EngineTest, CallsBeforeOpenFail) {
    int out = 0;
    EXPECT_FALSE(rondel_call("_G", "echo", "i>i", 1, &out));
    char buffer[8] = "stale";
    // Even with no script open, the failure value is 0 and the buffer is emptied, so a caller that
    // ignores the result does not show an old text.
    EXPECT_EQ(rondel_table("_G", "info", -1, "action", buffer, sizeof buffer, nullptr,
                           RONDEL_TABLE_TAKE_TEXT),
              0);
    EXPECT_STREQ(buffer, "");
    // These three give nothing back, so the test is only that they return when no engine is open.
    rondel_tick();
    rondel_set_mode(1);
    rondel_log("dropped %d", 1);
}

// ---------------------------------------------------------------- tables

const char *tableScript = R"(
    actions = {
        { name = "Play", shortcut = "F5", callFunction = function(n) hit = "play:" .. tostring(n) end },
        { name = "Stop", callFunction = function() error("stop failed") end },
        { name = 12 },
    }
    values = { volume = 100, ratio = 0.5, label = "seven", flag = true }
    tracks = { { name = "melody",
                 callFunction = function(name, number) hit = name .. "#" .. number end } }
    info = {}
)";

TEST_F(EngineTest, TableGetReadsFieldsOfTheTableAndOfItsElements) {
    ASSERT_TRUE(open(tableScript));
    struct Case {
        const char *table;
        int index;
        const char *field;
        int result;
        const char *text;
        int number;  // -1: left as it was
    };
    // Index -1 means the table itself; from 0 on it means an element, so index 0 is Lua's element
    // 1. The result is 1 when the field exists, even if it has no text form, as with callFunction.
    // The number is written only where the value has one: 0.5 gives 0, true gives 1 and the name
    // 12 gives 12, while "Play" leaves it alone.
    const Case cases[] = {
        {"actions", 0, "name", 1, "Play", -1},
        {"actions", 0, "shortcut", 1, "F5", -1},
        {"actions", 1, "name", 1, "Stop", -1},
        {"actions", 1, "shortcut", 0, "", -1},
        {"actions", 2, "name", 1, "12", 12},
        {"actions", 3, "name", 0, "", -1},    // past the last element
        {"actions", -2, "name", 0, "", -1},   // not an index
        {"values", -1, "volume", 1, "100", 100},
        {"values", -1, "ratio", 1, "0.5", 0},
        {"values", -1, "label", 1, "seven", -1},
        {"values", -1, "flag", 1, "true", 1},
        {"values", -1, "missing", 0, "", -1},
        {"values", 0, "volume", 0, "", -1},   // values has no elements
        {"nosuchtable", -1, "name", 0, "", -1},
        {"actions", 0, "callFunction", 1, "", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.table) + "[" + std::to_string(c.index) + "]." + c.field);
        char buffer[32] = "stale";
        // No case yields -1, so it can stand for "not written" in the comparison below.
        int number = -1;
        EXPECT_EQ(rondel_table("_G", c.table, c.index, c.field, buffer, sizeof buffer, &number,
                               RONDEL_TABLE_GET),
                  c.result);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(number, c.number);
    }
    // Either output may be left out.
    EXPECT_EQ(rondel_table("_G", "values", -1, "volume", nullptr, 0, nullptr, RONDEL_TABLE_GET), 1);
    char tiny[3];
    EXPECT_EQ(rondel_table("_G", "values", -1, "label", tiny, sizeof tiny, nullptr,
                           RONDEL_TABLE_GET),
              1);
    // Three bytes hold "se" and the NUL. The result was still 1, so a cut text cannot be told from
    // a whole one by the return value.
    EXPECT_STREQ(tiny, "se");
}

TEST_F(EngineTest, TableStoreAndCallCodes) {
    ASSERT_TRUE(open(tableScript));
    char buffer[64];
    int value = 77;
    // A store answers with 2. The script defines no tempo, so storing also creates a field that
    // was not there.
    EXPECT_EQ(rondel_table("_G", "values", -1, "tempo", nullptr, 0, &value,
                           RONDEL_TABLE_STORE_INT),
              2);
    // With an index the integer goes into that element of the table, here tracks[1].number on the
    // Lua side.
    EXPECT_EQ(rondel_table("_G", "tracks", 0, "number", nullptr, 0, &value,
                           RONDEL_TABLE_STORE_INT),
              2);
    EXPECT_EQ(rondel_table("_G", "values", -1, "tempo", nullptr, 0, nullptr,
                           RONDEL_TABLE_STORE_INT),
              0) << "storing needs the integer";
    int read = 0;
    // The refused store above must have changed nothing, so the 77 from the first one is still
    // there.
    EXPECT_EQ(rondel_table("_G", "values", -1, "tempo", nullptr, 0, &read, RONDEL_TABLE_GET), 1);
    EXPECT_EQ(read, 77);
    EXPECT_EQ(rondel_table("_G", "tracks", 0, "number", nullptr, 0, &read, RONDEL_TABLE_GET), 1);
    EXPECT_EQ(read, 77);

    int three = 3;
    // A call answers with 4, and the integer becomes the function's argument. The function leaves
    // its trace in the global hit, because its result does not come back through rondel_table.
    EXPECT_EQ(rondel_table("_G", "actions", 0, "callFunction", nullptr, 0, &three,
                           RONDEL_TABLE_CALL_INT),
              4);
    // This puts "x" into the buffer, so the "play:3" expected next has to come from the read that
    // follows.
    ASSERT_TRUE(rondel_call("_G", "tostring", "s>s", "x", buffer, sizeof buffer));
    // The global table contains itself under the name _G. Asking for table _G of module _G with
    // index -1 therefore reads a plain global variable.
    EXPECT_EQ(rondel_table("_G", "_G", -1, "hit", buffer, sizeof buffer, nullptr,
                           RONDEL_TABLE_GET),
              1);
    EXPECT_STREQ(buffer, "play:3");
    EXPECT_EQ(rondel_table("_G", "actions", 0, "callFunction", nullptr, 0, nullptr,
                           RONDEL_TABLE_CALL_INT),
              4);
    rondel_table("_G", "_G", -1, "hit", buffer, sizeof buffer, nullptr, RONDEL_TABLE_GET);
    EXPECT_STREQ(buffer, "play:nil") << "no integer: called without an argument";

    // Not a function: 0, so the frame can try another field.
    EXPECT_EQ(rondel_table("_G", "actions", 0, "callChord", nullptr, 0, nullptr,
                           RONDEL_TABLE_CALL_INT),
              0);
    // The field exists but holds a text, and that counts as no function just like a missing field.
    EXPECT_EQ(rondel_table("_G", "actions", 0, "name", nullptr, 0, nullptr,
                           RONDEL_TABLE_CALL_INT),
              0);
    // A function that raises was still a function; the error is logged.
    EXPECT_EQ(rondel_table("_G", "actions", 1, "callFunction", nullptr, 0, nullptr,
                           RONDEL_TABLE_CALL_INT),
              4);
    EXPECT_NE(log().find("stop failed"), std::string::npos);

    std::strcpy(buffer, "melody");
    int track = 2;
    // With this code the buffer is an input: its text is the first argument and the integer the
    // second. The integer is passed on as given and has nothing to do with the index 0 that picked
    // the element.
    EXPECT_EQ(rondel_table("_G", "tracks", 0, "callFunction", buffer, sizeof buffer, &track,
                           RONDEL_TABLE_CALL_TEXT_INT),
              12);
    rondel_table("_G", "_G", -1, "hit", buffer, sizeof buffer, nullptr, RONDEL_TABLE_GET);
    EXPECT_STREQ(buffer, "melody#2");

    // A code that the engine does not know gives 0 and a log line, even though the table and the
    // field exist.
    EXPECT_EQ(rondel_table("_G", "values", -1, "volume", buffer, sizeof buffer, &value, 99), 0);
    EXPECT_NE(log().find("unknown code 99"), std::string::npos);
    EXPECT_EQ(rondel_table("_G", "values", -1, nullptr, buffer, sizeof buffer, &value,
                           RONDEL_TABLE_GET),
              0);
}

TEST_F(EngineTest, TakeTextDeliversOnceThenClears) {
    ASSERT_TRUE(open(tableScript + std::string(R"(
        function post(field, text) info[field] = text end
    )")));
    char buffer[1024];
    // A delivered text shows in bit 0 of the result, so the checks mask it with 1 and leave the
    // other bits out of the question.
    auto take = [&](const char *field, char *into, size_t size) {
        return rondel_table("_G", "info", -1, field, into, size, nullptr, RONDEL_TABLE_TAKE_TEXT);
    };
    EXPECT_EQ(take("action", buffer, sizeof buffer) & 1, 0) << "nothing posted yet";

    ASSERT_TRUE(rondel_call("_G", "post", "ss", "action", "+next"));
    EXPECT_EQ(take("action", buffer, sizeof buffer) & 1, 1);
    EXPECT_STREQ(buffer, "+next");
    // Taking a text removes it from info, so the same request cannot be acted on twice. The buffer
    // is emptied as well when nothing is waiting.
    EXPECT_EQ(take("action", buffer, sizeof buffer) & 1, 0) << "delivered twice";
    EXPECT_STREQ(buffer, "");

    // An empty status is a text too (it clears the status field).
    ASSERT_TRUE(rondel_call("_G", "post", "ss", "status", ""));
    // The buffer reads "" both for an empty text and for none, so only the result tells the two
    // apart.
    EXPECT_EQ(take("status", buffer, sizeof buffer) & 1, 1);
    EXPECT_STREQ(buffer, "");

    // Without a buffer nothing is delivered and nothing is lost.
    ASSERT_TRUE(rondel_call("_G", "post", "ss", "action", "!hello"));
    EXPECT_EQ(take("action", nullptr, 0) & 1, 0);
    char small[4];
    // A text that is too long for the buffer counts as delivered: "!he" arrives and the rest is
    // gone, as the next take shows.
    EXPECT_EQ(take("action", small, sizeof small) & 1, 1);
    EXPECT_STREQ(small, "!he");
    EXPECT_EQ(take("action", buffer, sizeof buffer) & 1, 0);

    // Tables are not texts: left alone.
    ASSERT_TRUE(open("info = { action = {} }"));
    EXPECT_EQ(take("action", buffer, sizeof buffer), 0);
}

// ---------------------------------------------------------------- hooks

TEST_F(EngineTest, ModeAndTickReachTheScript) {
    // The script notes the mode it is given beside the one luabass reports. The expected "1/1,2/2"
    // therefore proves that the engine has already changed its mode when the hook runs. The last
    // time starts at -1, so a first tick at 0 ms does not count as going back.
    ASSERT_TRUE(open(R"(
        modes = {}
        function setPlayMode(m) modes[#modes + 1] = m .. "/" .. luabass.mode() end
        ticks, last, backwards = 0, -1, false
        function onTick(ms)
            if ms < last then backwards = true end
            ticks, last = ticks + 1, ms
        end
        function report() return table.concat(modes, ","), ticks, backwards end
    )"));
    rondel_set_mode(1);
    rondel_set_mode(2);
    // The ticks follow each other at once, so several may carry the same millisecond. The script
    // objects only to a smaller time, not to an equal one.
    for (int i = 0; i < 5; ++i) rondel_tick();
    char modes[32];
    int ticks = 0;
    // It starts as true, so the false expected below has to come from the script.
    bool backwards = true;
    ASSERT_TRUE(rondel_call("_G", "report", ">sib", modes, sizeof modes, &ticks, &backwards));
    EXPECT_STREQ(modes, "1/1,2/2");
    EXPECT_EQ(ticks, 5);
    EXPECT_FALSE(backwards);
}

TEST_F(EngineTest, FailingHooksAreLoggedNotRepeated) {
    ASSERT_TRUE(open(R"(
        function onTick() error("tick broke") end
        function setPlayMode() error("mode broke") end
    )"));
    // Each tick raises the same error, yet the log may hold it once; otherwise a broken onTick
    // would add an entry at every tick. The error of the other hook must still get its own line.
    for (int i = 0; i < 20; ++i) rondel_tick();
    rondel_set_mode(1);
    const std::string text = log();
    EXPECT_EQ(countOf(text, "tick broke"), 1) << text;
    EXPECT_EQ(countOf(text, "mode broke"), 1) << text;
}

TEST_F(EngineTest, LogLinesAreTimeStamped) {
    // The script logs while it is being opened, so the log has to be ready before the script runs.
    ASSERT_TRUE(open("luabass.log('from the script')"));
    rondel_log("mixer / reset / setTrack %s(%d)", "outTrackOpenMidi", 3);
    // The text is far longer than a small fixed buffer for formatting would hold, which would show
    // as a missing end in the last check.
    const std::string longText(3000, 'z');
    rondel_log("%s", longText.c_str());
    const std::string text = log();
    EXPECT_NE(text.find("from the script"), std::string::npos);
    const size_t at = text.find("mixer / reset / setTrack outTrackOpenMidi(3)\n");
    ASSERT_NE(at, std::string::npos) << text;
    // This finds the newline before the line. If there were none, rfind would give npos, and npos
    // + 1 wraps to 0, the start of the text.
    const size_t lineStart = text.rfind('\n', at) + 1;
    const std::string stamp = text.substr(lineStart, at - lineStart);
    // "YYYY-MM-DD HH:MM:SS.mmm "
    ASSERT_EQ(stamp.size(), 24u) << stamp;
    // Counted from 0, the date fills places 0 to 9, the time 11 to 18 and the milliseconds 20 to
    // 22. With the separators and the closing space this makes the 24 characters.
    EXPECT_EQ(stamp[4], '-');
    EXPECT_EQ(stamp[10], ' ');
    EXPECT_EQ(stamp[19], '.');
    EXPECT_NE(text.find(longText + "\n"), std::string::npos) << "long lines are not cut";
}

// ---------------------------------------------------------------- threads

TEST_F(EngineTest, TheLockKeepsLuaOnOneThreadAtATime) {
    // bump raises inside on entry and lowers it on exit, with a loop between to make the stay
    // longer. If a second thread got into Lua during that time it would find inside above 1 and
    // count an overlap. onTick goes through the same function, so ticks are tested against calls.
    ASSERT_TRUE(open(R"(
        inside, overlaps, count = 0, 0, 0
        function bump()
            inside = inside + 1
            if inside > 1 then overlaps = overlaps + 1 end
            local s = 0
            for i = 1, 200 do s = s + i end
            count = count + 1
            inside = inside - 1
            return s
        end
        function onTick() bump() end
        values = {}
        function report() return count, overlaps end
    )"));
    constexpr int threads = 4;
    constexpr int callsEach = 1500;
    // The workers only count their failures, in an atomic because they share it, and the main
    // thread judges the sum after the join.
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < callsEach; ++i) {
                int s = 0;
                // The first thread does nothing but tick, so it never reaches the call and the
                // store below. The other three mix calls with table access, so all three entry
                // points compete for the lock.
                if (t == 0) {
                    rondel_tick();
                    continue;
                }
                // The sum of 1 to 200 is 200 * 201 / 2 = 20100. Another value would mean that a
                // result was mixed up between threads.
                if (!rondel_call("_G", "bump", ">i", &s) || s != 20100) ++failures;
                int v = i;
                if (rondel_table("_G", "values", -1, "v", nullptr, 0, &v,
                                 RONDEL_TABLE_STORE_INT) != 2)
                    ++failures;
            }
        });
    }
    // The workers hold references to the locals of this test and use the open engine, so they must
    // have ended before the report and before TearDown closes it.
    for (auto &w : workers) w.join();
    int count = 0;
    int overlaps = -1;
    ASSERT_TRUE(rondel_call("_G", "report", ">ii", &count, &overlaps));
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(overlaps, 0);
    // 4 * 1500 = 6000. A tick returns nothing to check, so this count is what shows that none was
    // dropped or run twice while the others held the lock.
    EXPECT_EQ(count, threads * callsEach);
}

// ---------------------------------------------------------------- devices

TEST_F(EngineTest, SelectorsAndReplayReachTheScriptThroughTheDevices) {
    // Both ways into the script write to the same list, with a prefix that tells an action from
    // onMidiIn. report empties the list, so each check sees only what happened since the one
    // before.
    ASSERT_TRUE(open(R"(
        hits = {}
        local function text(msg)
            return msg.device .. " " .. msg.type .. " " .. msg.channel .. " " .. msg.data1 ..
                   " " .. msg.data2
        end
        actions = { { name = "step", callFunction = function(p, msg)
            hits[#hits + 1] = "action " .. p .. " " .. text(msg) end } }
        function onMidiIn(device, type, channel, data1, data2)
            hits[#hits + 1] = "midi " .. text({ device = device, type = type, channel = channel,
                                                data1 = data1, data2 = data2 })
        end
        function report() local r = table.concat(hits, "|") hits = {} return r end
    )"));
    // A failed call gives a text that no check expects, so it shows up in the comparison and is
    // not taken for an empty report.
    auto report = [] {
        char text[512];
        return rondel_call("_G", "report", ">s", text, sizeof text) ? std::string(text)
                                                                    : std::string("(failed)");
    };
    const int range[] = {60, 72};
    EXPECT_TRUE(rondel_selector_set(0, -1, 'x', 0, 0, nullptr, nullptr, 0, false, nullptr));
    // The selector ties note-on messages with a first data byte from 60 to 72 to the action at
    // index 0. The last argument comes back as the action's first parameter, the "p" in the
    // reports.
    ASSERT_TRUE(rondel_selector_set(0, 0, 'b', -1, -1, "note-on", range, 2, true, "p"));

    // The action runs without any incoming message. The numbers after the selector are handed on
    // as device, type, channel and the two data bytes, as the report shows.
    EXPECT_TRUE(rondel_selector_trigger(0, 1, 9, 9, 64, 100));
    EXPECT_EQ(report(), "action p 1 9 9 64 100");

    // The type is the upper half of the MIDI status byte: 11 is a control change and 9 a note-on.
    // This message misses the selector on both counts, by its type and by its 7 outside 60 to 72.
    rondel_input_replay(2, 11, 0, 7, 90);  // a control: no selector takes it
    EXPECT_EQ(report(), "midi 2 11 0 7 90");
    rondel_input_replay(0, 9, 3, 61, 80);  // in range: the selector takes it and stops it
    EXPECT_EQ(report(), "action p 0 9 3 61 80");

    EXPECT_TRUE(rondel_selector_set(0, -1, 'x', 0, 0, nullptr, nullptr, 0, false, nullptr));
    // This is the same message that the action took above. With the selector gone it has to arrive
    // at onMidiIn.
    rondel_input_replay(0, 9, 3, 61, 80);
    EXPECT_EQ(report(), "midi 0 9 3 61 80") << "the selectors were not cleared";
    EXPECT_FALSE(rondel_selector_trigger(0, 1, 9, 9, 64, 100)) << "no selector 0 any more";
}

}  // namespace
