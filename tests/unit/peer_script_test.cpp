// talvane-peer's steps and options as it reads them, without starting the peer: each script
// line becomes the step the engine will run or the text the user is shown, and bad input is
// refused before anything is sent.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tools/kill_self.h"
#include "tools/peer_command_line.h"
#include "tools/peer_script.h"

namespace talvane::peer {
namespace {

// "verb [arg]... field..." with typed fields as TYPE@OFFSET=VALUE, in the step's order.
std::string shown(const Step& s) {
    // Builds the text the tables compare: the verb, each argument in brackets, then each field in
    // the step's own order. A step with verb send, arguments talvane and PointingHead, and fields
    // count=2 and an f64 at offset 0 holding 90 reads send [talvane] [PointingHead] count=2
    // f64@0=90.
    std::string text = s.verb;
    for (const std::string& a : s.args) text += " [" + a + "]";
    for (const Field& f : s.fields) {
        // Only fields named by one of the four parameter types have their offset shown; fields
        // such as count, serial or from are shown as plain name=value, so the text tells a typed
        // value at offset 0 apart from a named field.
        const bool typed = f.name == "i32" || f.name == "f64" || f.name == "f32" || f.name == "text";
        text += " " + f.name + (typed ? "@" + std::to_string(f.offset) : "") + "=" + f.value;
    }
    return text;
}

// The step as parsed, or "error: TEXT".
std::string parsed(const std::string& line) {
    // parseStep reports bad input by throwing UsageError; turning that into text lets good and bad
    // lines share one table form. The location argument "here" is not part of the shown text, so
    // it never appears in an expected string.
    try {
        return shown(parseStep(line, "here"));
    } catch (const UsageError& e) {
        return std::string("error: ") + e.what();
    }
}

// One table row: the line given to the parser and the exact text expected back, either the shown
// step or the error text.
struct Case {
    const char* line;
    const char* expected;
};

// Rows by name (PointingHead, Filter, Scene) show the parser turning a named parameter into a
// typed field at that parameter's offset and adding count itself. The rows with explicit i32, f32
// and text fields pass through unchanged, 4294967295 and -2147483648 included, so i32 takes the
// whole unsigned 32-bit range as well as the negative one.
TEST(PeerScript, StepsAsTheEngineGetsThem) {
    const Case cases[] = {
        {"send talvane Identify", "send [talvane] [Identify]"},
        {"send 2 1 i32@0=5 serial=last from=imvex", "send [2] [1] i32@0=5 serial=last from=imvex"},
        // By name: the parameter's offset and type, the defaults left out, count from the table.
        {"send talvane PointingHead az=90 ze=30", "send [talvane] [PointingHead] count=2 f64@0=90 f64@8=30"},
        {"send talvane Filter value=2", "send [talvane] [Filter] i32@0=1 count=2 i32@4=2"},
        {"send talvane Filter kind=wheel value=2 count=5", "send [talvane] [Filter] i32@0=1 i32@0=2 i32@4=2 count=5"},
        {"send talvane Scene target=laser", "send [talvane] [Scene] count=1 i32@0=0"},
        {"send talvane Identify i32@0=4294967295 i32@4=-2147483648 f32@8=1.5",
         "send [talvane] [Identify] i32@0=4294967295 i32@4=-2147483648 f32@8=1.5"},
        // Quotes keep blanks and take escapes; a word ends at a blank, not at a quote.
        {R"(send talvane Identify text@8="a b\x41\n\"\\")", "send [talvane] [Identify] text@8=a bA\n\"\\"},
        {R"(echo  one   "two  three"  x"y z")", "echo [one] [two  three] [xy z]"},
        {"echo", "echo"},
        {"wait", "wait"},
        {"wait 200 op=Identify from=talvane serial=last", "wait [200] op=Identify from=talvane serial=last"},
        {"reply error=1 f64@16=2.5", "reply error=1 f64@16=2.5"},
        {"expect to=dirvo op=Identify serial=7 flag2=1", "expect to=dirvo op=Identify serial=7 flag2=1"},
        {"serve-position 8000 count=3", "serve-position [8000] count=3"},
        // logdir takes '=' as part of a name pattern, not as a field.
        {"logdir talvane a=b /tmp 3", "logdir [talvane] [a=b] [/tmp] [3]"},
        {"logdir talvane *.log /tmp 3 156", "logdir [talvane] [*.log] [/tmp] [3] [156]"},
        {"burst talvane Identify 10 4", "burst [talvane] [Identify] [10] [4]"},
        {"poke 0x40 -1", "poke [0x40] [-1]"},
        {"sleep 0", "sleep [0]"},
        {"wake sifra", "wake [sifra]"},
        {"drain", "drain"},
        {"status", "status"},
        {"reset", "reset"},
        {"dump", "dump"},
    };
    // The input line is streamed as the failure message, so a mismatch names the row that failed.
    for (const Case& c : cases) EXPECT_EQ(parsed(c.line), c.expected) << c.line;
}

// The wording is part of what is tested: a message changed in the parser needs its row changed
// too. The rows cover empty input, unknown verbs (case matters, so Send is refused), unknown
// names, fields a verb does not take, offsets outside 0..159, unknown types, numbers out of range
// or unreadable, stray words and broken quoting.
TEST(PeerScript, BadStepsAreRefusedWithWhatIsWrong) {
    const Case cases[] = {
        {"", "error: empty step"},
        {"   ", "error: empty step"},
        {"frobnicate", "error: unknown step: frobnicate"},
        {"Send talvane Identify", "error: unknown step: Send"},
        {"send talvane", "error: send needs more arguments"},
        {"send nobody Identify", "error: no such process: nobody"},
        {"send talvane Nonsense", "error: no such operation: Nonsense"},
        {"send talvane Identify az=1", "error: Identify has no parameter az (it takes: none)"},
        {"send talvane PointingHead el=3", "error: PointingHead has no parameter el (it takes: az, ze)"},
        {"send talvane Scene target=moon", "error: not a value of target: moon (a number, or one of: laser sky)"},
        {"send talvane Identify to=imvex", "error: send takes no to="},
        {"reply op=Identify", "error: reply takes no op="},
        {"wait error=1", "error: wait takes no error="},
        {"serve-position from=talvane", "error: serve-position takes no from="},
        {"send talvane Identify i32@160=1", "error: offset outside P+0..P+159: i32@160=1"},
        {"send talvane Identify i32@-1=1", "error: offset outside P+0..P+159: i32@-1=1"},
        {"send talvane Identify u16@0=1", "error: unknown parameter type: u16@0=1"},
        {"send talvane Identify i32@x=1", "error: not a number: x"},
        {"send talvane Identify i32@0=4294967296", "error: out of range: 4294967296"},
        {"send talvane Identify i32@0=-2147483649", "error: out of range: -2147483649"},
        {"send talvane Identify i32@0=99999999999999999999", "error: not a number: 99999999999999999999"},
        {"send talvane Identify i32@0=", "error: not a number: "},
        {"send talvane Identify f64@0=1.5x", "error: not a number: 1.5x"},
        {"send talvane Identify serial=next", "error: not a number: next"},
        {"expect colour=red", "error: unknown field: colour=red"},
        {"expect count", "error: unexpected word in expect: count"},
        {"expect op=Nonsense", "error: no such operation: Nonsense"},
        {"wait 10 20", "error: unexpected word in wait: 20"},
        {"wait soon", "error: not a number: soon"},
        {"drain now", "error: unexpected word in drain: now"},
        {R"(echo "open)", "error: unterminated quote"},
        {R"(echo "ends in a backslash\)", "error: unterminated quote"},
        // \x takes exactly two hex digits, never the closing quote.
        {R"(echo "\xZZ")", R"(error: bad escape \xZZ (\xHH takes two hex digits))"},
        {R"(echo "\x4")", R"(error: bad escape \x4 (\xHH takes two hex digits))"},
        {R"(echo "a\x)", R"(error: bad escape \x (\xHH takes two hex digits))"},
        {"sleep", "error: sleep needs more arguments"},
        {"wake dirvo imvex", "error: unexpected word in wake: imvex"},
        {"poke -4 1", "error: poke OFFSET must not be negative"},
        {"poke 4 0x100000000", "error: out of range: 0x100000000"},
        {"burst talvane Identify 0", "error: burst N must be at least 1"},
        {"burst talvane Identify 5 0", "error: burst WINDOW must be at least 1"},
        {"logdir talvane x /tmp", "error: logdir needs more arguments"},
        {"logdir talvane x /tmp 1 0", "error: logdir CHUNK must be 1 to 156"},
        {"logdir talvane x /tmp 1 157", "error: logdir CHUNK must be 1 to 156"},
    };
    for (const Case& c : cases) EXPECT_EQ(parsed(c.line), c.expected) << c.line;
}

// Blank means spaces, tabs and carriage returns only, and a line is a comment only when '#' is its
// first non-blank character; a '#' later in the line, as in echo # not a comment or x#, leaves the
// line a step.
TEST(PeerScript, OnlyBlankAndCommentLinesAreSkipped) {
    for (const char* line : {"", "   ", "\t\r", "# a note", "  \t# indented note"})
        EXPECT_FALSE(isStepLine(line)) << '"' << line << '"';
    for (const char* line : {"drain", "  echo # not a comment", "x#"}) EXPECT_TRUE(isStepLine(line)) << line;
}

// ---- the command line ----------------------------------------------------------------------

struct CommandLine {
    // What one parse of a command line yields: the options, whether help was asked for, and the
    // error text when the parse threw.
    Options options;
    bool help = false;
    std::string error;  // the UsageError's text, empty when none
};

// Puts the program name in front as argv[0], since parseCommandLine takes argc and argv as main
// gets them. The char pointers point into args' own strings, which live until this function
// returns, past the call that reads them.
CommandLine commandLine(std::vector<std::string> args) {
    args.insert(args.begin(), "talvane-peer");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    CommandLine result;
    try {
        // help is written through the pointer; when UsageError is thrown, options stay as
        // default-constructed and error is filled instead.
        result.options = parseCommandLine(static_cast<int>(argv.size()), argv.data(), &result.help);
    } catch (const UsageError& e) {
        result.error = e.what();
    }
    return result;
}

// Prefixes each shown step with its where text, the source it came from, such as -e 1: echo
// [first] or a script path with its line number.
std::vector<std::string> stepsOf(const Options& o) {
    std::vector<std::string> steps;
    for (const Step& s : o.steps) steps.push_back(s.where + ": " + shown(s));
    return steps;
}

// With no arguments at all the parse succeeds, every option keeps its default and no step is read.
TEST(PeerCommandLine, DefaultsPlayDirvoAttachedToTheStationsArea) {
    const CommandLine c = commandLine({});
    ASSERT_EQ(c.error, "");
    EXPECT_FALSE(c.help);
    EXPECT_EQ(c.options.self, 0);
    EXPECT_FALSE(c.options.create);
    EXPECT_EQ(c.options.size, 65536);
    EXPECT_EQ(c.options.area, "SharedMemoryArea");
    EXPECT_EQ(c.options.timeoutMs, 5000);
    EXPECT_EQ(c.options.siteLatitude, 0.0);
    EXPECT_EQ(c.options.siteLongitude, 0.0);
    EXPECT_FALSE(c.options.cleanup);
    EXPECT_EQ(c.options.dieAt, DiePoint::Never);
    EXPECT_FALSE(c.options.stepsFromInput);
    EXPECT_TRUE(c.options.steps.empty());
}

TEST(PeerCommandLine, OptionsAndStepsInTheOrderTheyRun) {
    test::TempDir dir;
    const std::string script = dir.file("steps.txt");
    std::ofstream(script) << "# set up\n\nstatus\n  drain\r\n";
    const CommandLine c = commandLine({"--as", "talvane", "--create", "--size", "4096", "--area", "Other", "--timeout",
                                       "250", "--site", "45.5,-7.25", "--cleanup", "--die-at=mid-link", "-e",
                                       "echo first", "--script", script, "-e", "reset", "send", "dirvo", "Identify"});
    ASSERT_EQ(c.error, "");
    // --as talvane selects process 2, and --site 45.5,-7.25 is split at the comma into latitude
    // and longitude.
    EXPECT_EQ(c.options.self, 2);
    EXPECT_TRUE(c.options.create);
    EXPECT_EQ(c.options.size, 4096);
    EXPECT_EQ(c.options.area, "Other");
    EXPECT_EQ(c.options.timeoutMs, 250);
    EXPECT_EQ(c.options.siteLatitude, 45.5);
    EXPECT_EQ(c.options.siteLongitude, -7.25);
    EXPECT_TRUE(c.options.cleanup);
    EXPECT_EQ(c.options.dieAt, DiePoint::MidLink);
    // The script's steps first (wherever --script stands), then each -e, then the command line's.
    EXPECT_EQ(stepsOf(c.options), (std::vector<std::string>{script + ":3: status", script + ":4: drain",
                                                            "-e 1: echo [first]", "-e 2: reset",
                                                            "command line: send [dirvo] [Identify]"}));
}

TEST(PeerCommandLine, TheStepsWordsAreJoinedBackAsTheShellSplitThem) {
    // A word with blanks is quoted again; after the first word a leading '-' is no option.
    EXPECT_EQ(stepsOf(commandLine({"echo", "a b", "-c"}).options),
              std::vector<std::string>{"command line: echo [a b] [-c]"});
    EXPECT_EQ(stepsOf(commandLine({"poke", "8", "-1"}).options), std::vector<std::string>{"command line: poke [8] [-1]"});
}

// With the script on standard input no step is read from it while parsing; only stepsFromInput is
// set, and the -e step is the only one listed.
TEST(PeerCommandLine, StandardInputAsTheScriptIsReadWhileRunning) {
    const CommandLine c = commandLine({"--script", "-", "-e", "drain"});
    ASSERT_EQ(c.error, "");
    EXPECT_TRUE(c.options.stepsFromInput);
    EXPECT_EQ(stepsOf(c.options), std::vector<std::string>{"-e 1: drain"});
}

// --help ends the parse with no error, so the --bogus after it is never looked at; -h does the
// same.
TEST(PeerCommandLine, HelpStopsReadingAtOnce) {
    const CommandLine c = commandLine({"-e", "drain", "--help", "--bogus"});
    EXPECT_EQ(c.error, "");
    EXPECT_TRUE(c.help);
    EXPECT_TRUE(commandLine({"-h"}).help);
}

TEST(PeerCommandLine, EveryDiePointByItsName) {
    const std::pair<const char*, DiePoint> points[] = {
        {"before-lock", DiePoint::BeforeLock},       {"mid-write", DiePoint::MidWrite},
        {"mid-link", DiePoint::MidLink},             {"after-queue", DiePoint::AfterQueue},
        {"waiting", DiePoint::Waiting},              {"compact-copied", DiePoint::CompactCopied},
        {"compact-linked", DiePoint::CompactLinked}, {"compact-moved", DiePoint::CompactMoved},
        {"compact-before-nextfree", DiePoint::CompactBeforeNextFree}};
    for (const auto& [name, point] : points) {
        // Where CanKillSelfAsleepIn returns false, waiting is refused with this text and neither
        // spelling is checked for it.
        if (point == DiePoint::Waiting && !CanKillSelfAsleepIn()) {
            EXPECT_EQ(commandLine({"--die-at", name}).error,
                      "--die-at=waiting is Linux only: it finds the waiting thread in /proc");
            continue;
        }
        // Both spellings are accepted: the name as the next argument, and the name after an equals
        // sign.
        EXPECT_EQ(commandLine({"--die-at", name}).options.dieAt, point) << name;
        EXPECT_EQ(commandLine({std::string("--die-at=") + name}).options.dieAt, point) << name;
    }
}

TEST(PeerCommandLine, BadUsageIsRefusedWithWhatIsWrong) {
    test::TempDir dir;
    const std::string script = dir.file("bad.txt");
    std::ofstream(script) << "status\n# fine so far\nwait soon\n";
    const std::string escape = dir.file("escape.txt");
    std::ofstream(escape) << "status\necho \"\\x4g\"\n";
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--as"}, "--as needs a value"},
        {{"--as", "nobody"}, "no such process: nobody"},
        {{"--as", "5"}, "--as takes a process 0 to 4"},
        {{"--size", "0"}, "--size must be positive"},
        {{"--size", "4294967296"}, "out of range: 4294967296"},
        {{"--timeout", "soon"}, "not a number: soon"},
        {{"--site", "45"}, "--site takes LAT,LON"},
        {{"--site", "90.5,0"}, "--site latitude outside -90..90"},
        {{"--site", "north,0"}, "not a number: north"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"-e"}, "-e needs a value"},
        {{"-e", "drain", "-e", "drain now"}, "unexpected word in drain: now"},
        {{"--die-at", "nowhere"},
         "--die-at takes before-lock, mid-write, mid-link, after-queue, waiting, compact-copied, compact-linked, "
         "compact-moved or compact-before-nextfree"},
        {{"--script", dir.file("missing.txt")}, "cannot read " + dir.file("missing.txt")},
        {{"--script", script}, script + ":3: not a number: soon"},
        {{"--script", escape}, escape + R"(:2: bad escape \x4g (\xHH takes two hex digits))"},
        {{"-e", R"(echo "\x-1")"}, R"(bad escape \x-1 (\xHH takes two hex digits))"},
        {{"send", "talvane"}, "send needs more arguments"},
    };
    // Every row has at least one argument, so args[0] is there to name the failing row.
    for (const auto& c : cases) EXPECT_EQ(commandLine(c.args).error, c.error) << c.args[0];
}

}  // namespace
}  // namespace talvane::peer
