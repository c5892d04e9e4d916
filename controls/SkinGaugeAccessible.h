// SkinGaugeAccessible: what assistive technology sees of a TSkinGauge: a progress bar whose name is
// the text the gauge shows ("42% Downloading [Kb/s 512.00]") and whose value interface gives the
// gauge's MinValue, MaxValue and Progress. The accessibility cache owns the interface; the gauge
// sends the change events itself (throttled, see AccessibleThrottle).
#pragma once

#include <QAccessibleWidget>

class TSkinGauge;

namespace qd::controls {

class TSkinGaugeAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TSkinGaugeAccessible(TSkinGauge* gauge);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType t) override;

    // The value interface. The gauge only shows a value: writes are ignored.
    QVariant currentValue() const override;
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

private:
    TSkinGauge* Gauge() const;
};

} // namespace qd::controls
