/*
 * Builds the main window as a modeless dialog from the resource template and lets the core drive
 * it through view calls from any thread. Impl holds the window handle, the thread that created it,
 * the handler maps, the values of ids without a control and the status area. dialogProc stores
 * Impl in DWLP_USER on WM_INITDIALOG and passes later messages to Impl::handle, which turns
 * commands and notifications into the callbacks set by wireMainDialog. View methods pass their
 * body to Impl::run, which executes it at once on the dialog's thread or sends it there and waits.
 * New log lines arrive through LogFollower, whose wake posts a refresh message that ends in
 * refreshLog.
 */
#include "gui_win32/main_dialog.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "app/log_follower.h"
#include "app/manual_controls.h"
#include "commands/ephemeris.h"
#include "gui_win32/resource.h"
#include "log/station_log.h"
#include "pointing/motion_supervision.h"

// Windows headers last: their macros would clash with names of the core's headers.
#include <windows.h>
#include <commctrl.h>

#include "gui_win32/status_area.h"

namespace talvane {

// The resource script and the core name the same controls.
static_assert(IDD_ABOUTBOX == 100 && IDR_MAINFRAME == kMainIcon && IDM_ABOUTBOX == kAboutCommand);
// Lists and the manual controls: a template id that drifts from the core's stops the build.
static_assert(IDC_LOG_LIST == ctl::kLogList && IDC_REFERENCE_LIST == ctl::kReferenceList &&
              IDC_SHUTTER_RELAY_LIST == ctl::kShutterRelayList);
static_assert(IDC_SEND_PULSE == ctl::kSendPulse && IDC_BIT_NUMBER == ctl::kBitNumber &&
              IDC_LEVEL_HI == ctl::kLevelHi && IDC_TRAIN_PULSES == ctl::kTrainPulseCount &&
              IDC_MEASURED_VOLTAGE == ctl::kMeasuredVoltage && IDC_SERIAL_SPEED == ctl::kSerialSpeed &&
              IDC_ADDL_TIMEOUT == ctl::kAddlTimeout && IDC_AZ_COARSE == ctl::kAzCoarse &&
              IDC_ZE_FINE == ctl::kZeFine && IDC_DIGITAL_INPUT_0 == ctl::kDigitalInput0 &&
              IDC_WHEEL_REMAINING == ctl::kWheelRemaining && IDC_TEST_LOG == ctl::kTestLog);
// Fields named by the ephemeris and motion code must be the same controls the template holds.
static_assert(IDC_REFERENCE_TIME == Ephemeris::kFieldTime && IDC_REFERENCE_AZ == Ephemeris::kFieldAzimuth &&
              IDC_LAST_AZ == PointingMotion::kFieldLastAzimuth &&
              IDC_MOVE_SECONDS_ZE == PointingMotion::kFieldZenithSeconds);

namespace {

// Both lie in the WM_APP range, which the system leaves to the application. The refresh is posted;
// the run message is sent.
constexpr UINT kLogRefreshMessage = WM_APP + 10;
// The pointer targets a std::function on the caller's stack; it stays valid because SendMessageA
// returns only after the dialog's thread handled the message.
constexpr UINT kRunMessage = WM_APP + 11;  // lParam: a std::function<void()> to run now

// Ranges of the spins beside the integer fields.
struct BuddyRange {
    int spin;
    int minimum;
    int maximum;
};
// Applied once in initDialog with UDM_SETRANGE32; the step spins get no range, as their position
// is never kept.
constexpr BuddyRange kBuddyRanges[] = {
    {IDC_BIT_NUMBER_SPIN, 0, 22},
    {IDC_CT_CHANNEL_SPIN, 0, 3},
    {IDC_ANALOG_CHANNEL_SPIN, 0, 15},
    {IDC_FILTER_VALUE_SPIN, 0, 3},
};

bool isStepSpin(int id) {
    // Relies on the step spins having consecutive ids from IDC_AZ_COARSE to IDC_ZE_FINE; any id
    // placed between them would count as one.
    return id >= IDC_AZ_COARSE && id <= IDC_ZE_FINE;
}

std::string windowText(HWND control) {
    // One extra byte for the terminator; the count actually copied then trims the string, and a
    // negative value is treated as 0.
    const int length = GetWindowTextLengthA(control);
    std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    const int got = GetWindowTextA(control, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return text;
}

bool hasClass(HWND control, const char* name) {
    // Zeroed so that a failed GetClassNameA leaves an empty name, which matches no class.
    char cls[32] = {};
    GetClassNameA(control, cls, sizeof cls);
    return lstrcmpiA(cls, name) == 0;
}

// OK or Cancel ends the About box with that id as its result.
INT_PTR CALLBACK aboutProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

// Declared ahead of Impl, and defined after it, because its body needs Impl complete.
INT_PTR CALLBACK dialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace

struct MainDialog::Impl {
    MainDialog& owner;
    LogFollower logs;
    HWND dialog = nullptr;
    // The creating thread, which must also pump the dialog's messages; run compares callers
    // against it.
    DWORD thread = GetCurrentThreadId();
    // Owned here and deleted in the destructor; colours sets the same colour as the text
    // background.
    HBRUSH readOnlyBrush = CreateSolidBrush(RGB(0xFF, 0xFF, 0xC0));
    HICON icon = nullptr;
    // Keyed by control id and looked up in command on the dialog's thread.
    std::map<int, std::function<void()>> clicks;
    std::map<int, std::function<void()>> textChanges;
    // Values of ids that have no control in the dialog.
    std::map<int, std::string> otherText;
    std::set<int> otherChecked;
    std::unique_ptr<StatusArea> status;

    Impl(MainDialog& o, StationLog& l) : owner(o), logs(l) {}
    ~Impl() { DeleteObject(readOnlyBrush); }

    // Null before WM_INITDIALOG and for any id without a control.
    HWND control(int id) const { return dialog ? GetDlgItem(dialog, id) : nullptr; }

    // Runs fn on the dialog's thread, waiting for it when called from elsewhere.
    void run(const std::function<void()>& fn) const {
        // Before the dialog exists the body runs inline on the calling thread; on the dialog's own
        // thread it also runs directly, since sending to itself would only add a call.
        if (dialog == nullptr || GetCurrentThreadId() == thread) {
            fn();
            return;
        }
        SendMessageA(dialog, kRunMessage, 0, reinterpret_cast<LPARAM>(&fn));
    }

    void initDialog() {
        HWND logList = control(IDC_LOG_LIST);
        ListView_SetExtendedListViewStyle(logList, LVS_EX_FULLROWSELECT);
        RECT client{};
        GetClientRect(logList, &client);
        LVCOLUMNA column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
        column.fmt = LVCFMT_LEFT;
        // The single column spans the list's client width, so each log line takes a whole row.
        column.cx = client.right - client.left;
        column.pszText = const_cast<char*>("");
        SendMessageA(logList, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
        ListView_SetExtendedListViewStyle(control(IDC_SHUTTER_RELAY_LIST), LVS_EX_FULLROWSELECT);

        HWND speed = control(IDC_SERIAL_SPEED);
        for (const char* item : kSerialSpeedItems)
            SendMessageA(speed, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        // ManualValues' default speed choice is an index into kSerialSpeedItems, selected before
        // the user touches the box.
        SendMessageA(speed, CB_SETCURSEL, static_cast<WPARAM>(ManualValues{}.serialSpeedChoice), 0);
        for (const BuddyRange& range : kBuddyRanges)
            SendMessageA(control(range.spin), UDM_SETRANGE32, static_cast<WPARAM>(range.minimum),
                         static_cast<LPARAM>(range.maximum));
        // Created last, so colours leaves the status area out of any colour request that comes
        // earlier.
        status = std::make_unique<StatusArea>(dialog, IDC_STATUS_BOX, IDC_STATUS_LINE, IDC_STATUS_ROWS);
    }

    bool isReadOnlyEdit(HWND control) const {
        return hasClass(control, "Edit") && (GetWindowLongA(control, GWL_STYLE) & ES_READONLY) != 0;
    }

    // Background of a control that asks for its colours; nullopt: the default's.
    std::optional<INT_PTR> colours(HDC dc, HWND control) {
        // Read-only edits come first; the status area then decides for its own controls, and
        // nullopt makes handle return FALSE so the default colours apply.
        if (isReadOnlyEdit(control)) {
            SetBkColor(dc, RGB(0xFF, 0xFF, 0xC0));
            return reinterpret_cast<INT_PTR>(readOnlyBrush);
        }
        if (status) return status->colours(dc, control);
        return std::nullopt;
    }

    void command(int id, int code, HWND from) {
        // OK and Cancel are tested before the generic click lookup, so they always reach onOk and
        // onCancel.
        if (id == IDOK && code == BN_CLICKED) {
            if (owner.onOk) owner.onOk();
            return;
        }
        if (id == IDCANCEL && code == BN_CLICKED) {
            if (owner.onCancel) owner.onCancel();
            return;
        }
        if (id == IDC_REFERENCE_LIST && code == CBN_SELCHANGE) {
            const LRESULT index = SendMessageA(from, CB_GETCURSEL, 0, 0);
            // The item data is the body number stored by addReferenceBody; with no selection the
            // handler gets 0.
            const int body = index == CB_ERR ? 0 : static_cast<int>(SendMessageA(from, CB_GETITEMDATA, index, 0));
            if (owner.onReferenceSelected) owner.onReferenceSelected(body);
            return;
        }
        if (code == BN_CLICKED) {
            // A handler registered empty is skipped by the second test.
            if (const auto it = clicks.find(id); it != clicks.end() && it->second) it->second();
            return;
        }
        if (code == EN_CHANGE) {
            // EN_CHANGE also arrives when setFieldText sets an edit's text, so text-change
            // handlers run for the core's own writes too.
            if (const auto it = textChanges.find(id); it != textChanges.end() && it->second) it->second();
        }
    }

    // True when the notification was taken (its result set).
    bool notify(const NMHDR& header) {
        const int id = static_cast<int>(header.idFrom);
        if (header.code == UDN_DELTAPOS && isStepSpin(id)) {
            const auto& change = reinterpret_cast<const NMUPDOWN&>(header);
            if (owner.onStep) owner.onStep(id, change.iDelta);
            // TRUE in DWLP_MSGRESULT cancels the position change: only the delta reaches onStep
            // and the spin never moves.
            SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);  // the spin's own position is never used
            return true;
        }
        if (header.code == NM_DBLCLK && id == IDC_SHUTTER_RELAY_LIST) {
            const auto& activate = reinterpret_cast<const NMITEMACTIVATE&>(header);
            // The handler receives the activated row's index from NMITEMACTIVATE.
            if (owner.onShutterRelayRow) owner.onShutterRelayRow(activate.iItem);
            return true;
        }
        return false;
    }

    void paintIconic() {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(dialog, &paint);
        RECT client{};
        GetClientRect(dialog, &client);
        // The added 1 rounds the half up: a client width of 37 and an icon of 32 give x = 3.
        const int x = (client.right - GetSystemMetrics(SM_CXICON) + 1) / 2;
        const int y = (client.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2;
        if (icon) DrawIcon(dc, x, y, icon);
        EndPaint(dialog, &paint);
    }

    INT_PTR handle(UINT msg, WPARAM wParam, LPARAM lParam) {
        switch (msg) {
        case WM_COMMAND:
            command(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
            // Every WM_COMMAND counts as handled, whether or not a callback exists for it.
            return TRUE;
        case WM_NOTIFY:
            return notify(*reinterpret_cast<const NMHDR*>(lParam)) ? TRUE : FALSE;
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC:
            if (const auto brush = colours(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)))
                return *brush;
            return FALSE;
        case WM_SYSCOMMAND:
            // The low four bits of a system command's wParam are the system's own, so they are
            // masked off before comparing.
            if ((wParam & 0xFFF0) == IDM_ABOUTBOX) {
                owner.showAbout();
                return TRUE;
            }
            return FALSE;
        case WM_CLOSE:
            // Close goes to onCancel and does not destroy the window; only the destructor does
            // that.
            if (owner.onCancel) owner.onCancel();
            return TRUE;
        case WM_PAINT:
            // Only the minimised window is painted here; otherwise FALSE leaves painting to the
            // dialog manager.
            if (!IsIconic(dialog)) return FALSE;
            paintIconic();
            return TRUE;
        case WM_QUERYDRAGICON:
            // A dialog procedure returns this message's result through DWLP_MSGRESULT; the icon is
            // the one setIcon kept for kMainIcon, null until then.
            SetWindowLongPtrA(dialog, DWLP_MSGRESULT, reinterpret_cast<LONG_PTR>(icon));
            return TRUE;
        case kLogRefreshMessage:
            owner.refreshLog();
            return TRUE;
        case kRunMessage:
            (*reinterpret_cast<const std::function<void()>*>(lParam))();
            return TRUE;
        default:
            return FALSE;
        }
    }
};

namespace {

INT_PTR CALLBACK dialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        auto* impl = reinterpret_cast<MainDialog::Impl*>(lParam);
        // The pointer and window are stored before initDialog, because control() needs
        // impl->dialog.
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        impl->dialog = dialog;
        impl->initDialog();
        return TRUE;
    }
    // Messages before WM_INITDIALOG and after the destructor cleared DWLP_USER find null and get
    // default handling.
    auto* impl = reinterpret_cast<MainDialog::Impl*>(GetWindowLongPtrA(dialog, DWLP_USER));
    return impl ? impl->handle(msg, wParam, lParam) : FALSE;
}

}  // namespace

MainDialog::MainDialog(StationLog& log) : impl_(std::make_unique<Impl>(*this, log)) {
    // The list view and up-down classes must be registered before the template creates its
    // controls.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // WM_INITDIALOG runs inside this call, so impl_->dialog is set on return when creation
    // succeeded and stays null when it failed.
    CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_TALVANE_DIALOG), nullptr, dialogProc,
                       reinterpret_cast<LPARAM>(impl_.get()));
    // The wake posts and does not wait, so LogFollower can call it from any thread; with no window
    // it is never set.
    if (HWND dialog = impl_->dialog) impl_->logs.setWake([dialog] { PostMessageA(dialog, kLogRefreshMessage, 0, 0); });
}

MainDialog::~MainDialog() {
    // The wake goes first so no refresh is posted to a window being destroyed; clearing DWLP_USER
    // keeps messages sent during DestroyWindow away from Impl.
    impl_->logs.setWake(nullptr);
    if (impl_->dialog) {
        SetWindowLongPtrA(impl_->dialog, DWLP_USER, 0);
        DestroyWindow(impl_->dialog);
    }
}

void* MainDialog::handle() const {
    // The HWND as an untyped handle; null when creation failed.
    return impl_->dialog;
}

void MainDialog::show() {
    // Capturing by reference holds because run returns only after the body ran.
    impl_->run([&] {
        ShowWindow(impl_->dialog, SW_SHOW);
        SetForegroundWindow(impl_->dialog);
    });
}

void MainDialog::setCaption(const std::string& caption) {
    impl_->run([&] { SetWindowTextA(impl_->dialog, caption.c_str()); });
}

void MainDialog::setIcon(int resource) {
    impl_->run([&] {
        HICON icon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(resource));
        if (!icon) return;
        // Only the main icon is kept, for the minimised painting and WM_QUERYDRAGICON; any other
        // resource just becomes the window's icon. A resource that fails to load changes nothing.
        if (resource == kMainIcon) impl_->icon = icon;
        SendMessageA(impl_->dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessageA(impl_->dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    });
}

void MainDialog::addSystemMenuItem(int command, const std::string& text) {
    impl_->run([&] {
        if (HMENU menu = GetSystemMenu(impl_->dialog, FALSE)) {
            // A separator precedes each added item.
            AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
            AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(command), text.c_str());
        }
    });
}

void MainDialog::setFieldText(int id, const std::string& text) {
    impl_->run([&] {
        HWND control = impl_->control(id);
        if (!control) {
            // Ids without a control keep their text here for fieldText.
            impl_->otherText[id] = text;
        } else if (hasClass(control, "ComboBox")) {
            // A drop-down list as a field: setting a text selects the item that has it.
            const LRESULT index = SendMessageA(control, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                               reinterpret_cast<LPARAM>(text.c_str()));
            // The search from index -1 covers the whole list and ignores case; a text not in the
            // list leaves the selection as it was.
            if (index != CB_ERR) SendMessageA(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        } else {
            SetWindowTextA(control, text.c_str());  // an edit field tells of the change (EN_CHANGE)
        }
    });
}

std::string MainDialog::fieldText(int id) const {
    std::string text;
    // A control's window text, else the stored text, else empty; a drop-down list's window text is
    // its selected item.
    impl_->run([&] {
        if (HWND control = impl_->control(id))
            text = windowText(control);
        else if (const auto it = impl_->otherText.find(id); it != impl_->otherText.end())
            text = it->second;
    });
    return text;
}

void MainDialog::setChecked(int id, bool checked) {
    impl_->run([&] {
        // As for texts, an id without a control keeps its check state in otherChecked.
        if (HWND control = impl_->control(id))
            SendMessageA(control, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
        else if (checked)
            impl_->otherChecked.insert(id);
        else
            impl_->otherChecked.erase(id);
    });
}

bool MainDialog::isChecked(int id) const {
    bool checked = false;
    impl_->run([&] {
        if (HWND control = impl_->control(id))
            checked = SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
        else
            checked = impl_->otherChecked.count(id) != 0;
    });
    return checked;
}

void MainDialog::clearReferenceList() {
    impl_->run([&] { SendMessageA(impl_->control(IDC_REFERENCE_LIST), CB_RESETCONTENT, 0, 0); });
}

void MainDialog::addReferenceBody(const std::string& name, int number) {
    impl_->run([&] {
        HWND list = impl_->control(IDC_REFERENCE_LIST);
        // CB_ADDSTRING returns a negative error code on failure; only a real index gets the number
        // that command reads back on selection.
        const LRESULT index = SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        if (index >= 0) SendMessageA(list, CB_SETITEMDATA, static_cast<WPARAM>(index), number);
    });
}

void MainDialog::setListColumns(int id, const std::vector<ListColumn>& columns) {
    // Only the shutter relay list is a list here; other ids are ignored, and listRowCount gives 0
    // for them.
    if (id != ctl::kShutterRelayList) return;
    impl_->run([&] {
        HWND list = impl_->control(id);
        // Deleting column 0 until the call fails removes every column before the new ones go in.
        while (SendMessageA(list, LVM_DELETECOLUMN, 0, 0)) {
        }
        for (std::size_t i = 0; i < columns.size(); ++i) {
            LVCOLUMNA column{};
            column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
            column.fmt = LVCFMT_LEFT;
            column.cx = columns[i].width;
            column.pszText = const_cast<char*>(columns[i].heading.c_str());
            SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
        }
    });
}

void MainDialog::insertListRow(int id, int row, const std::string& firstColumnText) {
    if (id != ctl::kShutterRelayList) return;
    impl_->run([&] {
        HWND list = impl_->control(id);
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        // The row is clamped to 0..count: row 7 in a three-row list is appended at 3, and -2
        // inserts at 0.
        item.iItem = std::clamp(row, 0, static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)));
        item.pszText = const_cast<char*>(firstColumnText.c_str());
        SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    });
}

void MainDialog::setListItem(int id, int row, int column, const std::string& text) {
    if (id != ctl::kShutterRelayList) return;
    impl_->run([&] {
        HWND list = impl_->control(id);
        // Rows outside the list are ignored, so a row must exist before its cells are set.
        if (row < 0 || row >= SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)) return;
        LVITEMA item{};
        item.iSubItem = column;
        item.pszText = const_cast<char*>(text.c_str());
        SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    });
}

