/*
 * Hands the dispatcher two closures over the board, one reading every digital input as one word
 * and one sending pulses; both hold `daq` by reference, so it must outlive the dispatcher.
 */
#include "commands/digital_io_requests.h"

#include "commands/dispatcher.h"
#include "daq/data_acquisition.h"

namespace talvane {

void AttachDigitalIo(CommandDispatcher& dispatcher, DataAcquisition& daq) {
    dispatcher.setDigitalIo([&daq] { return static_cast<std::int32_t>(daq.digital.GetDigitalInput(-1)); },
                            [&daq](int line, int pulseType, int width) {
                                return daq.pulses.SendPulse(line, pulseType, width);
                            });
}

}  // namespace talvane
