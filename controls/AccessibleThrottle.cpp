#include "controls/AccessibleThrottle.h"

#include <algorithm>
#include <chrono>

namespace qd::controls {

qint64 TAccessibleThrottle::SteadyMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TAccessibleThrottle::TAccessibleThrottle(qint64 intervalMs, TSend send, TClock clock)
    : FInterval(intervalMs), FSend(std::move(send)), FClock(std::move(clock)) {
    FTimer.setSingleShot(true);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { SendDue(); });
}

bool TAccessibleThrottle::TryPass() {
    const qint64 now = FClock();
    if (FSentAny && now - FLastSent < FInterval) {
        return false;
    }
    FSentAny = true;
    FLastSent = now;
    return true;
}

qint64 TAccessibleThrottle::WaitLeft() const {
    return FSentAny ? std::max<qint64>(0, FLastSent + FInterval - FClock()) : 0;
}

void TAccessibleThrottle::ArmTimer() {
    if (!FHeld.empty() && !FTimer.isActive()) {
        // At least a millisecond, so that a clock a test holds still does not make the timer spin.
        FTimer.start(static_cast<int>(std::clamp<qint64>(WaitLeft(), 1, FInterval)));
    }
}

void TAccessibleThrottle::Changed(QAccessible::Event kind) {
    // A kind already held stays in its place: the receiver reads the latest state when it goes.
    if (std::find(FHeld.begin(), FHeld.end(), kind) == FHeld.end()) {
        FHeld.push_back(kind);
    }
    SendDue();
}

void TAccessibleThrottle::SendDue() {
    if (!FHeld.empty() && TryPass()) {
        const QAccessible::Event kind = FHeld.front();
        FHeld.erase(FHeld.begin());
        FSend(kind);
    }
    ArmTimer();
}

} // namespace qd::controls
