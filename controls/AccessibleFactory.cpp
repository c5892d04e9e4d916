/*
 * Supplies Qt's accessibility lookup for the skinned controls. The factory matches the class name
 * Qt passes, checks that the object really is that control, and returns a gauge interface, a plain
 * pane for a panel, or a check-list interface; any other class gets nullptr.
 */
#include "controls/AccessibleFactory.h"

#include "controls/SkinCheckListBox.h"
#include "controls/SkinCheckListBoxAccessible.h"
#include "controls/SkinGauge.h"
#include "controls/SkinGaugeAccessible.h"
#include "controls/SkinWidgets.h"

#include <QAccessibleWidget>

namespace qd::controls {

namespace {

QAccessibleInterface* SkinControlInterface(const QString& className, QObject* object) {
    if (className == QLatin1String("TSkinGauge")) {
        if (auto* gauge = qobject_cast<TSkinGauge*>(object)) {
            return new TSkinGaugeAccessible(gauge);
        }
    } else if (className == QLatin1String("TSkinPanel")) {
        if (auto* panel = qobject_cast<TSkinPanel*>(object)) {
            return new QAccessibleWidget(panel, QAccessible::Pane); // a page of the window
        }
    } else if (className == QLatin1String("TSkinCheckListBox")) {
        if (auto* list = qobject_cast<TSkinCheckListBox*>(object)) {
            return new TSkinCheckListBoxAccessible(list);
        }
    }
    return nullptr;
}

} // namespace

void InstallAccessibleFactory() {
    // The comma expression installs the factory and yields true, and the static local runs it
    // once, so later calls do nothing.
    static const bool installed = (QAccessible::installFactory(SkinControlInterface), true);
    Q_UNUSED(installed);
}

} // namespace qd::controls
