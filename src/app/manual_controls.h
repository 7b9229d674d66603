#pragma once
// The main window's manual controls, independent of any widget toolkit: the values the
// operator edits, their exchange with the window, and the button handlers that drive the
// hardware by hand. The hardware operations come in as hooks so that the window (or a test)
// decides what they reach.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "pointing/pointing_head.h"

namespace talvane {

struct ControlParameters;
struct DataAcquisition;
class ColourWheel;
class OperatorPrompt;
class PointingHead;
class StationLog;
class WindowThread;
class WindowView;

// Control ids of the manual controls.
namespace ctl {
constexpr int kPulseWidthMs = 1001;
constexpr int kSendPulse = 1002;
constexpr int kBitNumber = 1004;
constexpr int kPulsePositive = 1006;
constexpr int kPulseNegative = 1007;
constexpr int kLevelLo = 1008;
constexpr int kLevelHi = 1009;
constexpr int kCounterChannel = 1010;
constexpr int kTrainWidthUs = 1012;
constexpr int kTrainFrequency = 1013;
constexpr int kTrainPositive = 1015;
constexpr int kTrainNegative = 1016;
constexpr int kTrainPulseCount = 1017;
constexpr int kStartPulseTrain = 1018;
constexpr int kAnalogChannel = 1019;
constexpr int kSampleVoltage = 1021;
constexpr int kRangeLow = 1022;
constexpr int kRangeHigh = 1023;
constexpr int kMeasuredVoltage = 1024;
constexpr int kCutoffFrequency = 1025;
constexpr int kCopyLog = 1026;
constexpr int kFilterValue = 1027;
constexpr int kSerialSpeed = 1028;
constexpr int kInterCharTimeout = 1029;
constexpr int kPerCharTimeout = 1030;
constexpr int kAddlTimeout = 1031;
constexpr int kInitSkyScan = 1032;
constexpr int kSingleEnded = 1037;
constexpr int kDifferential = 1038;
constexpr int kPseudoDifferential = 1039;
constexpr int kDesiredAz = 1040;
constexpr int kDesiredZe = 1041;
constexpr int kMovePointingHead = 1042;
constexpr int kAzCoarse = 1043;
constexpr int kZeCoarse = 1044;
constexpr int kAzMedium = 1045;
constexpr int kZeMedium = 1046;
constexpr int kAzFine = 1047;
constexpr int kZeFine = 1048;
constexpr int kReferenceAz = 1050;
constexpr int kReferenceZe = 1051;
constexpr int kCopyReference = 1052;
constexpr int kHomeSkyScan = 1053;
constexpr int kTestLog = 1054;
constexpr int kReadDigitalInputs = 1081;
constexpr int kDigitalInput0 = 1100;  // 1100 + bit, bits 0-14
constexpr int kFilter = 1115;
constexpr int kWheelRequested = 1126;
constexpr int kWheelCurrent = 1127;
constexpr int kWheelRemaining = 1128;
}  // namespace ctl

// The values exchanged with the controls, with their initial values.
struct ManualValues {
    std::int32_t bitNumber = 0;
    std::int32_t pulseWidthMs = 0;
    int levelChoice = 0;     // 0 Lo, 1 Hi
    int pulsePolarity = 0;   // 0 positive-going, 1 negative-going
    std::int32_t counterChannel = 0;
    double trainFrequency = 0.0;
    std::int32_t trainWidthUs = 0;
    std::int32_t trainPulseCount = 0;
    int trainPolarity = 0;
    std::int32_t analogChannel = 0;
    int inputConfiguration = 0;  // 0 single-ended, 1 differential, 2 pseudo-differential
    double rangeLow = 0.0;
    double rangeHigh = 0.0;
    double cutoffFrequency = 0.0;
    double measuredVoltage = 0.0;
    std::int32_t filterValue = 0;
    int serialSpeedChoice = 5;  // "9600"
    std::int32_t interCharTimeout = 104;
    std::int32_t perCharTimeout = 20;
    std::int32_t addlTimeout = 10;
};

// The items of the hidden serial-speed drop-down; the last one repeats "19200" on purpose,
// as the window always had it.
inline constexpr std::array<const char*, 9> kSerialSpeedItems = {"300",  "600",   "1200",  "2400", "4800",
                                                                 "9600", "19200", "38400", "19200"};

inline constexpr const char* kIntegerPrompt = "Please enter an integer.";
inline constexpr const char* kNumberPrompt = "Please enter a number.";
inline constexpr const char* kPromptCaption = "Talvane";
inline constexpr const char* kLogHeading = "-------- TALVANE LOG --------";

// The operations the handlers call. An empty hook counts as a failed call (result 1, or
// nothing done for the ones without a result).
struct ManualOps {
    std::function<int(int line, int pulseType, int width)> sendPulse;
    std::function<int(int channel, int pulseType, double frequency, int widthUs, int count, bool notifyWindow)>
        sendPulseTrain;
    std::function<int(int channel, int configuration, double minimum, double maximum, double cutoff, double& volts)>
        getVoltage;
    std::function<int(int line)> getDigitalInput;
    std::function<int(std::span<const int> lines, int value)> levelOut;
    std::function<int(int wheel, int position, int& remaining)> wheelSetPosition;
    std::function<int(int wheel, int& position, int& remaining)> wheelPositionGet;
    // The hidden serial controls' values go with it.
    std::function<int(const SkyScanSerialChoice& serial)> initSkyScan;
    std::function<int(bool responseWanted)> homeSkyScan;
    std::function<void(double azimuth, double zenith)> moveManual;
    // Told of the value the Filter button has set the changer's lines to (not of a failed set).
    std::function<void(int value)> filterLinesSet;
};

// Hooks onto the real objects. The getters are asked at each call because the board and
// the wheel exist only once the control file has been read; null gives result 1.
ManualOps BindManualOps(std::function<DataAcquisition*()> daq, std::function<ColourWheel*()> wheel,
                        PointingHead& pointing);

// What the handlers take from the control file: the head type (the SkyScan buttons act only
// for PHType 1), the steps of the pointing spins and the three-position filter's two lines.
struct ManualSettings {
    std::int32_t headType = 0;
    double azCoarse = 0.0, azMedium = 0.0, azFine = 0.0;
    double zeCoarse = 0.0, zeMedium = 0.0, zeFine = 0.0;
    std::int32_t filterChoice0 = 0;  // DOut_FiltChoice0
    std::int32_t filterChoice1 = 0;  // DOut_FiltChoice1

