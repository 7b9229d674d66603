#pragma once
// The About box, dialog 100: the icon, the program's name and version, and OK.

#include <QDialog>

namespace talvane {

class AboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit AboutDlg(QWidget* parent = nullptr);
};

}  // namespace talvane
