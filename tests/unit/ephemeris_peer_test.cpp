// talvane-peer in the coordinator's role answers Position requests for the time asked, with
// a position a person would believe; a second peer plays Talvane's side of the exchange.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace talvane {
namespace {

using test::Finished;
using test::kPeer;
using test::Process;

struct Answer {
    int error = -1;
    int time = 0;
    double azimuth = -1.0;
    double zenith = -1.0;
};

// The answers the Talvane side printed ("received ... error=N ..." then "  position: ...").
std::vector<Answer> answersIn(const std::string& out) {
    std::vector<Answer> answers;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("received ", 0) == 0) {
            Answer a;
            const std::size_t at = line.find(" error=");
            if (at != std::string::npos) std::sscanf(line.c_str() + at, " error=%d", &a.error);
            answers.push_back(a);
        } else if (!answers.empty() && line.rfind("  position: ", 0) == 0) {
            std::sscanf(line.c_str(), "  position: time=%d azimuth=%lf zenith=%lf", &answers.back().time,
                        &answers.back().azimuth, &answers.back().zenith);
        }
    }
    return answers;
}

TEST(EphemerisPeer, AnswersForTheRequestedTimeWithAPlausiblePosition) {
    test::TempDir station;
    ASSERT_EQ(Process(station.path(), {kPeer, "--create", "-e", "status"}).wait().status, 0);
    Process dirvo(station.path(), {kPeer, "--as", "dirvo", "--site", "0,0", "-e", "serve-position 8000 count=3"});

    // Equinox 2021: the Sun stands near the zenith over 0,0 at noon UTC, and below the
    // horizon at midnight. Body 3 is none of the coordinator's.
    const int noon = 1616241600;
    const int midnight = 1616198400;
    std::vector<std::string> args{kPeer, "--as", "talvane"};
    for (const auto& [bodyCode, time] : {std::pair{11, noon}, std::pair{11, midnight}, std::pair{3, noon}}) {
        args.push_back("-e");
        args.push_back("send dirvo Position i32@0=" + std::to_string(bodyCode) + " i32@4=" + std::to_string(time) +
                       " i32@8=0 count=3 flag2=1");
        args.push_back("-e");
        args.push_back("wait 5000 op=Position from=dirvo serial=last");
    }
    const Finished talvane = Process(station.path(), args).wait();
    const Finished served = dirvo.wait();
    Process(station.path(), {kPeer, "--cleanup", "-e", "status"}).wait();
    ASSERT_EQ(talvane.status, 0) << talvane.out << talvane.err;
    EXPECT_EQ(served.status, 0) << served.out << served.err;

    const std::vector<Answer> a = answersIn(talvane.out);
    ASSERT_EQ(a.size(), 3u) << talvane.out;
    EXPECT_EQ(a[0].error, 0);
    EXPECT_EQ(a[0].time, noon);
    EXPECT_LT(a[0].zenith, 3.0);
    EXPECT_GT(a[0].azimuth, 45.0);  // east of the meridian, a few minutes before it transits
    EXPECT_LT(a[0].azimuth, 135.0);
    EXPECT_EQ(a[1].error, 0);
    EXPECT_EQ(a[1].time, midnight);
    EXPECT_GT(a[1].zenith, 177.0);
    EXPECT_EQ(a[2].error, 1);
    EXPECT_EQ(a[2].time, noon);
}

}  // namespace
}  // namespace talvane
