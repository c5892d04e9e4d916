// Dialogs: the program's modal message boxes. Each returns when the user has answered it.
#pragma once

#include <QString>

class QWidget;

namespace qd::app {

// An error box: caption "Error", error icon, one button "OK".
void ShowErrorBox(QWidget* parent, const QString& text);

// The confirmation box: caption "Confirm", buttons "&Yes" (default) and "&No". True only for Yes;
// a box that closes without an answer counts as No.
bool AskConfirmation(QWidget* parent, const QString& text);

// A plain box with the text, no icon and only an OK button.
void ShowPlainBox(QWidget* parent, const QString& text);

// Closes every open modal dialog and box of the program without an answer, as its Cancel or No
// would: each returns to the code that opened it, which goes on as after a cancel.
void CloseOpenDialogs();

} // namespace qd::app
