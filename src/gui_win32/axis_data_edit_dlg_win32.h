#pragma once
// The axis data editor, dialog 130, as a native dialog: the template of
// axis_data_edit_dlg.rc run by a dialog procedure over AxisDataEditor, which reads, checks
// and writes the records through the controls by id. The program that links this must
// compile axis_data_edit_dlg.rc into its resources. This header brings in <windows.h>: a
// file that also includes the serial link's headers includes those first (they name serial
// settings that <windows.h> defines as macros).

#include <string>

#include "app/axis_data_editor.h"
#include "app/window_view.h"

#include <windows.h>

namespace talvane {

class Clock;
class OperatorPrompt;
class SkyScanLink;

class AxisDataEditDlgWin32 : public WindowView {
public:
    AxisDataEditDlgWin32(SkyScanLink& link, OperatorPrompt& prompt, const Clock& clock);
    ~AxisDataEditDlgWin32() override;
    AxisDataEditDlgWin32(const AxisDataEditDlgWin32&) = delete;
    AxisDataEditDlgWin32& operator=(const AxisDataEditDlgWin32&) = delete;

    // Runs the dialog modally over `owner` (may be null): both motors are read as it opens.
    // IDOK when OK wrote both columns, IDCANCEL when it was cancelled, -1 when the template
    // could not be loaded.
    int runModal(HWND owner);
    // The dialog's window while it runs, else null.
    HWND window() const { return hwnd_; }

    // WindowView over the dialog's controls. Texts are Latin-1, one character per record
    // byte, so that any record read from a motor shows and writes back unchanged.
    void setCaption(const std::string& caption) override;
    void setIcon(int) override {}  // the dialog keeps its owner's icon
    void addSystemMenuItem(int, const std::string&) override {}  // none in this dialog
    void setFieldText(int id, const std::string& text) override;
    std::string fieldText(int id) const override;
    void setChecked(int id, bool checked) override;
    bool isChecked(int id) const override;
    void clearReferenceList() override {}  // the main window's alone
    void addReferenceBody(const std::string&, int) override {}

private:
    static INT_PTR CALLBACK dialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    INT_PTR handle(UINT msg, WPARAM wParam, LPARAM lParam);
    // The read-only colour for read-only edits; null for every other control.
    HBRUSH controlColour(HDC dc, HWND control) const;

    AxisDataEditor editor_;
    HWND hwnd_ = nullptr;
    HBRUSH readOnlyBrush_;
    HCURSOR cursorBeforeBusy_ = nullptr;
};

// Button 1055 of the main window: runs the editor modally on the window thread over the
// pointing head's link. Returns runModal's result, which the main window ignores.
int runAxisDataEditDlgWin32(HWND owner, SkyScanLink& link, OperatorPrompt& prompt, const Clock& clock);

}  // namespace talvane
