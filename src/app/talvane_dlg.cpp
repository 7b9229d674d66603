#include "app/talvane_dlg.h"

#include <cinttypes>

#include "app/startup.h"
#include "app/version.h"
#include "app/window_view.h"
#include "log/station_log.h"
#include "platform/hires_counter.h"
#include "platform/window_thread.h"

namespace talvane {

namespace {

constexpr const char* kLogEndName = "TALVANE";
constexpr int kDefaultLogWriteFreqMs = 300000;

struct ReferenceBody {
    const char* name;
    int number;
};
// There is no body 3: the numbering is the coordinator's.
constexpr ReferenceBody kReferenceBodies[] = {
    {"Mercury", 1}, {"Venus", 2},    {"Mars", 4}, {"Jupiter", 5}, {"Saturn", 6},
    {"Uranus", 7},  {"Neptune", 8}, {"Pluto", 9}, {"Moon", 10},   {"Sun", 11},
};

}  // namespace

CTalvaneDlg::CTalvaneDlg(DlgServices services) : services_(services) {}

void CTalvaneDlg::fillReferenceList() {
    services_.view.clearReferenceList();
    referenceBody_ = 0;
    for (const auto& body : kReferenceBodies) services_.view.addReferenceBody(body.name, body.number);
}

bool CTalvaneDlg::OnInitDialog() {
    StationLog& log = services_.log;
    WindowView& view = services_.view;

    view.setCaption(std::string(ProgramName()) + " " + VersionText());
    fillReferenceList();

    log.attachList();
    logStartTime_ = LocalTime{};
    log.startFile(logStartTime_);

    log.LogLine("Starting %s %s", ProgramName(), VersionText().c_str());
    log.LogLine("Startup delay was %d sec", services_.startupDelay);
    log.LogLine("%s", ProcessTimeReport(logStartTime_).c_str());

    if (const auto frequency = hiresCounterFrequency()) {
        hiresAvailable_ = true;
        hiresFrequency_ = *frequency;
        log.LogLine("High-resolution performance counter is available; frequency is %" PRId64 ".%06" PRId64 " MHz",
                    hiresFrequency_ / 1000000, hiresFrequency_ % 1000000);
    } else {
        hiresAvailable_ = false;
        log.LogLine("High-resolution performance counter is not available");
    }

    if (*kAboutMenuText) view.addSystemMenuItem(kAboutCommand, kAboutMenuText);
    view.setIcon(kMainIcon);

    if (logWriteFreq_ < 1000) logWriteFreq_ = kDefaultLogWriteFreqMs;
    log.LogLine("Talvane log will be written every %d msec", logWriteFreq_);
    services_.window.setTimer(kLogWriteTimerId, static_cast<std::uint32_t>(logWriteFreq_),
                              [&log](std::uint32_t) { log.AutoWriteLog(); });
    return true;
}

void CTalvaneDlg::OnOK() {
    services_.log.EndLog(kLogEndName);
    services_.window.quit(kDialogOk);
}

void CTalvaneDlg::OnCancel() { services_.window.quit(kDialogCancel); }

}  // namespace talvane
