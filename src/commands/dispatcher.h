#pragma once
// The main window's WM_USER handler: takes every message out of Talvane's queue, writes its
// "Received message" line, carries out the operation (itself, or through the action another
// module has plugged in) and queues the reply where the operation has one.
//
// Reply rule: a reply is the received record itself, `from` 2 and `to` the requester (or
// Dirvo for the "already there" answers of the mechanisms), queued without a new serial, so
// op, serial, flags, paramCount and parameters stay as received unless changed on purpose.
//
// Actions plugged in with setOperation() (none by default: the op is then only logged):
//   Position 1      show the ephemeris answer; no reply
//   Filter 36       called for mechanism kind 1 only; replies itself (now or on arrival)
//   PointingHead 37 sets the reply serial and starts the move; the move replies
//   Scene 38, Extender 41   replies itself
//   Shutter 39, Relay 40    no reply
//   State 53        fills the state payload (paramCount, P+0..) of the record; the dispatcher
//                   then replies to the sender and logs it
// DigitalIn 54 and DigitalOut 55 need setDigitalIo(); SetupFPI 46 needs setHomeSkyScan().

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "messaging/message.h"
#include "platform/clock.h"

namespace talvane {

class CMessageArea;
class StationLog;

// The few control-file values the dispatcher answers with (mapped from ControlParameters).
struct DispatcherSettings {
    static constexpr std::size_t kMaxNamedDevices = 4;

    int phType = 0;
    double stationLatitude = 0.0;
    double stationLongitude = 0.0;
    double stationHeight = 0.0;
    int filterType = 0;
    int filtSlots = 0;
    int maxWaitFilt = 0;
    std::vector<std::string> shutterNames;  // at most 4 are reported, 7 characters each
    std::vector<std::string> relayNames;
};

// Queues `record` as a reply: from 2, to `to`, everything else as it stands, no new serial.
// Returns Enqueue's result (callers of the reply rule do not examine it).
int SendReply(CMessageArea& area, CMessage& record, std::int32_t to);

// Fills `record` with the Identify payload and paramCount (9 + shutters + relays); the bytes
// the payload does not define stay as they were.
void FillIdentifyPayload(CMessage& record, const DispatcherSettings& settings, std::int32_t processId,
                         std::int32_t versionNumber, std::int32_t buildStamp);

class CommandDispatcher {
public:
    using Operation = std::function<void(CMessage& request)>;
    // GetDigitalInput(-1): every digital input as one word.
    using ReadInputs = std::function<std::int32_t()>;
    // SendPulse(line, pulse type, width): pulse type 2 sets the level given in `width`.
    using SendPulse = std::function<int(int line, int pulseType, int width)>;
    using HomeSkyScan = std::function<int(int mode)>;

    // `clock` names new log files (the station log's clock).
    CommandDispatcher(CMessageArea& area, StationLog& log, const Clock& clock, DispatcherSettings settings = {});

    void setSettings(DispatcherSettings settings) { settings_ = std::move(settings); }
    const DispatcherSettings& settings() const { return settings_; }
    // Plugs in (or, with an empty function, removes) the action of Position, Filter,
    // PointingHead, Scene, Shutter, Relay, Extender or State; false for any other op.
    bool setOperation(MessageOp op, Operation action);
    void setDigitalIo(ReadInputs readInputs, SendPulse sendPulse);
    void setHomeSkyScan(HomeSkyScan home);

    // The WM_USER handler: drains Talvane's queue. wParam and lParam are not used; returns 0.
    int onWmUser();
    // Carries out one received message (after its "Received message" line).
    void dispatch(CMessage& record);

private:
    bool runAction(std::int32_t op, CMessage& record);
    void identify(CMessage& record);
    void filter(CMessage& record);
    void setupFpi(const CMessage& record);
    void state(CMessage& record);
    void digitalIn(CMessage& record);
    void digitalOut(CMessage& record);
    void logClose();
    void logOpen();
    void logDirectoryChange(const CMessage& record);
    void logQueued(const CMessage& reply);

    CMessageArea& area_;
    StationLog& log_;
    const Clock& clock_;
    DispatcherSettings settings_;
    std::map<std::int32_t, Operation> actions_;  // plugged-in actions by op
    ReadInputs readInputs_;
    SendPulse sendPulse_;
    HomeSkyScan homeSkyScan_;
};

}  // namespace talvane
