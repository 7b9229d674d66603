#pragma once
// The SkyScan head's time-outs, terminators, buffer sizes and fixed values in one place: the
// link's (byte level) and the motor commands' (what the head answers, how long it may take).

#include <cstddef>
#include <cstdint>

namespace talvane {

namespace skyscan {
// Link
constexpr std::uint32_t kQueueBytes = 256;            // input and output queue sizes
constexpr std::size_t kReceiveBufferBytes = 128;      // shared receive buffer, plus a terminator
constexpr std::size_t kMaxLineChars = 30;             // SendLine text, CR not counted
constexpr std::size_t kMaxByCharsBytes = 49;          // address prefix and text
constexpr int kEchoWaitMs = 10;                       // extra wait for each echoed byte
constexpr int kDrainChunkBytes = 50;                  // unexpected bytes read per pass
constexpr int kImmediateReplyBytes = 4;               // SkyScan4 immediate reply
constexpr int kIntegerReplyBytes = 20;                // SkyScan4 integer reply
constexpr int kIntegerReplyWaitMs = 20;
constexpr int kIntegerReplyAttempts = 10;
constexpr int kValueReplyBytes = 127;                 // SmartMotor value reply
constexpr std::size_t kLoggedReadBytes = 99;          // of a read, in the detail line
constexpr int kPartialRead = 10000;                   // + bytes read, when fewer than asked
constexpr int kOpenFailed = 1;
constexpr char kCR = '\r';
constexpr unsigned char kAddressPrefix[] = {0x00, 0x81, 0x82};  // none, azimuth, zenith motor

// Motor commands
constexpr int kSkyScan4Model = 4;
constexpr int kFirmwareReplyBytes = 128;
constexpr int kFirmwareWaitMs = 3000;
constexpr int kHomeReplyBytes = 6;           // SmartMotor "homed" message
constexpr int kHomeReplyWaitMs = 30000;
constexpr int kHomeChunkBytes = 20;          // SkyScan4 completion line, read per pass
constexpr int kHomePassWaitMs = 1000;        // so that maxWaitHome_SkyScan counts seconds
constexpr std::size_t kHomeMessageBytes = 79;
constexpr int kIdentBytes = 80;
constexpr int kIdentWaitMs = 50;
constexpr int kPositionReplyBytes = 50;
constexpr int kPositionWaitMs = 20;
constexpr int kRevisionForRzz = 92;
constexpr std::int32_t kDefaultCountsPerRev = 24000;
constexpr std::int32_t kMinCountsPerRev = 10000;  // exclusive bounds of a believable reply
constexpr std::int32_t kMaxCountsPerRev = 50000;
}  // namespace skyscan

// Status words of a SkyScan4 query, by bit 0 of its "S?" answer.
constexpr std::int32_t kSkyScan4StatusBit0 = 0x80;
constexpr std::int32_t kSkyScan4StatusOther = 0x7E;

}  // namespace talvane
