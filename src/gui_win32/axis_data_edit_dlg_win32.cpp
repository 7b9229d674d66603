/*
 * Runs the axis data editor as a modal Win32 dialog. runModal passes `this` through
 * DialogBoxParamW; dialogProc stores it in DWLP_USER on WM_INITDIALOG and routes every later
 * message to handle, which hands opening and OK to AxisDataEditor and colours read-only edits. The
 * editor reads and writes the controls back through the WindowView overrides, which convert
 * between record bytes and wide window text one character per byte. Compile-time checks tie the
 * template's ids to the editor's column tables, so the two cannot drift apart unnoticed.
 */
#include "gui_win32/axis_data_edit_dlg_win32.h"

#include "gui_win32/axis_data_edit_ids.h"

namespace talvane {

namespace {

// The template's ids are the editor's: one list of them, checked here at compile time.
constexpr bool sameIds(const AxisDataColumnIds& c, int project, int version, int belt, int gear, int installDate,
                       int lastModified, int serial, int motorAddress, int azimuth, int zenith, int comment,
                       int checksum) {
    // Constexpr so that static_assert can evaluate it; all twelve ids of a column must match.
    return c.project == project && c.version == version && c.belt == belt && c.gear == gear &&
           c.installDate == installDate && c.lastModified == lastModified && c.serial == serial &&
           c.motorAddress == motorAddress && c.azimuth == azimuth && c.zenith == zenith && c.comment == comment &&
           c.checksum == checksum;
}
static_assert(IDD_AXIS_DATA_EDIT == axisctl::kDialog);
// Column 0 must carry the "_1" ids and column 1 the "_2" ids; a mismatch stops the build instead
// of letting the editor write into the other motor's controls.
static_assert(sameIds(axisctl::kColumns[0], IDC_AXD_PROJECT_1, IDC_AXD_VERSION_1, IDC_AXD_BELT_1, IDC_AXD_GEAR_1,
                      IDC_AXD_INSTALL_DATE_1, IDC_AXD_LAST_MODIFIED_1, IDC_AXD_SERIAL_1, IDC_AXD_MOTOR_ADDRESS_1,
                      IDC_AXD_AZIMUTH_1, IDC_AXD_ZENITH_1, IDC_AXD_COMMENT_1, IDC_AXD_CHECKSUM_1));
static_assert(sameIds(axisctl::kColumns[1], IDC_AXD_PROJECT_2, IDC_AXD_VERSION_2, IDC_AXD_BELT_2, IDC_AXD_GEAR_2,
                      IDC_AXD_INSTALL_DATE_2, IDC_AXD_LAST_MODIFIED_2, IDC_AXD_SERIAL_2, IDC_AXD_MOTOR_ADDRESS_2,
                      IDC_AXD_AZIMUTH_2, IDC_AXD_ZENITH_2, IDC_AXD_COMMENT_2, IDC_AXD_CHECKSUM_2));
static_assert(IDOK == ctl::kOk && IDCANCEL == ctl::kCancel);

// kReadOnlyColour is read as 0xRRGGBB (red in bits 16 to 23), while a COLORREF stores red in its
// low byte, so the channels are split and rebuilt with RGB: 0x123456 gives red 0x12, green 0x34,
// blue 0x56.
constexpr COLORREF kReadOnlyColorRef =
    RGB((kReadOnlyColour >> 16) & 0xFF, (kReadOnlyColour >> 8) & 0xFF, kReadOnlyColour & 0xFF);

// Going through unsigned char keeps bytes 0x80 to 0xFF from sign-extending, so byte 0xE9 becomes
// U+00E9 and the text keeps its length.
std::wstring widenLatin1(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    for (std::size_t i = 0; i < text.size(); ++i) wide[i] = static_cast<unsigned char>(text[i]);
    return wide;
}

// A character beyond Latin-1 has no record byte: it becomes '?', as a code-page conversion
// would make it.
std::string narrowLatin1(const std::wstring& wide) {
    // Same length as the input: one byte per wide character.
    std::string text(wide.size(), '\0');
    for (std::size_t i = 0; i < wide.size(); ++i)
        text[i] = wide[i] <= 0xFF ? static_cast<char>(wide[i]) : '?';
    return text;
}

// A failed GetClassNameW or any class other than Edit (compared without case) gives false; a
// disabled but writable edit also gives false.
bool isReadOnlyEdit(HWND control) {
    wchar_t className[16] = {};
    if (::GetClassNameW(control, className, 16) == 0 || ::lstrcmpiW(className, L"Edit") != 0) return false;
    return (::GetWindowLongPtrW(control, GWL_STYLE) & ES_READONLY) != 0;
}

}  // namespace

// The editor gets this object as its view; the brush is created once here and deleted in the
// destructor.
AxisDataEditDlgWin32::AxisDataEditDlgWin32(SkyScanLink& link, OperatorPrompt& prompt, const Clock& clock)
    : editor_(*this, link, prompt, clock), readOnlyBrush_(::CreateSolidBrush(kReadOnlyColorRef)) {
    // Transfers with a head block the thread: the wait cursor stays until they end, as no
    // message that would reset it is handled meanwhile.
    editor_.setBusyHook([this](bool busy) {
        // The cursor that SetCursor replaces is kept so that busy(false) restores it.
        if (busy)
            cursorBeforeBusy_ = ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
        else
            ::SetCursor(cursorBeforeBusy_);
    });
}

AxisDataEditDlgWin32::~AxisDataEditDlgWin32() {
    // CreateSolidBrush may have returned null, so only a real brush is deleted.
    if (readOnlyBrush_ != nullptr) ::DeleteObject(readOnlyBrush_);
}

int AxisDataEditDlgWin32::runModal(HWND owner) {
    // Blocks until EndDialog; its value comes back here, or -1 when the template cannot be loaded.
    // `this` reaches dialogProc as the WM_INITDIALOG lParam.
    const INT_PTR result = ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_AXIS_DATA_EDIT), owner,
                                             &AxisDataEditDlgWin32::dialogProc, reinterpret_cast<LPARAM>(this));
    // Cleared after the dialog ends so that every view method, which tests hwnd_, becomes a no-op.
    hwnd_ = nullptr;
    return static_cast<int>(result);
}

