#pragma once
// DigitalIn and DigitalOut: the dispatcher's two requests that go straight to the board.

namespace talvane {

class CommandDispatcher;
struct DataAcquisition;

// Gives the dispatcher its DigitalIn (GetDigitalInput(-1)) and DigitalOut (SendPulse) actions.
void AttachDigitalIo(CommandDispatcher& dispatcher, DataAcquisition& daq);

}  // namespace talvane
