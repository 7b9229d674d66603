// talvane-peer's operations by name: a send by name puts the same bytes in the area as the
// raw offsets do, and replies are decoded by the operation they answer.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "messaging/message_area.h"
#include "platform/shared_memory.h"

namespace talvane {
namespace {

// SetUp skips every test of the fixture when this binary is missing, so a build without the peer
// reports skips, not failures.
const std::string kPeer = std::string(TALVANE_BIN_DIR) + "/src/talvane-peer";

// status stays -1 when popen fails; it becomes 128 when the peer did not exit normally, for
// example when a signal ended it.
struct PeerRun {
    int status = -1;
    std::string out;
};

// One peer playing Talvane on an area of its own: `steps` are -e steps, quoted for the shell.
PeerRun peer(const std::vector<std::string>& steps, const std::string& as = "talvane") {
    // --create and --cleanup make each run set up and remove an area of its own; --as picks the
    // process the peer plays.
    std::string command = kPeer + " --create --cleanup --as " + as;
    // The single quotes keep a step with spaces as one -e argument: "send talvane Scene
    // target=sky" reaches the peer whole.
    for (const std::string& step : steps) command += " -e '" + step + "'";
    // Merging stderr into the pipe lets the tests find refusal texts such as "it takes: az, ze" in
    // out.
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    PeerRun run;
    if (p == nullptr) return run;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) run.out += buf;
    const int status = ::pclose(p);
    // pclose gives a wait status, not an exit code, so the macros take it apart.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return run;
}

// The "payload ..." line of a message sent to this peer itself (as Sifra: the area refuses a
// message from a process to itself) and taken back.
std::string payloadOf(const std::string& send) {
    // The area refuses a message from a process to itself, so the send is marked as from Sifra;
    // "wait serial=last" takes it back and "dump" prints its bytes.
    const PeerRun run = peer({send + " from=sifra", "wait serial=last", "dump"});
    EXPECT_EQ(run.status, 0) << send << "\n" << run.out;
    const std::size_t at = run.out.find("payload ");
    // The text from "payload " to the end is returned, or the whole output when there is none, so
    // a failed comparison shows what the peer printed.
    return at == std::string::npos ? run.out : run.out.substr(at);
}

class PeerByName : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kPeer)) GTEST_SKIP() << "talvane-peer not built";
    }
    // Removing the area by its name keeps one left behind by a failed run from reaching the next
    // test.
    void TearDown() override { NamedSharedMemory::unlink(CMessageArea::kAreaName); }
};

TEST_F(PeerByName, GivesTheSameBytesAsTheRawForm) {
    const struct {
        const char* byName;
        const char* raw;
    } cases[] = {
        {"send talvane PointingHead az=90 ze=30", "send talvane PointingHead f64@0=90 f64@8=30 count=2"},
        {"send talvane Scene target=laser", "send talvane Scene i32@0=0 count=1"},
        {"send talvane Scene target=sky", "send talvane Scene i32@0=1 count=1"},
        // The filter mechanism is the default kind.
        {"send talvane Filter value=2", "send talvane Filter i32@0=1 i32@4=2 count=2"},
        {"send talvane Filter value=3 kind=wheel", "send talvane Filter i32@0=2 i32@4=3 count=2"},
        {"send talvane Extender position=out", "send talvane Extender i32@0=1 count=1"},
        {"send talvane Shutter index=-1 state=close", "send talvane Shutter i32@0=-1 i32@4=1 count=2"},
        // An explicit count wins over the number of parameters.
        {"send talvane Relay state=open index=2 count=5", "send talvane Relay i32@0=2 i32@4=0 count=5"},
        {"send talvane DigitalOut bit=3 polarity=1 width=20 flag2=1",
         "send talvane DigitalOut i32@0=3 i32@4=1 i32@8=20 count=3 flag2=1"},
        {"send talvane SetupFPI home=1", "send talvane SetupFPI i32@0=1 count=1"},
    };
    // Each form goes through a run of its own, so the two payloads are compared as two independent
    // encodings; Filter value=2 must match i32@0=1 i32@4=2 count=2.
    for (const auto& c : cases) EXPECT_EQ(payloadOf(c.byName), payloadOf(c.raw)) << c.byName;
}

TEST_F(PeerByName, RefusesWhatTheOperationDoesNotTake) {
    for (const char* step : {"send talvane Scene target=moon", "send talvane PointingHead alt=3",
                             "send talvane PointingHead az=north", "send talvane Identify version=1"}) {
        const PeerRun run = peer({step});
        // Exit status 2 is what each refused step must give.
        EXPECT_EQ(run.status, 2) << step << "\n" << run.out;
    }
    EXPECT_NE(peer({"send talvane PointingHead alt=3"}).out.find("it takes: az, ze"), std::string::npos);
}

TEST_F(PeerByName, ARequestToTalvaneShowsItsParametersByName) {
    const PeerRun run = peer({"send talvane PointingHead az=90 ze=30.5 from=sifra", "wait serial=last"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("received from=Sifra(4) to=Talvane(2) op=37"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  PointingHead: az=90 ze=30.5\n"), std::string::npos) << run.out;
}

// Completion replies carry op 2 and only the serial ties them to their request.
TEST_F(PeerByName, ACompletionIsDecodedByTheOperationItAnswers) {
    // The peer plays dirvo: it sends the request, then sends as Talvane an op 2 reply carrying the
    // same serial, and waits for that reply.
    const PeerRun run = peer(
        {"send talvane PointingHead az=150 ze=30",
         "send dirvo 2 from=talvane serial=last count=4 f64@0=7 f64@8=3 f64@16=149.9 f64@24=30.1",
         "wait op=2 serial=last", "send talvane Scene target=sky",
         "send dirvo 2 from=talvane serial=last error=1", "wait op=2 serial=last"},
        "dirvo");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("  completion of PointingHead: error=0 (the move ended) azIterations=7 zeIterations=3 "
                           "azimuth=149.9 zenith=30.1\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  completion of Scene: error=1 (not arrived within the time limit)\n"), std::string::npos)
        << run.out;
}

TEST_F(PeerByName, AStateReplyShowsEachNamedField) {
    // i32@4 alone must decode to both digitalIn=0x000081 and skyscan=1, and f32@68 to the aux
    // value 2.5.
    const PeerRun run = peer({"send talvane State",
                          "send dirvo State from=talvane serial=last count=12 i32@0=163 i32@4=0x40000081 "
                          "f64@8=0.5 f64@16=12.5 f64@24=40 f32@32=21.5 f32@36=1013 f64@40=62.25 f64@48=-7.5 "
                          "f64@56=100 i32@64=4 f32@68=2.5",
                          "wait op=talvane.State serial=last"},
                         "dirvo");
    ASSERT_EQ(run.status, 0) << run.out;
    for (const char* field : {"version=163", "digitalIn=0x000081", "skyscan=1", "dopplerShiftFSR=0.5", "azimuth=12.5",
                              "zenith=40", "temperature=21.5", "pressure=1013", "latitude=62.25", "longitude=-7.5",
                              "height=100", "station=4", "aux: 2.5\n"})
        EXPECT_NE(run.out.find(field), std::string::npos) << field << "\n" << run.out;
}

}  // namespace
}  // namespace talvane
