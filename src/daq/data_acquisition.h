#pragma once
// The board and the operations on it, built together in the order they depend on each other.
// One process-wide object, created before the start-up sequence and kept until exit.

#include "daq/analog_input.h"
#include "daq/daq_board.h"
#include "daq/digital_io.h"
#include "daq/digital_pulses.h"
#include "daq/pulse_trains.h"

namespace talvane {

class PreciseTimerService;
class StationLog;
class WindowThread;

struct DataAcquisition {
    DataAcquisition(DaqLibrary& library, StationLog& log, WindowThread& window, PreciseTimerService& preciseTimer)
        : board(library, log), digital(board), pulses(board, digital, window, preciseTimer),
          trains(board, digital, pulses, window), analog(board) {}
    DataAcquisition(const DataAcquisition&) = delete;
    DataAcquisition& operator=(const DataAcquisition&) = delete;

    DaqBoard board;
    DigitalIo digital;
    DigitalPulses pulses;
    PulseTrains trains;
    AnalogInput analog;
};

}  // namespace talvane