int MainDialog::listRowCount(int id) const {
    if (id != ctl::kShutterRelayList) return 0;
    int rows = 0;
    impl_->run([&] { rows = static_cast<int>(SendMessageA(impl_->control(id), LVM_GETITEMCOUNT, 0, 0)); });
    return rows;
}

void MainDialog::showStatus(const StationStatus& status) {
    impl_->run([&] {
        if (impl_->status) impl_->status->show(status);
    });
}

void* MainDialog::statusValue(const std::string& key) const {
    // Reads on the calling thread, not through run; null until the status area exists.
    return impl_->status ? impl_->status->value(key) : nullptr;
}

void MainDialog::onClick(int id, std::function<void()> handler) {
    // Both maps are filled directly, not through run.
    impl_->clicks[id] = std::move(handler);
}

void MainDialog::onTextChange(int id, std::function<void()> handler) {
    impl_->textChanges[id] = std::move(handler);
}

std::function<void()> MainDialog::logObserver() {
    return impl_->logs.observer();
}

void MainDialog::refreshLog() {
    HWND list = impl_->control(IDC_LOG_LIST);
    // The current row count lets LogFollower choose between appending and rebuilding; with no list
    // it is told 0.
    const LogFollower::Update update =
        impl_->logs.refresh(list ? static_cast<std::size_t>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)) : 0);
    if (!list) return;
    // A rebuild empties the list; rows from update.first on are then inserted at their own
    // indexes.
    if (update.rebuild) SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    if (!update.adds()) return;

    const std::vector<LogItem>& items = update.items;
    // Redraw is off while the batch is inserted and back on after it, so the list repaints once.
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    for (std::size_t i = update.first; i < items.size(); ++i) {
        LVITEMA item{};
        // Each row carries the moment its line was appended (seconds since 1970 UTC).
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = static_cast<int>(i);
        item.pszText = const_cast<char*>(items[i].text.c_str());
        item.lParam = static_cast<LPARAM>(items[i].time);
        SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    // Scrolls so that the newest row is visible.
    SendMessageA(list, LVM_ENSUREVISIBLE, items.size() - 1, FALSE);
}

void MainDialog::showAbout() {
    // Modal over the main window: the call blocks until the About box closes.
    DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_ABOUTBOX), impl_->dialog, aboutProc, 0);
}

}  // namespace talvane
