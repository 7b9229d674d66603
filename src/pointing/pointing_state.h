#pragma once
// The current pointing-head move: its targets, who waits for its end, progress per axis, the
// angles last measured, and the corrections that turn instrument angles into station angles
// (station azimuth = instrument azimuth - azimuthOffset; station zenith = instrument zenith x
// zenithSign - ZeCorr). One instance, owned by the main window; used on its thread only.

#include <cstdint>

namespace talvane {

struct PointingState {
    double targetAzimuth = 0.0;  // instrument degrees: requested + AzCorr
    double targetZenith = 0.0;   // requested + ZeCorr
    std::int32_t replySerial = 0;  // request waiting for the end of the move; 0 none
    bool azimuthDone = false;
    bool zenithDone = false;
    // SkyScan head: ms the check has waited so far; pulse-driven head: azimuth iterations.
    std::int32_t azimuthCounter = 0;
    std::int32_t zenithCounter = 0;  // pulse-driven head: zenith iterations
    // Instrument angles when the pulse-driven head or the State operation stores them,
    // station angles when the SkyScan check does.
    double lastAzimuth = 0.0;
    double lastZenith = 0.0;
    double azimuthOffset = 0.0;
    double zenithSign = 1.0;
};

}  // namespace talvane
