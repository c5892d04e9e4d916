/*
 * Presents a TSkinGauge to assistive technology as a read-only progress bar. Its name is the
 * gauge's shown text, and its value interface reports the progress within the gauge's range.
 */
#include "controls/SkinGaugeAccessible.h"

#include "controls/SkinGauge.h"

namespace qd::controls {

TSkinGaugeAccessible::TSkinGaugeAccessible(TSkinGauge* gauge)
    : QAccessibleWidget(gauge, QAccessible::ProgressBar) {}

TSkinGauge* TSkinGaugeAccessible::Gauge() const {
    // widget() is the gauge passed to the constructor, so the cast holds.
    return static_cast<TSkinGauge*>(widget());
}

QString TSkinGaugeAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name) {
        return Gauge()->ShownText();
    }
    return QAccessibleWidget::text(t);
}

QAccessible::State TSkinGaugeAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    return s;
}

void* TSkinGaugeAccessible::interface_cast(QAccessible::InterfaceType t) {
    if (t == QAccessible::ValueInterface) {
        return static_cast<QAccessibleValueInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(t);
}

QVariant TSkinGaugeAccessible::currentValue() const {
    return Gauge()->Progress();
}

// Writes are ignored, matching the read-only state reported by state().
void TSkinGaugeAccessible::setCurrentValue(const QVariant&) {}

QVariant TSkinGaugeAccessible::maximumValue() const {
    return Gauge()->MaxValue();
}

QVariant TSkinGaugeAccessible::minimumValue() const {
    return Gauge()->MinValue();
}

QVariant TSkinGaugeAccessible::minimumStepSize() const {
    return 0; // the gauge takes any value within its range
}

} // namespace qd::controls