    static ManualSettings from(const ControlParameters& params);
};

class ManualControls {
public:
    ManualControls(WindowView& view, OperatorPrompt& prompt, StationLog& log, WindowThread& window,
                   const ManualSettings& settings, ManualOps ops);
    void setSettings(const ManualSettings& settings) { settings_ = settings; }

    // Controls -> values, in the window's fixed order. False when a field was not a number;
    // it was prompted for, and it and every later value keep their contents.
    bool takeValues();
    // Values -> controls.
    void showValues();

    void OnSendPulse();                 // 1002
    void OnLevel(int level);            // 1008 (0) / 1009 (1)
    void OnStartPulseTrain();           // 1018
    void OnSampleVoltage();             // 1021
    void OnReadDigitalInputs();         // 1081
    void OnFilter();                    // 1115
    void OnCopyLog();                   // 1026
    void OnTestLog();                   // 1054
    // Step request of spin 1043-1048; `delta` is the spin's change (negative adds the step).
    void OnStep(int spinId, int delta);
    void OnMovePointingHead();          // 1042
    void OnCopyReference();             // 1052
    void OnInitSkyScan();               // 1032
    void OnHomeSkyScan();               // 1053
    void OnColourWheelRequest();        // text change of 1126; blocks up to about 10 s

    const ManualValues& values() const { return values_; }
    ManualValues& values() { return values_; }
    int testLogCounter() const { return testLogCounter_; }
    bool colourWheelGuard() const { return wheelGuard_; }

private:
    void showWheel(int error, int requested, int current, int remaining);

    WindowView& view_;
    OperatorPrompt& prompt_;
    StationLog& log_;
    WindowThread& window_;
    ManualSettings settings_;
    ManualOps ops_;
    ManualValues values_;
    std::int32_t testLogCounter_ = 0;
    bool wheelGuard_ = false;
};

}  // namespace talvane
