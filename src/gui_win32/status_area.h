#pragma once
// The station status in the Windows main window: the line across the top of its column
// ("Simulated station") and one row per status field in the group box below it, made the
// first time the field is shown. Values in transition or failed get the Qt window's colours.
// Dialog thread only; included by the Windows GUI's own files.

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/station_status.h"

namespace talvane {

// Backgrounds of a status value in transition (amber) and failed (red), as the Qt window's.
constexpr COLORREF kInTransitionColour = RGB(255, 217, 102);
constexpr COLORREF kFailedColour = RGB(224, 102, 102);
constexpr COLORREF kStatusLineColour = RGB(200, 80, 0);

class StatusArea {
public:
    // The group box and the line are controls of the dialog; rows take the ids from firstRowId.
    StatusArea(HWND dialog, int boxId, int lineId, int firstRowId);
    ~StatusArea();
    StatusArea(const StatusArea&) = delete;
    StatusArea& operator=(const StatusArea&) = delete;

    void show(const StationStatus& status);
    // For WM_CTLCOLORSTATIC: the brush of a status control that has colours of its own.
    std::optional<INT_PTR> colours(HDC dc, HWND control) const;
    HWND value(const std::string& key) const;

private:
    struct Row {
        HWND label = nullptr;
        HWND value = nullptr;
        MechanismPhase phase = MechanismPhase::Unknown;
    };
    Row& row(const StatusField& field);

    HWND dialog_;
    HWND box_;
    HWND line_;
    int nextId_;
    HFONT lineFont_ = nullptr;
    HBRUSH transitionBrush_;
    HBRUSH failedBrush_;
    HBRUSH lineBrush_;
    std::map<std::string, Row> rows_;
};

}  // namespace talvane
