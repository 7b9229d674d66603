/*
 * Simulates a station's board-driven mechanisms. makeStationMechanisms reads the control file to
 * decide which mechanisms exist, their positions with confirming input lines and in-place levels,
 * and what drives them: edge triggers on single lines or a two-line selection value.
 * outputsChanged turns a port write into moveTo, which records only the target and start time.
 * inputLevel and positionName work out from the time they are given whether the travel has ended,
 * and settle commits an arrival when the next move comes.
 */
#include "sim/sim_mechanisms.h"

#include <algorithm>
#include <cmath>

namespace talvane {

namespace {

constexpr int kFilterTypeTwoPosition = 2;
constexpr int kFilterTypeThreePosition = 3;
constexpr std::uint8_t kApparatusWithSceneAndExtender = 0x01;
constexpr int kMaxOutputLine = 31;
constexpr int kMaxPatternDigits = 16;

int bitOf(std::uint32_t lines, int line) {
    // Lines outside 0..31 read as 0, which also keeps the shift within the 32-bit word.
    return line >= 0 && line <= kMaxOutputLine ? static_cast<int>((lines >> line) & 1u) : 0;
}

// A position pattern written in binary digits (10 is level 2): each decimal digit's lowest
// bit, the last digit first, at most 16 digits.
int patternFromBinaryDigits(std::int32_t digits) {
    // Widening to 64 bits before llabs keeps the most negative int32 from overflowing; 10 puts
    // digit 0 into bit 0 and digit 1 into bit 1, giving 2, and a digit 3 counts as 1.
    std::int64_t rest = std::llabs(static_cast<std::int64_t>(digits));
    int value = 0;
    for (int bit = 0; bit < kMaxPatternDigits && rest != 0; ++bit, rest /= 10)
        value |= static_cast<int>((rest % 10) & 1) << bit;
    return value;
}

// The level whose arrival on a drive line moves a mechanism: the active level of a pulse of
// polarity hi (1) or lo (0), or 1 for a line set by level (width 0 or less).
int triggerLevel(Polarity polarity, std::int32_t pulseWidthMs) {
    // Only a pulse of low polarity triggers on 0; a high pulse and any line set by level trigger
    // on 1.
    return pulseWidthMs > 0 && polarity == Polarity::Lo ? 0 : 1;
}

int startIndex(SimMechanismId id, const std::vector<SimMechanism::Position>& positions, const std::string& start) {
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (positions[i].name == start) return static_cast<int>(i);
    }
    // A start the changer does not have (732 on a three-position changer): 630, which every
    // changer has, else the first position.
    const std::string fallback = id == SimMechanismId::Filter ? "630" : positions.front().name;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (positions[i].name == fallback) return static_cast<int>(i);
    }
    return 0;
}

}  // namespace

SimMechanism::SimMechanism(SimMechanismId id, std::vector<Position> positions, const SimMechanismSettings& settings)
    : id_(id), positions_(std::move(positions)), stuck_(settings.stuck), absent_(settings.absent) {
    // Travel time scales by the slow factor, which is never taken below 1: 2 s with factor 3 gives
    // 6 s, while a factor of 0.5 leaves 2 s.
    const double seconds = std::max(0.0, settings.travelSeconds) * std::max(1.0, settings.slowFactor);
    travel_ = Nanos{static_cast<std::int64_t>(std::llround(seconds * 1e9))};
    // With no positions the mechanism sits at -1, and startIndex is never handed an empty list.
    at_ = positions_.empty() ? -1 : startIndex(id, positions_, settings.start);
    target_ = at_;
}

void SimMechanism::setSelection(int line0, int line1, std::vector<int> patterns) {
    selectionLines_ = std::make_pair(line0, line1);
    patterns_ = std::move(patterns);
}

void SimMechanism::setMountSensor(int line, bool mounted) {
    mountLine_ = line;
    mounted_ = mounted;
}

int SimMechanism::positionAt(Nanos now) const {
    if (!moving_) return at_;
    // A selection that matched no position has target -1 and so stays in travel, reporting -1,
    // until the next move.
    if (target_ >= 0 && now - moveStart_ >= travel_) return target_;
    return -1;
}

void SimMechanism::settle(Nanos now) {
    if (moving_ && target_ >= 0 && now - moveStart_ >= travel_) {
        at_ = target_;
        moving_ = false;
    }
}

void SimMechanism::moveTo(int position, Nanos now) {
    // The arrival is committed first, so the toggle and same-target checks below see the position
    // actually reached.
    settle(now);
    if (stuck_ || absent_) return;
    // Without selection lines -1 means toggle; with them it stays a target that matches no
    // position.
    if (position < 0 && !selectionLines_) {
        // Toggle: away from where it is going (or is).
        const int from = moving_ ? target_ : at_;
        position = from == 0 ? 1 : 0;
    }
    // Asking again for the current target does not restart the travel time; any other target
    // restarts it in full from now, even mid-travel.
    if (moving_ ? target_ == position : at_ == position) return;
    moving_ = true;
    target_ = position;
    moveStart_ = now;
}

