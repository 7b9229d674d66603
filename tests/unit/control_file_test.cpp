/*
 * Tests the control-file reader by feeding text to ReadControlFileText, or a file path to
 * ReadControlFile, along with a ControlParameters and a prompt that records or counts what it is
 * shown. Each test then compares the recorded boxes and the resulting members. Helpers build the
 * expected warning and error texts, and build from the keyword table a complete Nordal file that
 * passes the required check, so a case appended to it shows only its own messages. The groups
 * cover line syntax and values, resetting members before a read, which keywords are required for
 * an apparatus and FilterType, files that cannot be opened, damaged input, and where the file is
 * looked for relative to a Debug folder.
 */
#include "config/control_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "config/keyword_table.h"
#include "platform/operator_prompt.h"
#include "platform/paths.h"
#include "support/path_forms.h"
#include "support/device_files.h"
#include "support/temp_dir.h"
#include "support/watchdog.h"

namespace talvane {
namespace {

using namespace std::string_literals;

// A recorded box reduced to its icon and text; the defaulted == lets EXPECT_EQ compare whole
// vectors of them.
struct Message {
    PromptIcon icon;
    std::string text;
    bool operator==(const Message&) const = default;
};

// Lets gtest print a mismatching Message through promptLine instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const Message& m) {
    return os << promptLine(m.text, m.icon);
}

// Keeps the boxes in the order they were shown. It also asserts that every caption is "Talvane",
// so a wrong caption fails the test without changing the returned list.
std::vector<Message> messagesOf(const RecordingPrompt& prompt) {
    std::vector<Message> out;
    for (const auto& box : prompt.boxes) {
        EXPECT_EQ(box.caption, "Talvane");
        out.push_back({box.icon, box.text});
    }
    return out;
}

// symbol is the shown part of the first word. The cases below show it cut at a '[' or after 30
// characters, so it can differ from the word in line.
Message unrecognized(const std::string& line, const std::string& symbol) {
    return {PromptIcon::Warning, "The control file line \"" + line + "\" begins with the unrecognized symbol \"" +
                                     symbol + "\"\nIt will be ignored"};
}

// value is the offending word, or the bracketed index text such as "[12]" when the index is what
// was refused.
Message illegal(const std::string& line, const std::string& value) {
    return {PromptIcon::Warning,
            "The control file line \"" + line + "\" has an illegal value \"" + value + "\"\nIt will be ignored"};
}

// The reason follows a blank line. Used for ShutterName and RelayName lines, whose parts are
// checked one by one.
Message lineError(const std::string& line, const std::string& reason) {
    return {PromptIcon::Warning, "ERROR in line \"" + line + "\"\n\n" + reason};
}

// list is each name followed by ", ", the last one included, so callers pass the trailing
// separator too.
Message missing(const std::string& list) {
    return {PromptIcon::Error, "The required control variable(s) \n\n" + list + "\n\n are missing"};
}

// A Nordal with the two-position changer: every keyword it needs, with plain values, and
// stationNumber 3 to show that a later line overrides or keeps it.
std::string completeNordalFile() {
    std::string text;
    for (const auto& entry : keywordTable()) {
        // Only keywords that every apparatus needs are written. Group keywords are left out, which
        // is why the values chosen below must select no extra group.
        if (entry.requirementMask != kAllApparatus) continue;
        // "0" covers every numeric kind; the switch replaces it only for kinds that need a word, a
        // quoted string or a type number.
        std::string value = "0";
        switch (entry.kind) {
            case ValueKind::Flag: value = "F"; break;
            case ValueKind::Text: value = "\"\""; break;
            case ValueKind::AnalogInputType: value = "sing"; break;
            case ValueKind::Polarity: value = "hi"; break;
            case ValueKind::ApparatusType: value = "2"; break;
            default: break;
        }
        // FilterType 2 selects the two-position changer, which needs no filter group; FilterType 3
        // or 4 would make the file incomplete, as GroupsFollowApparatusAndFilterType shows.
        if (entry.name == "FilterType") value = "2";
        if (entry.name == "stationNumber") value = "3";
        // One newline-terminated line per keyword, in table order, so later lines appended by a
        // case override these values.
        text += std::string(entry.name) + " " + value + "\n";
    }
    return text;
}

// The file with every line that names the keyword removed.
std::string without(std::string text, const std::string& keyword) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        // On the last line find returns npos, and substr(start, npos - start) then takes the rest
        // of the text.
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        // A prefix test on keyword plus a space, so removing "AInType_PHAz" does not remove a
        // longer keyword that starts with it. Every kept line gets a newline, even a final line
        // that had none.
        if (line.rfind(keyword + " ", 0) != 0) out += line + "\n";
        // npos ends the loop by jumping start to the end of the text.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// Lines appended to a complete file, so that only the lines' own messages appear.
struct LineCase {
    // Shown by SCOPED_TRACE when the case fails.
    const char* name;
    std::string lines;
    // The exact boxes expected from the appended lines, in order; empty means the lines must raise
    // nothing.
    std::vector<Message> messages;
    // nullptr when only the messages matter.
    std::function<void(const ControlParameters&)> check;
};

std::vector<LineCase> lineCases() {
    using P = const ControlParameters&;
    // Starts from the all-unused aux array and overrides the listed (index, value) pairs, e.g.
    // {{11, 5}} expects element 11 to be 5 and every other element unused.
    const auto auxChannels = [](std::initializer_list<std::pair<int, int>> set) {
        AuxIntArray expected = auxChannelsUnused();
        for (const auto& [i, v] : set) expected[static_cast<std::size_t>(i)] = v;
        return expected;
    };
    return {
        {"comments may be indented", "   // note\n\t//x 5\n", {}, nullptr},
        {"a comment mark inside the first word is not a comment", "  x//y 1\n", {unrecognized("x//y 1", "x//y")},
         nullptr},
        {"keywords are case-sensitive", "phtype 1\n", {unrecognized("phtype 1", "phtype")}, nullptr},
        {"unknown symbol is shown as cut at the bracket", "Bogus[3] 1\n", {unrecognized("Bogus[3] 1", "Bogus")},
         nullptr},
        {"first word is looked up by its first 30 characters", std::string(40, 'A') + " 1\n",
         {unrecognized(std::string(40, 'A') + " 1", std::string(30, 'A'))}, nullptr},
        {"index suffix selects the element", "AInChan_Aux[11] 5\n", {},
         [=](P p) { EXPECT_EQ(p.AInChan_Aux, auxChannels({{11, 5}})); }},
        {"no index is element 0", "AInChan_Aux 5\n", {},
         [=](P p) { EXPECT_EQ(p.AInChan_Aux, auxChannels({{0, 5}})); }},
        {"a bracket without a number is element 0", "AInChan_Aux[ 7\n", {},
         [=](P p) { EXPECT_EQ(p.AInChan_Aux, auxChannels({{0, 7}})); }},
        {"index of a real and an input-type array", "AInConvA_Aux[3] -2.5e1\nAInType_Aux[2] pseudoDiff\n", {},
         [](P p) {
             // -2.5e1 is parsed as a real, giving -25.0.
             EXPECT_EQ(p.AInConvA_Aux[3], -25.0);
             EXPECT_EQ(p.AInType_Aux[2], AnalogInputType::PseudoDifferential);
         }},
        {"index outside 0-11 is refused", "AInChan_Aux[12] 5\nAInChan_Aux[-1] 5\nAInChan_Aux[99999999999] 5\n",
         {illegal("AInChan_Aux[12] 5", "[12]"), illegal("AInChan_Aux[-1] 5", "[-1]"),
          illegal("AInChan_Aux[99999999999] 5", "[99999999999]")},
         [=](P p) { EXPECT_EQ(p.AInChan_Aux, auxChannelsUnused()); }},
        {"index on a keyword that has one value is refused", "stationNumber[1] 5\nPPol_PHAz[0] lo\n",
         {illegal("stationNumber[1] 5", "[1]"), illegal("PPol_PHAz[0] lo", "[0]")},
         [](P p) {
             // Both indexed lines were refused, so the values from the complete file stay:
             // stationNumber 3 and polarity "hi".
             EXPECT_EQ(p.stationNumber, 3);
             EXPECT_EQ(p.PPol_PHAz, Polarity::Hi);
         }},
        {"a bracket without a number on a one-value keyword is no index",
         "DisableHRPC[ 1\nstationNumber[x 5\nPPol_PHAz[] lo\n", {},
         [](P p) {
             // A '[' followed by no digits on a one-value keyword counts as no index, so each line
             // sets its member normally.
             EXPECT_EQ(p.DisableHRPC, 1);
             EXPECT_EQ(p.stationNumber, 5);
             EXPECT_EQ(p.PPol_PHAz, Polarity::Lo);
         }},
        {"flag is true only for a capital T", "DetailedLog t\n", {}, [](P p) { EXPECT_FALSE(p.DetailedLog); }},
        {"flag T", "DetailedLog True\n", {}, [](P p) { EXPECT_TRUE(p.DetailedLog); }},
        {"text between quotes", "PHCommPort \"/dev/ttyUSB0\" \"other\"\n", {},
         [](P p) { EXPECT_EQ(p.PHCommPort, "/dev/ttyUSB0"); }},
        {"text without quotes is empty", "PHCommPort \"x\"\nPHCommPort /dev/ttyUSB0\n", {},
         [](P p) { EXPECT_EQ(p.PHCommPort, ""); }},
        {"text without a closing quote runs to the line end", "PHCommPort \"  /dev/tty S0   \n", {},
         [](P p) { EXPECT_EQ(p.PHCommPort, "  /dev/tty S0"); }},
        {"analog input type words", "AInType_PHAz diff\nAInType_PHZe pseudoDiff\n", {},
         [](P p) {
             EXPECT_EQ(p.AInType_PHAz, AnalogInputType::Differential);
             EXPECT_EQ(p.AInType_PHZe, AnalogInputType::PseudoDifferential);
         }},
        {"analog input type is case-sensitive", "AInType_PHAz diff\nAInType_PHAz Diff\n",
         {illegal("AInType_PHAz Diff", "Diff")},
         [](P p) { EXPECT_EQ(p.AInType_PHAz, AnalogInputType::Differential); }},
        {"polarity words", "PPol_PHAz lo\nPPol_PHZe lo\nPPol_PHZe LO\n", {illegal("PPol_PHZe LO", "LO")},
         [](P p) {
             EXPECT_EQ(p.PPol_PHAz, Polarity::Lo);
             EXPECT_EQ(p.PPol_PHZe, Polarity::Lo);
         }},
        {"value words are shown with at most 20 characters", "PPol_PHAz " + std::string(25, 'h') + "\n",
         {illegal("PPol_PHAz " + std::string(25, 'h'), std::string(20, 'h'))}, nullptr},
        {"apparatus type keeps its low 8 bits", "apparatusType 258\n", {},
         [](P p) { EXPECT_EQ(p.apparatusType, 2); }},
        {"keyword without a value keeps the member", "stationNumber\nPHCommPort \"a\"\nPHCommPort\n", {},
         [](P p) {
             // A bare keyword changes nothing, so the earlier values 3 and "a" survive.
             EXPECT_EQ(p.stationNumber, 3);
             EXPECT_EQ(p.PHCommPort, "a");
         }},
        {"a later line overwrites, text after the value is ignored", "stationNumber 5\nstationNumber -6 // x\n", {},
         [](P p) { EXPECT_EQ(p.stationNumber, -6); }},
        {"reals in decimal and exponent form", "stationLatitude -12.5\nstationHeight 1.5E3\nAzCorr +.25\n", {},
         [](P p) {
             // "1.5E3" gives 1500 and a leading '+' with no integer part gives 0.25.
             EXPECT_EQ(p.stationLatitude, -12.5);
             EXPECT_EQ(p.stationHeight, 1500.0);
             EXPECT_EQ(p.AzCorr, 0.25);
         }},
        {"numbers that are not numbers, or do not fit, are refused",
         "stationNumber abc\nstationNumber 2147483648\nstationHeight 1e999\nstationLatitude x1\n",
         {illegal("stationNumber abc", "abc"), illegal("stationNumber 2147483648", "2147483648"),
          illegal("stationHeight 1e999", "1e999"), illegal("stationLatitude x1", "x1")},
         [](P p) {
             // 2147483648 is one more than the largest 32-bit int, so it is refused and the file's
             // 3 stays. 1e999 overflows a double, so stationHeight keeps the file's 0.
             EXPECT_EQ(p.stationNumber, 3);
             EXPECT_EQ(p.stationHeight, 0.0);
         }},
        {"keywords that end in + or -",
         "ExtClkFreq_PHAz+ 1\nExtClkFreq_PHAz- 2\nExtClkFreq_PHZe+ 3\nExtClkFreq_PHZe- 4\n",
         {},
         [](P p) {
             // The '+' and '-' at the end of the keyword select the Plus and Minus members.
             EXPECT_EQ(p.ExtClkFreq_PHAzPlus, 1);
             EXPECT_EQ(p.ExtClkFreq_PHAzMinus, 2);
             EXPECT_EQ(p.ExtClkFreq_PHZePlus, 3);
             EXPECT_EQ(p.ExtClkFreq_PHZeMinus, 4);
         }},
        {"shutter names: 7 characters accepted, 8 refused", "ShutterName Abcdefg 5\nShutterName Abcdefgh 6\n",
         {lineError("ShutterName Abcdefgh 6", "Shutter names are 1-7 alphanumeric characters")},
         [](P p) {
             // ASSERT stops the case before entries[0] is read if no shutter was stored.
             ASSERT_EQ(p.ShutterName.count, 1);
             EXPECT_EQ(p.ShutterName.entries[0].name, "Abcdefg");
             EXPECT_EQ(p.ShutterName.entries[0].serialNumber, 5);
         }},
        {"shutter lines that lack a part", "ShutterName\nShutterName S1\nShutterName S1 0\nShutterName S1 x\n",
         {lineError("ShutterName", "Shutter names are 1-7 alphanumeric characters"),
          lineError("ShutterName S1", "Shutter serial number must follow shutter name"),
          lineError("ShutterName S1 0", "Shutter serial number must follow shutter name"),
          lineError("ShutterName S1 x", "Shutter serial number must follow shutter name")},
         [](P p) { EXPECT_EQ(p.ShutterName.count, 0); }},
        {"a fifth shutter is refused",
         "ShutterName A 1\nShutterName B 2\nShutterName C 3\nShutterName D 4\nShutterName E 5\n",
         {{PromptIcon::Warning, "Only 4 shutters can be defined"}},
         [](P p) {
             // The fifth line raises one warning without a line text; the first four entries stay,
             // D being the last.
             EXPECT_EQ(p.ShutterName.count, 4);
             EXPECT_EQ(p.ShutterName.entries[3].name, "D");
         }},
        {"relay serial number 0 passes when a relay number follows", "RelayName R1 0 2\nRelayName R2 0\n",
         {lineError("RelayName R2 0", "Relay serial number must follow relay name")},
         [](P p) {
             // Serial 0 passes on R1 because a relay number follows; R2 0 has none, so that line
             // fails.
             ASSERT_EQ(p.RelayName.count, 1);
             EXPECT_EQ(p.RelayName.entries[0].name, "R1");
             EXPECT_EQ(p.RelayName.entries[0].serialNumber, 0);
             EXPECT_EQ(p.RelayName.entries[0].relayNumber, 2);
         }},
        {"relay lines that lack a part or are out of range",
         "RelayName Longname 1 1\nRelayName R1\nRelayName R1 5\nRelayName R1 5 -1\nRelayName R1 5 4\n",
         {lineError("RelayName Longname 1 1", "Relay names are 1-7 alphanumeric characters"),
          lineError("RelayName R1", "Relay serial number must follow relay name"),
          lineError("RelayName R1 5", "Relay number must follow relay serial number"),
          lineError("RelayName R1 5 -1", "Relay number must follow relay serial number"),
          lineError("RelayName R1 5 4", "Relay number must be 0-3")},
         [](P p) { EXPECT_EQ(p.RelayName.count, 0); }},
        {"a fifth relay is refused",
         "RelayName A 1 0\nRelayName B 1 1\nRelayName C 1 2\nRelayName D 1 3\nRelayName E 2 0\n",
         {{PromptIcon::Warning, "Only 4 relays can be defined"}}, [](P p) { EXPECT_EQ(p.RelayName.count, 4); }},
        {"index on a shutter line is refused", "ShutterName[1] A 1\n", {illegal("ShutterName[1] A 1", "[1]")},
         [](P p) { EXPECT_EQ(p.ShutterName.count, 0); }},
        {"messages come in file order, lines trimmed", "  \tnope 1  \r\nPPol_PHAz up\n\nalso\n",
         {unrecognized("nope 1", "nope"), illegal("PPol_PHAz up", "up"), unrecognized("also", "also")}, nullptr},
    };
}

TEST(ControlFileReader, LinesGiveTheirValuesAndMessages) {
    // Each case gets fresh parameters and prompt, so one case's values and messages cannot leak
    // into the next.
    for (const auto& c : lineCases()) {
        SCOPED_TRACE(c.name);
        ControlParameters params;
        RecordingPrompt prompt;
        // The appended lines sit after the complete file, so the read must still succeed whatever
        // the lines contain.
        EXPECT_TRUE(ReadControlFileText(completeNordalFile() + c.lines, params, prompt));
        EXPECT_EQ(messagesOf(prompt), c.messages);
        if (c.check) c.check(params);
    }
}

TEST(ControlFileReader, ResetsOnlyItsOwnMembersBeforeReading) {
    // Every member set here differs from its default, so the reads below show which members the
    // reader resets.
    ControlParameters params;
    params.apparatusType = 5;
    params.ShutterName.count = 3;
    params.RelayName.count = 2;
    params.AInChan_Aux[4] = 9;
    params.ExtClkFreq_PHZeMinus = 7;
    params.DisableHRPC = 1;
    params.LogWriteFreq = 5;
    params.azCountsPerRev = params.zeCountsPerRev = 1;
    params.maxWaitImmediate_SkyScan4 = 1;
    params.DOut_ScSky = 6;  // not reset: no line and no default
    RecordingPrompt prompt;
    // The result is not checked: empty text fails the required check, but the reset happens before
    // any line is read.
    ReadControlFileText("", params, prompt);
    // The defaults that the reset restores: apparatusType 63, no shutters or relays, aux channels
    // unused and the listed numbers.
    EXPECT_EQ(params.apparatusType, 63);
    EXPECT_EQ(params.ShutterName.count, 0);
    EXPECT_EQ(params.RelayName.count, 0);
    EXPECT_EQ(params.AInChan_Aux, auxChannelsUnused());
    EXPECT_EQ(params.ExtClkFreq_PHZeMinus, 0);
    EXPECT_EQ(params.DisableHRPC, 0);
    EXPECT_EQ(params.LogWriteFreq, 1800000);
    EXPECT_EQ(params.azCountsPerRev, 24000);
    EXPECT_EQ(params.zeCountsPerRev, 24000);
    EXPECT_EQ(params.maxWaitImmediate_SkyScan4, 20);
    EXPECT_EQ(params.DOut_ScSky, 6);
}

// ---- Required keywords -------------------------------------------------------------------

TEST(ControlFileRequired, CommentsOnlyListsEveryCommonAndQuenarKeywordInTableOrder) {
    ControlParameters params;
    RecordingPrompt prompt;
    // Comments, a blank line and a blank-only line set nothing. With apparatusType absent, the
    // Quenar group is required as well as the common one.
    EXPECT_FALSE(ReadControlFileText("// nothing here\n\n   \n", params, prompt));
    ASSERT_EQ(prompt.boxes.size(), 1u);
    EXPECT_EQ(prompt.boxes[0].icon, PromptIcon::Error);
    const std::string& text = prompt.boxes[0].text;
    // The list opens with the first two names in table order; the assertions below check the rest
    // without spelling it out.
    const std::string head = "The required control variable(s) \n\napparatusType, DopplerShiftFSR, ";
    const std::string tail = "AInRangeMax_Temp, \n\n are missing";
    ASSERT_EQ(text.rfind(head, 0), 0u) << text;
    ASSERT_TRUE(text.ends_with(tail)) << text;

    // Every listed name is a keyword of the common or the Quenar group, in table order.
    std::string list = text.substr(head.size() - "apparatusType, DopplerShiftFSR, "s.size());
    // Cuts the closing text so the list ends with the last name's ", ".
    list.resize(list.size() - ("\n\n are missing"s).size());
    // -1 lets the first name have index 0.
    int previous = -1;
    std::size_t listed = 0;
    for (std::size_t at = 0; at < list.size();) {
        // Every name, the last included, is followed by ", ", so npos here means the text is
        // malformed.
        const std::size_t comma = list.find(", ", at);
        ASSERT_NE(comma, std::string::npos);
        const std::string name = list.substr(at, comma - at);
        const int index = keywordIndex(name);
        // Strictly increasing indexes prove table order and rule out a name being listed twice.
        ASSERT_GT(index, previous) << name;
        const auto mask = keywordTable()[static_cast<std::size_t>(index)].requirementMask;
        EXPECT_TRUE(mask == kAllApparatus || mask == kQuenar) << name;
        previous = index;
        ++listed;
        at = comma + 2;
    }
    std::size_t expected = 0;
    // The count of common and Quenar keywords in the table must equal the count listed, so no
    // required keyword is left out.
    for (const auto& e : keywordTable()) expected += e.requirementMask == kAllApparatus || e.requirementMask == kQuenar;
    EXPECT_EQ(listed, expected);
    // The three heater keywords appear next to each other in this order.
    EXPECT_NE(list.find("DOut_PHHtr, PPol_PHHtr, PWidth_PHHtr, "), std::string::npos);
}

struct RequiredCase {
    const char* name;
    std::string file;
    // The return value expected from ReadControlFileText.
    bool ok;
    std::vector<Message> messages;
};

TEST(ControlFileRequired, GroupsFollowApparatusAndFilterType) {
    const std::string nordal = completeNordalFile();
    // The expected lists show the group rules: FilterType 3, and apparatusType 66 (0x42, which has
    // bit 0x40 set), both require the three-position group; FilterType 4 requires FiltSlots and
    // MaxWait_Filt; a refused value or index still marks its keyword present; the missing box
    // comes after any line messages.
    const std::vector<RequiredCase> cases = {
        {"a Nordal with the two-position changer needs no group", nordal, true, {}},
        {"the three-position changer group, without DIn_Filt630",
         nordal + "FilterType 3\n", false,
         {missing("DOut_FiltChoice0, DOut_FiltChoice1, DIn_FiltMount, DVal_Filt557, DIn_Filt557, MaxWait_Filt557, "
                  "DIn_Filt557_Value, DVal_Filt630, DVal_Filt0, DIn_Filt0, MaxWait_Filt0, DIn_Filt0_Value, ")}},
        {"the colour wheel group", nordal + "FilterType 4\n", false, {missing("FiltSlots, MaxWait_Filt, ")}},
        {"the colour wheel group present", nordal + "FilterType 4\nFiltSlots 5\nMaxWait_Filt 9\n", true, {}},
        {"an apparatus type with bit 0x40 needs the three-position group too",
         nordal + "apparatusType 66\n", false,
         {missing("DOut_FiltChoice0, DOut_FiltChoice1, DIn_FiltMount, DVal_Filt557, DIn_Filt557, MaxWait_Filt557, "
                  "DIn_Filt557_Value, DVal_Filt630, DVal_Filt0, DIn_Filt0, MaxWait_Filt0, DIn_Filt0_Value, ")}},
        {"an illegal value still counts as present", without(nordal, "AInType_PHAz") + "AInType_PHAz Diff\n", true,
         {illegal("AInType_PHAz Diff", "Diff")}},
        {"a refused index still counts as present", without(nordal, "stationNumber") + "stationNumber[2] 1\n", true,
         {illegal("stationNumber[2] 1", "[2]")}},
        {"missing keywords after the line messages",
         without(without(nordal, "PHType"), "AInRangeMax_Temp") + "bad\n", false,
         {unrecognized("bad", "bad"), missing("PHType, AInRangeMax_Temp, ")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControlParameters params;
        RecordingPrompt prompt;
        // A fresh prompt per case, so the message list is only this file's.
        EXPECT_EQ(ReadControlFileText(c.file, params, prompt), c.ok);
        EXPECT_EQ(messagesOf(prompt), c.messages);
    }
}

TEST(ControlFileRequired, WithoutApparatusTypeTheQuenarGroupIsRequired) {
    ControlParameters params;
    RecordingPrompt prompt;
    // Without apparatusType the Quenar keywords are required too; they follow apparatusType in the
    // list, starting with DOut_Filt630.
    EXPECT_FALSE(ReadControlFileText(without(completeNordalFile(), "apparatusType"), params, prompt));
    ASSERT_EQ(prompt.boxes.size(), 1u);
    const std::string& text = prompt.boxes[0].text;
    EXPECT_EQ(text.rfind("The required control variable(s) \n\napparatusType, DOut_Filt630, PPol_Filt630, ", 0), 0u)
        << text;
    // A Quenar keyword placed right after a common one, showing that both groups are listed in a
    // single table order.
    EXPECT_NE(text.find("DOut_PHHtr, DOut_ScLaser, "), std::string::npos) << text;
}

// ---- Files and damaged input -------------------------------------------------------------

TEST(ControlFileOpen, MissingFileAndDirectoryGiveOneWarning) {
    test::TempDir dir;
    // A plain missing file and a missing folder both give "was not found"; opening the directory
    // itself gives the platform's open error text instead.
    const struct {
        std::string name;
        std::string text;
    } cases[] = {
        {dir.file("TalvaneControlFile.txt"),
         "The talvane control file '" + dir.file("TalvaneControlFile.txt") + "' was not found"},
        {dir.file("no/such/TalvaneControlFile.txt"),
         "The talvane control file '" + dir.file("no/such/TalvaneControlFile.txt") + "' was not found"},
        {dir.path(), "Error \"" + std::string(test::kDirectoryOpenText) +
                         "\" occurred while searching for the Talvane control file '" + dir.path() + "'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControlParameters params;
        RecordingPrompt prompt;
        // Each case yields exactly one warning and a false result, with no required-keyword box
        // after it.
        EXPECT_FALSE(ReadControlFile(c.name, params, prompt));
        EXPECT_EQ(messagesOf(prompt), (std::vector<Message>{{PromptIcon::Warning, c.text}}));
    }
}

// A FIFO nobody writes to would hold open() for good, and a link to /dev/zero would feed one
// endless line; both fail at once, as a file that cannot be opened.
TEST(ControlFileOpen, NotARegularFileFailsAtOnceWithTheOpenMessage) {
    test::TempDir dir;
    // The platform's device paths; the assertion makes sure the loop tests at least one.
    std::vector<std::string> names = test::deviceFiles(dir);
    ASSERT_FALSE(names.empty());
#ifndef _WIN32
    const std::string fifo = dir.file("fifo.txt");
    // Mode 0600 lets only the owner read and write. Nothing ever writes to the FIFO, so opening it
    // for reading would block.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    names.push_back(fifo);
#endif
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ControlParameters params;
        RecordingPrompt prompt;
        {
            // The inner block ends the watchdog right after ReadControlFile, so its limits of 20
            // seconds and 512 << 20 = 536870912 bytes apply to the read alone.
            test::Watchdog watchdog("reading the control file " + name, std::chrono::seconds{20},
                                    std::size_t{512} << 20);
            EXPECT_FALSE(ReadControlFile(name, params, prompt));
        }
        const std::vector<Message> expected = {
            {PromptIcon::Warning,
             "Error \"not a regular file\" occurred while searching for the Talvane control file '" + name + "'"}};
        EXPECT_EQ(messagesOf(prompt), expected);
    }
}

std::string writeFile(const test::TempDir& dir, const std::string& contents) {
    // Always the same name, so each call overwrites the previous contents in the same directory.
    const std::string path = dir.file("TalvaneControlFile.txt");
    // Binary mode writes "\n" and "\r\n" unchanged on every platform. The temporary stream is
    // closed at the end of this statement, so the file is complete before the path is returned.
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

TEST(ControlFileDamaged, CrLfLineEndsAndNoFinalNewline) {
    std::string crlf;
    // Puts a '\r' before every '\n', turning each line end into CR LF.
    for (const char c : completeNordalFile()) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    test::TempDir dir;
    ControlParameters params;
    RecordingPrompt prompt;
    // The last line has no line end and is still read: stationNumber becomes 17.
    EXPECT_TRUE(ReadControlFile(writeFile(dir, crlf + "PHCommPort \"COM1\"\r\nstationNumber 17"), params, prompt));
    EXPECT_TRUE(prompt.boxes.empty());
    EXPECT_EQ(params.PHCommPort, "COM1");
    EXPECT_EQ(params.stationNumber, 17);
}

TEST(ControlFileDamaged, LineAcrossReadChunksIsJoined) {
    // The file is read in 64 KiB pieces; this line straddles the first boundary.
    const std::string base = completeNordalFile();
    // base, "// ", the dots and "\n" come to 65536 - 5 = 65531 bytes, so the first five bytes of
    // "stationNumber" end the first 64 KiB piece and the rest comes in the next. This requires
    // base to be shorter than 65527 bytes.
    const std::string padding = "// " + std::string(65536 - base.size() - 3 - 1 - 5, '.') + "\n";
    test::TempDir dir;
    ControlParameters params;
    RecordingPrompt prompt;
    EXPECT_TRUE(ReadControlFile(writeFile(dir, base + padding + "stationNumber 424242\n"), params, prompt));
    EXPECT_TRUE(prompt.boxes.empty());
    EXPECT_EQ(params.stationNumber, 424242);
}

TEST(ControlFileDamaged, NulBytesLongLinesAndLongValues) {
    // With "PHCommPort \"" and the closing quote the line is kMaxControlLineLength - 7 long, so it
    // stays within the bound and the value is kept whole.
    const std::string longText(kMaxControlLineLength - 20, 'p');
    // Exactly at the bound: the line is read, but its message shows only kMaxShownLineLength
    // characters plus "...", and its symbol is cut to 30.
    const std::string longLine(kMaxControlLineLength, 'x');
    // The s suffix keeps the NUL. The NUL joins the first word, so "DisableHRPC\0" is unrecognized
    // and DisableHRPC keeps its 0.
    const std::string nulLine = "DisableHRPC\0 1"s;
    const std::string contents = completeNordalFile() + nulLine + "\n" + longLine + "\nPHCommPort \"" + longText +
                                 "\"\nDOut_ScSky 4\0 9\n"s;
    test::TempDir dir;
    ControlParameters params;
    RecordingPrompt prompt;
    EXPECT_TRUE(ReadControlFile(writeFile(dir, contents), params, prompt));
    const std::vector<Message> expected = {
        unrecognized(nulLine, "DisableHRPC\0"s),
        unrecognized(std::string(kMaxShownLineLength, 'x') + "...", std::string(30, 'x')),
    };
    EXPECT_EQ(messagesOf(prompt), expected);
    EXPECT_EQ(params.DisableHRPC, 0);
    EXPECT_EQ(params.PHCommPort, longText);
    EXPECT_EQ(params.DOut_ScSky, 4);
}

TEST(ControlFileDamaged, RandomBytesNeverBreakTheRecord) {
    // A fixed seed makes every run use the same 200 inputs, so a failure can be repeated.
    std::mt19937 random(20141208);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 200; ++round) {
        // 0 to 1999 random bytes per round.
        std::string junk(static_cast<std::size_t>(random() % 2000), '\0');
        for (char& c : junk) c = static_cast<char>(byte(random));
        // Keyword-like pieces make the reader go past the first word.
        junk += round % 2 ? "\nShutterName \xff\x01 7\nAInChan_Aux[\x80] 1\nPHCommPort \"\xfe" : "\nRelayName \0 1 1"s;
        ControlParameters params;
        RecordingPrompt prompt;
        // Random bytes never hold the whole required set, so every read fails and the last box is
        // the Error listing the missing keywords.
        EXPECT_FALSE(ReadControlFileText(junk, params, prompt));
        ASSERT_FALSE(prompt.boxes.empty());
        EXPECT_EQ(prompt.boxes.back().icon, PromptIcon::Error);
        // However the shutter and relay lines are mangled, the counts never pass the array sizes.
        EXPECT_LE(params.ShutterName.count, kMaxShutters);
        EXPECT_LE(params.RelayName.count, kMaxRelays);
    }
}

// lineNumber counts from 1; name is the path given, or the bare file name when text is read from
// memory.
Message lineTooLong(std::size_t lineNumber, const std::string& name) {
    return {PromptIcon::Warning, "Error \"Line " + std::to_string(lineNumber) +
                                     " is longer than 65536 characters\" occurred while searching for the "
                                     "Talvane control file '" +
                                     name + "'"};
}

// Up to 64 KiB a line is read (and refused as any other junk); one byte more fails the whole
// read at once: that line's message alone, nothing after it read, no required check.
TEST(ControlFileDamaged, LineLongerThan64KiBFailsTheRead) {
    const std::string base = completeNordalFile();
    // Every base line ends in '\n', so this is its line count.
    const std::size_t baseLines = static_cast<std::size_t>(std::count(base.begin(), base.end(), '\n'));
    const std::string atBound(kMaxControlLineLength, 'x');
    const std::string over(kMaxControlLineLength + 1, 'x');
    const Message shownAtBound = unrecognized(std::string(kMaxShownLineLength, 'x') + "...", std::string(30, 'x'));
    const struct {
        const char* name;
        std::string lines;
        bool ok;
    } cases[] = {
        {"exactly at the bound", atBound + "\nstationNumber 9\n", true},
        {"at the bound with CR LF", atBound + "\r\nstationNumber 9\r\n", true},
        {"at the bound, last line without its end", "stationNumber 9\n" + atBound, true},
        {"one over", over + "\nstationNumber 9\n", false},
        {"one over, last line without its end", "stationNumber 9\n" + over, false},
        {"one over with CR LF", over + "\r\nstationNumber 9\r\n", false},
        {"an endless line", std::string(3 * kMaxControlLineLength, 'x') + "\nstationNumber 9\n", false},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The base puts the long line across the file's first 64 KiB read.
        const std::string contents = "NotAKeyword 1\n" + base + c.lines;
        // After "NotAKeyword 1" and the base, the long line is line baseLines + 2, or baseLines +
        // 3 when "stationNumber 9" comes first.
        const std::size_t longLineNumber = baseLines + (c.lines.rfind("stationNumber", 0) == 0 ? 3 : 2);
        // In both outcomes the junk first line gives a warning first. After that comes either the
        // long line's shortened message, or the too-long error and nothing else.
        const std::vector<Message> expected =
            c.ok ? std::vector<Message>{unrecognized("NotAKeyword 1", "NotAKeyword"), shownAtBound}
                 : std::vector<Message>{unrecognized("NotAKeyword 1", "NotAKeyword"),
                                        lineTooLong(longLineNumber, dir.file("TalvaneControlFile.txt"))};
        ControlParameters params;
        RecordingPrompt prompt;
        EXPECT_EQ(ReadControlFile(writeFile(dir, contents), params, prompt), c.ok);
        EXPECT_EQ(messagesOf(prompt), expected);
        // 9 if that line was read before the long line, or if the read went on; otherwise the stop
        // leaves the file's 3.
        EXPECT_EQ(params.stationNumber, c.lines.rfind("stationNumber", 0) == 0 || c.ok ? 9 : 3);

        // Text in memory is read by the same rule.
        ControlParameters fromText;
        RecordingPrompt textPrompt;
        // The in-memory read gives the same result and also exactly two boxes. On failure its
        // message names the bare file name.
        EXPECT_EQ(ReadControlFileText(contents, fromText, textPrompt), c.ok);
        ASSERT_EQ(textPrompt.boxes.size(), 2u);
        if (!c.ok) {
            EXPECT_EQ(messagesOf(textPrompt).back(), lineTooLong(longLineNumber, "TalvaneControlFile.txt"));
        }
    }
}

// A file saved with a UTF-8 byte-order mark: the mark is not part of the first keyword.
TEST(ControlFileDamaged, ByteOrderMarkAtTheStartIsSkipped) {
    // The three bytes of a UTF-8 byte-order mark.
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        const char* name;
        std::string contents;
        std::vector<Message> messages;
    } cases[] = {
        {"before the first keyword", bom + completeNordalFile(), {}},
        {"before a comment", bom + "// station 3\n" + completeNordalFile(), {}},
        {"with CR LF and blanks", bom + "  \r\n" + completeNordalFile(), {}},
        // Only at the very start: elsewhere the bytes are part of the line.
        {"on a later line", completeNordalFile() + bom + "stationNumber 9\n",
         {unrecognized(bom + "stationNumber 9", bom + "stationNumber")}},
        {"a part of a mark", "\xEF\xBB" "stationNumber 9\n" + completeNordalFile(),
         {unrecognized("\xEF\xBB" "stationNumber 9", "\xEF\xBB" "stationNumber")}},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControlParameters params;
        RecordingPrompt prompt;
        EXPECT_TRUE(ReadControlFile(writeFile(dir, c.contents), params, prompt));
        EXPECT_EQ(messagesOf(prompt), c.messages);
        // apparatusType 2 from the complete file is read in every case, even when the mark or a
        // broken mark comes first.
        EXPECT_EQ(params.apparatusType, 2);

        ControlParameters fromText;
        RecordingPrompt textPrompt;
        EXPECT_TRUE(ReadControlFileText(c.contents, fromText, textPrompt));
        EXPECT_EQ(messagesOf(textPrompt), c.messages);
    }
    ControlParameters params;
    RecordingPrompt prompt;
    // Once the mark is skipped nothing is left, so the only box is the missing-keyword error.
    EXPECT_FALSE(ReadControlFileText(bom, params, prompt)) << "a mark alone is an empty file";
    EXPECT_EQ(prompt.boxes.size(), 1u);
}

// Counts boxes without storing them, so a file with half a million messages does not keep half a
// million strings.
class CountingPrompt : public OperatorPrompt {
public:
    int show(const std::string&, const std::string&, PromptIcon, PromptButtons,
             std::optional<std::chrono::milliseconds>) override {
        ++count;
        // Answers OK to every box, so the read is never stopped by a reply.
        return kPromptOk;
    }
    std::size_t count = 0;
};

// Its speed is measured by bench_control_file; here only that every line is read.
TEST(ControlFileDamaged, MillionLineFileIsReadWhole) {
    std::string contents = completeNordalFile();
    // Each appended pair is 17 + 14 = 31 bytes; 500000 pairs make 15.5 MB, which fits the single
    // reservation.
    contents.reserve(contents.size() + 20'000'000);
    // 500000 pairs make a million lines. Each "not a keyword" line raises one warning, giving the
    // count checked below.
    for (int i = 0; i < 500'000; ++i) contents += "AInChan_Aux[3] 7\nnot a keyword\n";
    test::TempDir dir;
    const std::string path = writeFile(dir, contents);

    ControlParameters params;
    CountingPrompt prompt;
    EXPECT_TRUE(ReadControlFile(path, params, prompt));
    EXPECT_EQ(prompt.count, 500'000u);
    // The last of the repeated lines sets element 3, showing that the read reached the end of the
    // file.
    EXPECT_EQ(params.AInChan_Aux[3], 7);
}

// ---- Where the file is looked for --------------------------------------------------------

TEST(ControlFileLocate, DebugFolderAtTheEndMeansTheFolderAbove) {
    // These paths use '/' separators, so the test only runs where that is the separator.
    if (pathSeparator() != '/') GTEST_SKIP() << "the Linux form; the Windows one is a Windows test";
    const struct {
        const char* directory;
        const char* expected;
    } cases[] = {
        {"/home/obs/Talvane/Debug", "../TalvaneControlFile.txt"},
        {"/home/obs/Talvane/Debug/x64", "TalvaneControlFile.txt"},
        {"/home/obs/Talvane/Debugging", "TalvaneControlFile.txt"},
        {"/home/Debug/obs/Debug", "TalvaneControlFile.txt"},  // only the first occurrence counts
        {"/home/obs/debug", "TalvaneControlFile.txt"},
        {"/home/obs/Talvane", "TalvaneControlFile.txt"},
        {"Debug", "TalvaneControlFile.txt"},
        {"/", "TalvaneControlFile.txt"},
    };
    // Only a path ending in a "Debug" component gives "../". "Debugging", lower-case "debug", a
    // later component and a bare "Debug" with no separator before it all give the plain name.
    for (const auto& c : cases) EXPECT_EQ(LocateControlFileIn(c.directory), c.expected) << c.directory;
}

TEST(ControlFileLocate, UsesTheWorkingDirectory) {
    if (pathSeparator() != '/') GTEST_SKIP() << "the Linux form; the Windows one is a Windows test";
    test::TempDir dir;
    const std::string debug = dir.file("Debug");
    std::filesystem::create_directory(debug);
    // The working directory is process-wide, so it is restored below before any assertion can stop
    // the test.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(debug);
    // Taken inside the new Debug folder, which should give the name one folder up.
    const std::string name = LocateControlFile();
    std::filesystem::current_path(dir.path());
    const std::string plain = LocateControlFile();
    std::filesystem::current_path(previous);
    EXPECT_EQ(name, "../TalvaneControlFile.txt");
    EXPECT_EQ(plain, "TalvaneControlFile.txt");
}

TEST(ControlFileMessages, StartUpFailureTexts) {
    // The box text puts "Exiting" on its own line; the log line keeps everything on one line with
    // " ... ".
    EXPECT_EQ(controlFileFailureText("TalvaneControlFile.txt"),
              "Unable to read, or errors in, control file TalvaneControlFile.txt\nExiting");
    EXPECT_EQ(controlFileFailureLogLine("TalvaneControlFile.txt"),
              "Unable to read, or errors in, control file TalvaneControlFile.txt ... Exiting");
}

}  // namespace
}  // namespace talvane
