#pragma once
// One inter-process message as the suite exchanges it: a 200-byte little-endian image whose
// layout every process shares byte for byte, the process and operation numbers, their display
// names, and the build stamp that identifies this build in the Identify reply.
//
// Image layout (byte offsets):
//   0 local tag (each process writes its own; never interpreted)   4 unused
//   8 to   12 from   16 serial   20 op   24 flag1   25 flag2   26 padding
//  28 error   32 extra   36 paramCount   40..199 params (P+0 .. P+159)

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvane {

// The queue numbers of the message area, and the values of `to` and `from`.
enum class ProcessId : std::int32_t {
    Dirvo = 0,
    Imvex = 1,
    Talvane = 2,
    Parlo = 3,
    Sifra = 4,
    All = 5,   // a name only: it has no queue
    None = 6,  // any sender (Dequeue's filter), and the sender of an empty Dequeue result
};

constexpr std::int32_t toInt(ProcessId p) { return static_cast<std::int32_t>(p); }

// Operation numbers. They fall into one range per performing process, each beginning with a
// NoOp, and several names repeat across ranges. Talvane's own operations (34 to 58) carry
// bare identifiers; every other one is prefixed with the process that performs it.
enum class MessageOp : std::int32_t {
    DirvoNoOp = 0,
    DirvoPosition = 1,  // Talvane's ephemeris request, and Dirvo's answer to it
    ImvexNoOp = 2,      // also the default op and the op of completion replies built afresh
    ImvexIdentify = 3,
    ImvexInit = 4,
    ImvexAcqStart = 5,
    ImvexShutDown = 6,
    ImvexAcqAbort = 7,
    ImvexAcqSaveToFile = 8,
    ImvexAcqCopyData = 9,
    ImvexGetAcqTimings = 10,
    ImvexGetDetSize = 11,
    ImvexGetFilterMode = 12,
    ImvexGetKExpTime = 13,
    ImvexGetKShiftSpeeds = 14,
    ImvexGetVersHW = 15,
    ImvexGetVersSW = 16,
    ImvexGetSpeedsH = 17,
    ImvexGetSpeedsV = 18,
    ImvexGetStatus = 19,
    ImvexFilter = 20,
    ImvexCoolerOn = 21,
    ImvexCoolerOff = 22,
    ImvexSetCoolerMode = 23,
    ImvexSetFanMode = 24,
    ImvexGetTemp = 25,
    ImvexSetTemp = 26,
    ImvexGetTempRange = 27,
    ImvexGetAuxPort = 28,
    ImvexSetAuxPort = 29,
    ImvexLogClose = 30,
    ImvexLogOpen = 31,
    ImvexTest = 32,
    ImvexLogDirectoryChange = 33,
    NoOp = 34,
    Identify = 35,
    Filter = 36,
    PointingHead = 37,
    Scene = 38,
    Shutter = 39,
    Relay = 40,
    Extender = 41,
    SetupCooler = 42,
    SetupLaser = 43,
    SetupPHDome = 44,
    SetupCamera = 45,
    SetupFPI = 46,
    SetupOther = 47,
    ShutdownCooler = 48,
    ShutdownLaser = 49,
    ShutdownPHDome = 50,
    ShutdownCamera = 51,
    ShutdownOther = 52,
    State = 53,
    DigitalIn = 54,
    DigitalOut = 55,
    LogClose = 56,
    LogOpen = 57,
    LogDirectoryChange = 58,
    SifraNoOp = 59,
    SifraIdentify = 60,
    SifraDisplay = 61,
    SifraMaxMin = 62,
    SifraSifra = 63,
    SifraLogClose = 64,
    SifraLogOpen = 65,
    SifraLogDirChg = 66,
    ParloNoOp = 67,
    ParloIdentify = 68,
    ParloInit = 69,
    ParloSendFile = 70,
    ParloFetchFile = 71,
    ParloCompressFile = 72,
    ParloUncompressFile = 73,
    ParloMoveFile = 74,
    ParloCopyFile = 75,
    ParloDeleteFile = 76,
    ParloLogOpen = 77,
    ParloLogClose = 78,
    ParloLogDirChg = 79,
    ParloEmailSetServer = 80,
    ParloEmailSend = 81,
};

constexpr std::int32_t toInt(MessageOp op) { return static_cast<std::int32_t>(op); }
constexpr std::int32_t kFirstMessageOp = 0;
constexpr std::int32_t kLastMessageOp = 81;
// Completion replies built afresh carry op 2 and are matched to their request by serial.
constexpr MessageOp kCompletionReplyOp = MessageOp::ImvexNoOp;

// "Dirvo" ... "None" for 0 to 6; "Unknown process %d" for any other value.
std::string ProcessName(std::int32_t process);
// The display name of an operation number; "?" outside 0 to 81.
const char* OpName(std::int32_t op);

// Seconds since 2000 on a calendar of twelve 31-day months, one hour less inside the US
// daylight-saving interval, from the build time of the messaging module.
std::int32_t BuildStamp();
// The same from a build time text "Www Mmm d hh:mm:ss yyyy" (the weekday is not read).
std::int32_t BuildStampFrom(const char* buildTime);
// The messaging module's build time in that form.
std::string BuildTimeText();

class CMessage {
public:
    static constexpr std::size_t kImageSize = 200;
    static constexpr std::size_t kParamsOffset = 40;
    static constexpr std::size_t kParamsSize = 160;
    // Copies between records start here: the local tag and the unused word stay.
    static constexpr std::size_t kCopyFrom = 8;
    // What Talvane writes into the local tag of the records it makes ("Talv" in a dump).
    static constexpr std::uint32_t kLocalTag = 0x766C6154;

    using Image = std::array<std::uint8_t, kImageSize>;

    // op 2, flags, error, extra, paramCount and params 0; to, from and serial 0 as well,
    // although whoever builds a message sets them.
    CMessage();
    CMessage(const CMessage& other);
    // Copies bytes 8 to 199; the local tag and the unused word of this record stay.
    CMessage& operator=(const CMessage& other);

    static constexpr std::size_t Size() { return kImageSize; }

    // The whole 200-byte image, as the message area stores it.
    const Image& image() const { return image_; }
    void loadImage(const std::uint8_t* bytes);   // all 200 bytes
    void storeImage(std::uint8_t* bytes) const;  // all 200 bytes

    std::uint32_t localTag() const { return u32(0); }
    std::int32_t to() const { return i32(8); }
    std::int32_t from() const { return i32(12); }
    std::int32_t serial() const { return i32(16); }
    std::int32_t op() const { return i32(20); }
    std::uint8_t flag1() const { return image_[24]; }
    std::uint8_t flag2() const { return image_[25]; }
    std::int32_t error() const { return i32(28); }
    std::int32_t extra() const { return i32(32); }
    std::int32_t paramCount() const { return i32(36); }

    void setTo(std::int32_t v) { setI32(8, v); }
    void setTo(ProcessId p) { setI32(8, toInt(p)); }
    void setFrom(std::int32_t v) { setI32(12, v); }
    void setFrom(ProcessId p) { setI32(12, toInt(p)); }
    void setSerial(std::int32_t v) { setI32(16, v); }
    void setOp(std::int32_t v) { setI32(20, v); }
    void setOp(MessageOp op) { setI32(20, toInt(op)); }
    void setFlag1(std::uint8_t v) { image_[24] = v; }
    void setFlag2(std::uint8_t v) { image_[25] = v; }
    void setError(std::int32_t v) { setI32(28, v); }
    void setExtra(std::int32_t v) { setI32(32, v); }
    void setParamCount(std::int32_t v) { setI32(36, v); }

    // Parameters by byte offset into the parameter area (P+offset). A value that does not
    // lie wholly inside P+0..P+159 reads as 0 (text: empty) and is not written (false).
    std::int32_t int32At(std::size_t offset) const;
    double doubleAt(std::size_t offset) const;
    float floatAt(std::size_t offset) const;
    // Text up to its NUL, at most maxBytes and never past P+159.
    std::string textAt(std::size_t offset, std::size_t maxBytes = kParamsSize) const;
    bool setInt32At(std::size_t offset, std::int32_t v);
    bool setDoubleAt(std::size_t offset, double v);
    bool setFloatAt(std::size_t offset, float v);
    // Writes `text` cut to fieldBytes - 1 bytes, then zeros up to fieldBytes; false (and
    // nothing written) when the field does not fit the parameter area or fieldBytes is 0.
    bool setTextAt(std::size_t offset, std::string_view text, std::size_t fieldBytes);
    // Raw bytes into the parameter area; false (nothing written) when they do not fit.
    bool setBytesAt(std::size_t offset, const void* data, std::size_t size);
    const std::uint8_t* params() const { return image_.data() + kParamsOffset; }

private:
    static bool fits(std::size_t offset, std::size_t width) {
        return offset <= kParamsSize && width <= kParamsSize - offset;
    }
    std::uint32_t u32(std::size_t at) const;
    std::int32_t i32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
    void setU32(std::size_t at, std::uint32_t v);
    void setI32(std::size_t at, std::int32_t v) { setU32(at, static_cast<std::uint32_t>(v)); }

    Image image_{};
};

}  // namespace talvane