void SimMechanism::outputsChanged(std::uint32_t before, std::uint32_t after, Nanos now) {
    if (selectionLines_) {
        const auto [l0, l1] = *selectionLines_;
        // The selection value is the line0 bit plus twice the line1 bit; line0 at 0 and line1 at 1
        // give 2, which with patterns {1, 2, 0} selects the second position.
        const int was = bitOf(before, l0) | bitOf(before, l1) << 1;
        const int is = bitOf(after, l0) | bitOf(after, l1) << 1;
        if (was != is) {
            const auto found = std::find(patterns_.begin(), patterns_.end(), is);
            moveTo(found == patterns_.end() ? -1 : static_cast<int>(found - patterns_.begin()), now);
        }
    }
    for (const Trigger& t : triggers_) {
        // Only an edge onto the trigger level moves the mechanism; when several triggers take the
        // same write, the last one sets the target.
        if (bitOf(before, t.line) != bitOf(after, t.line) && bitOf(after, t.line) == t.level) moveTo(t.position, now);
    }
}

std::optional<int> SimMechanism::inputLevel(int line, Nanos now) const {
    if (absent_) return std::nullopt;
    if (mountLine_ && *mountLine_ == line) return mounted_ ? 1 : 0;
    const int here = positionAt(now);
    std::optional<int> level;
    for (std::size_t i = 0; i < positions_.size(); ++i) {
        const Position& p = positions_[i];
        if (p.confirmLine != line) continue;
        // In place wins over a position that shares the line and is not.
        if (static_cast<int>(i) == here) return p.inPlaceLevel;
        // While travelling no index equals -1, so every wired position shows the opposite of its
        // in-place level.
        if (!level) level = 1 - p.inPlaceLevel;
    }
    return level;
}

std::string SimMechanism::positionName(Nanos now) const {
    const int here = positionAt(now);
    if (absent_ || here < 0 || here >= static_cast<int>(positions_.size())) return {};
    return positions_[static_cast<std::size_t>(here)].name;
}

std::vector<SimMechanism> makeStationMechanisms(const ControlParameters& p, const SimulationSettings& s) {
    std::vector<SimMechanism> out;
    if (p.FilterType == kFilterTypeTwoPosition) {
        // Position indices follow this list, so the 630 trigger goes to index 0 and the 732
        // trigger to index 1.
        SimMechanism m(SimMechanismId::Filter,
                       {{"630", p.DIn_Filt630, p.DIn_Filt630_Value & 1}, {"732", p.DIn_Filt732, p.DIn_Filt732_Value & 1}},
                       s.filter);
        m.addTrigger({p.DOut_Filt630, triggerLevel(p.PPol_Filt630, p.PWidth_Filt630), 0});
        m.addTrigger({p.DOut_Filt732, triggerLevel(p.PPol_Filt732, p.PWidth_Filt732), 1});
        out.push_back(std::move(m));
    } else if (p.FilterType == kFilterTypeThreePosition) {
        SimMechanism m(SimMechanismId::Filter,
                       {{"557", p.DIn_Filt557, p.DIn_Filt557_Value & 1},
                        {"630", p.DIn_Filt630, p.DIn_Filt630_Value & 1},
                        {"open", p.DIn_Filt0, p.DIn_Filt0_Value & 1}},
                       s.filter);
        // Two lines carry only the two low bits of a pattern.
        m.setSelection(p.DOut_FiltChoice0, p.DOut_FiltChoice1,
                       {patternFromBinaryDigits(p.DVal_Filt557) & 3, patternFromBinaryDigits(p.DVal_Filt630) & 3,
                        patternFromBinaryDigits(p.DVal_Filt0) & 3});
        m.setMountSensor(p.DIn_FiltMount, s.filterMounted);
        out.push_back(std::move(m));
    }
    // Only bit 0 of apparatusType is tested, so any odd type gets both the scene selector and the
    // extender.
    if (p.apparatusType & kApparatusWithSceneAndExtender) {
        SimMechanism scene(SimMechanismId::Scene,
                           {{"laser", p.DIn_ScLaser, p.DIn_ScLaser_Value & 1}, {"sky", p.DIn_ScSky, p.DIn_ScSky_Value & 1}},
                           s.scene);
        scene.addTrigger({p.DOut_ScLaser, triggerLevel(p.PPol_ScLaser, p.PWidth_ScLaser), 0});
        scene.addTrigger({p.DOut_ScSky, triggerLevel(p.PPol_ScSky, p.PWidth_ScSky), 1});
        out.push_back(std::move(scene));

        SimMechanism extender(SimMechanismId::Extender,
                              {{"in", p.DIn_OPXin, p.DIn_OPXin_Value & 1}, {"out", p.DIn_OPXout, p.DIn_OPXout_Value & 1}},
                              s.extender);
        if (p.PWidth_OPX > 0) {
            // One pulse for both directions: each pulse sends it to the other position.
            extender.addTrigger({p.DOut_OPX, triggerLevel(p.PPol_OPX, p.PWidth_OPX), -1});
        } else {
            // In level mode the line's level picks the position: Level_OPXin sends it "in" and
            // Level_OPXout sends it "out".
            extender.addTrigger({p.DOut_OPX, p.Level_OPXin & 1, 0});
            extender.addTrigger({p.DOut_OPX, p.Level_OPXout & 1, 1});
        }
        out.push_back(std::move(extender));
    }
    return out;
}

}  // namespace talvane
