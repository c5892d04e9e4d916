/*
 * Sets what assistive technology reads for the main window and each control, and lets Enter press
 * the two buttons. The window takes its title as its name, so the caption must already be set when
 * this runs.
 */
#include "app/AccessibleNames.h"

#include "app/Image.h"
#include "app/Main.h"
#include "controls/SkinCheckListBox.h"
#include "controls/SkinGauge.h"
#include "controls/SkinWidgets.h"

namespace qd::app {

namespace {

// Sets both texts in one call; an empty description clears whatever the control had before.
void Describe(QWidget* widget, const QString& name, const QString& description) {
    widget->setAccessibleName(name);
    widget->setAccessibleDescription(description);
}

} // namespace

void SetAccessibleNames(TFormMain& form) {
    form.setAccessibleName(form.windowTitle());

    // The panels are named without a description; the controls inside them carry the details.
    Describe(form.SkinPanel2, QStringLiteral("Choose a build"), QString());
    Describe(form.Label1, form.Label1->text(), QStringLiteral("Title"));
    Describe(form.SkinCheckListBox1, QStringLiteral("Demo builds for this computer"),
             QStringLiteral("Tick the build to download and install"));
    Describe(form.SkinCheckBox1, form.SkinCheckBox1->text(),
             QStringLiteral("When the download has finished, offers to save a copy of the installer"));
    Describe(form.Button1, form.Button1->text(),
             QStringLiteral("Downloads the ticked build and starts its installer"));

    Describe(form.SkinPanel1, QStringLiteral("Download"), QString());
    // The image shows no text of its own, so the banner's wording serves as both its name and its
    // description.
    Describe(form.Image1, kBannerText, kBannerText);
    form.SkinLabel1->SetAccessibleLabel(QStringLiteral("Installer file"));
    // The gauge's name is the text it shows; the description says what it measures.
    form.SkinGauge1->setAccessibleDescription(QStringLiteral("Download progress"));
    Describe(form.SkinBitBtn1, QStringLiteral("Abort"),
             QStringLiteral("Cancels the download after a confirmation"));

    // A focused button takes Enter as well as Space.
    form.Button1->setAutoDefault(true);
    // Both buttons are set alike, so Enter works on the main path and when aborting.
    form.SkinBitBtn1->setAutoDefault(true);
}

} // namespace qd::app
