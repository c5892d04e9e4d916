/*
 * Sets up the simple skinned widgets in their constructors. The panel chooses at paint time
 * between the skin's PAGE section and ordinary frame painting; the label rebuilds its accessible
 * name whenever its caption or accessible label changes; the save dialog turns a pipe-separated
 * filter into Qt name filters and runs a non-native file dialog modally.
 */
#include "controls/SkinWidgets.h"

#include "controls/AccessibleFactory.h"
#include "controls/SkinManager.h"

#include <QFileDialog>
#include <QPainter>
#include <QStyle>

TSkinPanel::TSkinPanel(QWidget* parent) : QFrame(parent) {
    qd::controls::InstallAccessibleFactory();
    // Matches the style sheet's QFrame[skinPage="true"] rule, which gives the panel the page
    // gradient.
    setProperty("skinPage", true);
    setAutoFillBackground(false);
    setFrameShape(QFrame::NoFrame);
}

// With an active skin the panel paints the PAGE section itself and skips QFrame's painting;
// otherwise it is an ordinary frame.
void TSkinPanel::paintEvent(QPaintEvent* event) {
    if (const TSkinManager* skin = TSkinManager::Active()) {
        QPainter painter(this);
        skin->PaintSection(painter, QStringLiteral("PAGE"), rect());
        return;
    }
    QFrame::paintEvent(event);
}

TSkinLabel::TSkinLabel(QWidget* parent) : QLabel(parent) {}

void TSkinLabel::SetCaption(const QString& caption) {
    setText(caption);
    adjustSize();
    UpdateAccessibleName();
}

void TSkinLabel::SetAccessibleLabel(const QString& label) {
    FAccessibleLabel = label;
    UpdateAccessibleName();
}

// Called after setText by SetCaption, so the name follows the caption. With no accessible label
// the name is empty; comparing first skips setAccessibleName when nothing changed.
void TSkinLabel::UpdateAccessibleName() {
    const QString name =
        FAccessibleLabel.isEmpty() ? QString() : FAccessibleLabel + QStringLiteral(": ") + text();
    if (name != accessibleName()) {
        setAccessibleName(name); // tells assistive technology of the new name
    }
}

TSkinBitBtn::TSkinBitBtn(QWidget* parent) : QPushButton(parent) {
    setText(QStringLiteral("Abort"));
    setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
}

TSkinCheckBox::TSkinCheckBox(QWidget* parent) : QCheckBox(parent) {}

TSkinSaveDialog::TSkinSaveDialog(QWidget* parent) : QObject(parent), FParentWidget(parent) {}

// Pairs up the parts and drops a trailing unpaired one: "Setup|*.exe;*.msi|All|*.*" gives "Setup
// (*.exe *.msi)" and "All (*.*)"; a filter with no '|' gives no filters.
QStringList TSkinSaveDialog::QtNameFilters(const QString& filter) {
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        result << QStringLiteral("%1 (%2)").arg(
            parts[i], QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')));
    }
    return result;
}

// FileName is preselected; on cancel or an empty selection it is left unchanged, otherwise it
// takes the first selected file.
bool TSkinSaveDialog::Execute() {
    QFileDialog dialog(FParentWidget);
    dialog.setObjectName(QStringLiteral("SkinSaveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Replacing a file the user already has loses data: the dialog asks first.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setNameFilters(QtNameFilters(Filter));
    dialog.selectFile(FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    FileName = dialog.selectedFiles().constFirst();
    return true;
}
