#pragma once
// The main window's logic, independent of any widget toolkit: the start-up sequence that
// runs while the window initialises, OK and Cancel, over the Station the window owns.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/station.h"
#include "platform/clock.h"

namespace talvane {

class CMessageArea;
class OperatorPrompt;
class PreciseTimerService;
class StationLog;
class WindowThread;
class WindowView;

// Results with which the window's loop ends.
constexpr int kDialogOk = 1;
constexpr int kDialogCancel = 2;
constexpr int kDialogFatal = -1;  // a start-up error ended the program

constexpr std::uint32_t kLogWriteTimerId = 1;
// Above every id the board's and the mechanisms' timers make.
constexpr std::uint32_t kServiceWatchdogTimerId = 0x01000000;

// The process-wide objects that outlive the window (the station's), and what the window is
// given by the front end that shows it.
struct DlgServices : StationServices {
    int startupDelay = 0;
};

class CTalvaneDlg {
public:
    explicit CTalvaneDlg(DlgServices services);
    ~CTalvaneDlg();
    CTalvaneDlg(const CTalvaneDlg&) = delete;
    CTalvaneDlg& operator=(const CTalvaneDlg&) = delete;

    // Runs the start-up sequence; a fatal error quits the window's loop with kDialogFatal.
    bool OnInitDialog();
    // OK button and Enter: the log is ended, then the window closes.
    void OnOK();
    // Cancel, Escape and the close box: the pending lines are written to the log file and
    // the window closes; the log is not ended.
    void OnCancel();
    // The window's handler of posted and sent messages.
    void OnMessage(unsigned msg, std::intptr_t wParam, std::intptr_t lParam);
    // Selection change of the reference list: the body's number, 0 when nothing is selected.
    void OnReferenceSelected(int body);

    int startupDelay() const { return services_.startupDelay; }
    const LocalTime& logStartTime() const { return logStartTime_; }
    bool hiresAvailable() const { return hiresAvailable_; }
    std::int64_t hiresFrequency() const { return hiresFrequency_; }
    int referenceBody() const { return referenceBody_; }
    int logWriteFreq() const { return logWriteFreq_; }
    // The station's parts: the dispatcher, the devices, the manual controls, the status.
    Station& station() { return station_; }
    const Station& station() const { return station_; }

private:
    void fillReferenceList();
    bool readControlFile();
    void fatalStartUpError(const std::string& shown, const std::string& logged);
    bool checkChannels();
    void notifyServiceManager();

    DlgServices services_;
    LocalTime logStartTime_{};
    bool hiresAvailable_ = false;
    std::int64_t hiresFrequency_ = 0;
    int referenceBody_ = 0;
    int logWriteFreq_ = 0;  // ms between periodic log writes
    Station station_;
};

}  // namespace talvane