INT_PTR CALLBACK AxisDataEditDlgWin32::dialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Messages that arrive before WM_INITDIALOG find DWLP_USER still zero, so self is null and
    // they get default handling.
    auto* self = reinterpret_cast<AxisDataEditDlgWin32*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    if (msg == WM_INITDIALOG) {
        self = reinterpret_cast<AxisDataEditDlgWin32*>(lParam);
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        // Set before handle runs so that OnInitDialog's view calls already reach the controls.
        self->hwnd_ = hwnd;
    }
    return self != nullptr ? self->handle(msg, wParam, lParam) : FALSE;
}

INT_PTR AxisDataEditDlgWin32::handle(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        editor_.OnInitDialog();
        return TRUE;  // the focus goes to the first control
    case WM_COMMAND:
        // Enter reaches OK; Escape and the close box reach Cancel.
        if (LOWORD(wParam) == IDOK && HIWORD(wParam) == BN_CLICKED) {
            // A refused column leaves the dialog open for the operator to correct it.
            if (editor_.OnOK()) ::EndDialog(hwnd_, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL && HIWORD(wParam) == BN_CLICKED) {
            ::EndDialog(hwnd_, IDCANCEL);
            return TRUE;
        }
        // Other notifications, such as an edit's EN_CHANGE, are left to the default handling.
        return FALSE;
    case WM_CTLCOLORSTATIC:  // what a read-only or disabled edit asks
    // A null brush from controlColour casts to 0, which is FALSE, so every control but a read-only
    // edit keeps its default colours.
    case WM_CTLCOLOREDIT:
        // A dialog procedure returns the brush itself for these messages.
        return reinterpret_cast<INT_PTR>(controlColour(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
    default:
        return FALSE;
    }
}

HBRUSH AxisDataEditDlgWin32::controlColour(HDC dc, HWND control) const {
    // SetBkColor matches the background behind the characters to the brush that fills the rest of
    // the control.
    if (!isReadOnlyEdit(control)) return nullptr;
    ::SetBkColor(dc, kReadOnlyColorRef);
    return readOnlyBrush_;
}

void AxisDataEditDlgWin32::setCaption(const std::string& caption) {
    // Outside the dialog's run these calls do nothing, and the caption stays unset.
    if (hwnd_ != nullptr) ::SetWindowTextW(hwnd_, widenLatin1(caption).c_str());
}

void AxisDataEditDlgWin32::setFieldText(int id, const std::string& text) {
    if (hwnd_ != nullptr) ::SetDlgItemTextW(hwnd_, id, widenLatin1(text).c_str());
}

std::string AxisDataEditDlgWin32::fieldText(int id) const {
    const HWND field = hwnd_ != nullptr ? ::GetDlgItem(hwnd_, id) : nullptr;
    if (field == nullptr) return {};
    // One extra element for the terminator; GetWindowTextW returns the count copied without it, so
    // the resize trims it. An empty field gives a buffer of 1 and an empty result.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(field)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(field, text.data(), static_cast<int>(text.size()))));
    return narrowLatin1(text);
}

void AxisDataEditDlgWin32::setChecked(int id, bool checked) {
    if (hwnd_ != nullptr) ::CheckDlgButton(hwnd_, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

bool AxisDataEditDlgWin32::isChecked(int id) const {
    // False whenever the dialog is not running.
    return hwnd_ != nullptr && ::IsDlgButtonChecked(hwnd_, id) == BST_CHECKED;
}

int runAxisDataEditDlgWin32(HWND owner, SkyScanLink& link, OperatorPrompt& prompt, const Clock& clock) {
    // The dialog object lives only for the modal run.
    AxisDataEditDlgWin32 dlg(link, prompt, clock);
    return dlg.runModal(owner);
}

}  // namespace talvane
