#pragma once
// The axis data editor, dialog 130: both SmartMotors' identity records side by side. The
// widgets only hold the values; AxisDataEditor reads, checks and writes them by control id
// (object names carry the ids: "1057" ... "1081", OK "1", Cancel "2").

#include <QDialog>

#include <map>
#include <string>

#include "app/axis_data_editor.h"
#include "app/window_view.h"

class QButtonGroup;
class QGridLayout;
class QLineEdit;
class QRadioButton;
class QWidget;

namespace talvane {

class Clock;
class OperatorPrompt;
class SkyScanLink;

class AxisDataEditDlg : public QDialog, public WindowView {
    Q_OBJECT
public:
    AxisDataEditDlg(SkyScanLink& link, OperatorPrompt& prompt, const Clock& clock, QWidget* parent = nullptr);

    // Reads both motors (the dialog's initialisation), then runs modally.
    int exec() override;

    // WindowView, GUI thread only. Texts are Latin-1: one character per record byte, so any
    // record read from a motor shows and writes back unchanged.
    void setCaption(const std::string& caption) override;
    void setIcon(int) override {}  // the dialog keeps its parent's icon
    void addSystemMenuItem(int, const std::string&) override {}  // none in this dialog
    void setFieldText(int id, const std::string& text) override;
    std::string fieldText(int id) const override;
    void setChecked(int id, bool checked) override;
    bool isChecked(int id) const override;
    void clearReferenceList() override {}  // the main window's alone
    void addReferenceBody(const std::string&, int) override {}

protected:
    void accept() override;

private:
    void addEdit(QGridLayout* grid, int row, int column, int id, bool readOnly);
    void addRadioPair(QGridLayout* grid, int row, int column, int firstId, int secondId, const char* firstText,
                      const char* secondText);

    AxisDataEditor editor_;
    std::map<int, QLineEdit*> edits_;
    std::map<int, QRadioButton*> radios_;
    std::map<int, QButtonGroup*> radioGroups_;
};

// Button 1055 of the main window: runs the editor modally on the window thread over the
// pointing head's link; the result is of no interest.
void runAxisDataEditDlg(QWidget* parent, SkyScanLink& link, OperatorPrompt& prompt, const Clock& clock);

}  // namespace talvane
