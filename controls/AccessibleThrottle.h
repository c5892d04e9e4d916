// AccessibleThrottle: keeps the change events a control sends to assistive technology down to one
// per interval, so that a control updated every 10 ms does not flood a screen reader. A change that
// comes too soon is held and sent once the interval is over (the receiver then reads the latest
// state). Held kinds go out in the order they were first held, so value and name changes take
// turns. The clock is a parameter, so tests drive it exactly; the owner of the throttle owns it.
#pragma once

#include <QAccessible>
#include <QTimer>

#include <functional>
#include <vector>

namespace qd::controls {

class TAccessibleThrottle {
public:
    // Milliseconds from any fixed start; never decreasing.
    using TClock = std::function<qint64()>;
    using TSend = std::function<void(QAccessible::Event kind)>;

    // The steady clock of the machine.
    static qint64 SteadyMilliseconds();

    TAccessibleThrottle(qint64 intervalMs, TSend send, TClock clock = SteadyMilliseconds);
    TAccessibleThrottle(const TAccessibleThrottle&) = delete;
    TAccessibleThrottle& operator=(const TAccessibleThrottle&) = delete;

    void SetClock(TClock clock) { FClock = std::move(clock); }
    qint64 Interval() const { return FInterval; }

    // A change of this kind happened: sent now when the interval since the last event is over,
    // else held until it is.
    void Changed(QAccessible::Event kind);

    // Sends the first held kind when its time has come; otherwise waits again. The timer calls it.
    void SendDue();

    // The kinds held, in the order they go out.
    const std::vector<QAccessible::Event>& Held() const { return FHeld; }

private:
    // True when an event may go now; it then counts as sent.
    bool TryPass();
    qint64 WaitLeft() const;
    void ArmTimer();

    qint64 FInterval;
    TSend FSend;
    TClock FClock;
    bool FSentAny = false;
    qint64 FLastSent = 0;
    std::vector<QAccessible::Event> FHeld;
    QTimer FTimer;
};

} // namespace qd::controls
