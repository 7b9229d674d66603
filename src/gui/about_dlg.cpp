/*
 * Builds the About box: the drawn icon at 48 px, a version label, and an OK button that accepts
 * the dialog. A fixed-size layout holds the dialog to its contents' size.
 */
#include "gui/about_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/app_icon.h"

namespace talvane {

AboutDlg::AboutDlg(QWidget* parent) : QDialog(parent) {
    // Object names hold numeric ids as text, here the dialog's and, below, its OK button's.
    setObjectName("100");
    setWindowTitle("About Talvane");
    setWindowIcon(talvaneIcon());

    auto* icon = new QLabel(this);
    icon->setPixmap(talvaneIconPixmap(48));
    icon->setAlignment(Qt::AlignTop);

    auto* text = new QLabel("Talvane Version 1.0", this);
    text->setObjectName("aboutText");

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    // Being the default, OK also answers the Enter key.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addSpacing(12);
    row->addWidget(text, 1, Qt::AlignVCenter);
    row->addSpacing(12);
    row->addWidget(ok, 0, Qt::AlignTop);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace talvane
