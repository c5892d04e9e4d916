/*
 * Shows the program's modal message boxes with fixed English titles and button texts, and closes
 * any dialogs still open. Each box gets an object name so it can be found among top-level widgets.
 */
#include "app/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

namespace qd::app {

void ShowErrorBox(QWidget* parent, const QString& text) {
    // The button list starts empty so the only button is the custom "OK" with the accept role.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

bool AskConfirmation(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("ConfirmBox"));
    QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    // Enter picks Yes, and Escape or closing the box picks No.
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    // The result is true only when Yes itself was the clicked button.
    return box.clickedButton() == yes;
}

void ShowPlainBox(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("PlainBox"));
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

void CloseOpenDialogs() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (dialog && dialog->isVisible()) {
            // Each visible top-level dialog ends as rejected, which makes any exec() still waiting
            // on it return.
            dialog->done(QDialog::Rejected);
        }
    }
}

} // namespace qd::app
