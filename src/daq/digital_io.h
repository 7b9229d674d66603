#pragma once
// Digital input and output lines of the board. Input line n is bit n mod 8 of input port
// (first input port + n / 8), output lines likewise; an output port is written as a whole
// byte computed from its cached state, never read back.

#include <cstdint>
#include <functional>
#include <span>
#include <utility>

namespace talvane {

class DaqBoard;

// Pulse types of one output line.
constexpr int kPulsePositive = 0;  // rests at 0, the pulse is 1
constexpr int kPulseNegative = 1;  // rests at 1, the pulse is 0
constexpr int kPulseLevel = 2;     // set the line to a given level

class DigitalIo {
public:
    // Results of the output operations.
    static constexpr int kOk = 0;
    static constexpr int kWriteFailed = 1;  // also: a line the board does not have
    static constexpr int kWrongState = 2;   // the line is not where the pulse step needs it
    // GetDigitalInput of one line whose read failed, or of a line the board does not have:
    // neither level, so no caller takes it for one.
    static constexpr int kNoReading = -1;

    explicit DigitalIo(DaqBoard& board);

    // Line -1: every input port as one number, the first input port in bits 0-7 and the next
    // in bits 8-15 (a port whose read fails adds 0). Otherwise 1 or 0 for that line.
    int GetDigitalInput(int line);
    // Sets the listed output lines of one port at once; bit i of value is the level of
    // lines[i]. 0 on success, 1 when the write failed or a line is not an output line.
    int LevelOut(std::span<const int> lines, int value);
    // Pulse type 2: sets the line to level startStop (any non-zero level is 1). Types 0 and 1:
    // starts (startStop 1) or ends (0) a pulse by inverting the line; 2 when the line is not
    // in the state that step needs.
    int LevelOutBit(int line, int pulseType, int startStop);

    // Told of every read of all inputs (line -1) in which every port was read: the bits and
    // how many lines they cover. A read with a failed port is not passed on: its zeros are
    // no levels. Called on the reader's thread.
    void setInputsRead(std::function<void(int bits, int lines)> inputsRead) { inputsRead_ = std::move(inputsRead); }

private:
    int readAllInputs();
    bool isOutputLine(int line) const;

    DaqBoard& board_;
    std::function<void(int bits, int lines)> inputsRead_;
};

}  // namespace talvane
