/*
 * Holds the built-in skin: the first manager built registers itself in g_active, and Active()
 * hands it out only while its skin is switched on. Every switch on or off and every animation
 * change goes through Announce, which moves the global generation counter and emits on the manager
 * and, for the registered one, on the shared TSkinEvents object. Drawing is answered by section
 * name: PaintSection, the colour queries and the lazily built check-box pixmaps all take their
 * colours from the SkinPalette constants. ApplyToWindow pushes the palette and style sheet to one
 * window and to the whole application.
 */
#include "controls/SkinManager.h"

#include "controls/SkinPalette.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>

namespace {

// Set only by a constructor when no manager is registered, and cleared only by that manager's
// destructor; a second manager built while one is registered never reaches Events() through
// Announce.
TSkinManager* g_active = nullptr;
// Starts at 1 and only increases, so Generation() never returns 0.
quint64 g_generation = 1;

using namespace qd::skin;

// Installed application-wide by ApplyToWindow. Focus rules grow the border and shrink the padding
// by the same amount, so the widget keeps its size: a button goes from a 1px border with 2px
// padding to a 2px border with 1px padding, and the check indicator from 14px plus a 1px border
// each side (16) to 12px plus 2px each side (16).
const char* kStyleSheet = R"(
QWidget#FormMain, QFrame[skinPage="true"] {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #23272e, stop:1 #1c1f24);
    color: #f0f1f2;
}
QLabel { color: #f0f1f2; background: transparent; }
QPushButton {
    color: #f0f1f2;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3a414c, stop:1 #2e343d);
    border: 1px solid #4a5260;
    border-radius: 4px;
    padding: 2px 2px;
}
QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #454d5a, stop:1 #373e48); }
QPushButton:pressed { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #262b33, stop:1 #2b3038); }
QPushButton:focus { border: 2px solid #6a9be0; padding: 1px 1px; }
QPushButton:disabled { color: #6b7380; }
QCheckBox { color: #f0f1f2; background: transparent; spacing: 6px; }
QCheckBox::indicator {
    width: 14px; height: 14px; border-radius: 3px;
    border: 1px solid #8a93a3; background: #2c313a;
}
QCheckBox::indicator:checked { background: #3d6fb6; border: 1px solid #3d6fb6; }
QCheckBox:focus { color: #ffffff; }
QCheckBox::indicator:focus { width: 12px; height: 12px; border: 2px solid #6a9be0; }
QDialog { background: #23272e; color: #f0f1f2; }
QDialog QPushButton { padding: 4px 14px; min-width: 56px; }
QDialog QPushButton:focus { padding: 3px 13px; }
)";

} // namespace

// FActive starts true, so the registered manager announces a refresh at once: the generation goes
// from 1 to 2 and both its own and the shared SkinRefreshed fire. A manager that does not register
// announces nothing here.
TSkinManager::TSkinManager(QObject* parent) : QObject(parent) {
    if (!g_active) {
        g_active = this;
        Announce(true);
    }
}

// Only the registered manager frees the slot. The shared SkinRemoved is sent only if its skin was
// still on; a manager switched off has already sent it through SetActive(false).
TSkinManager::~TSkinManager() {
    if (g_active == this) {
        g_active = nullptr;
        if (FActive) {
            ++g_generation;
            emit Events()->SkinRemoved();
        }
    }
}

// A function-local static, built on first use and kept to program exit, so controls can connect
// before any manager exists and stay connected after it is gone.
TSkinEvents* TSkinManager::Events() {
    static TSkinEvents events;
    return &events;
}

quint64 TSkinManager::Generation() {
    return g_generation;
}

// The generation moves on every call, even for an unregistered manager; its own signals fire
// either way, but only the registered manager reaches the shared events.
void TSkinManager::Announce(bool refreshed) {
    ++g_generation;
    if (refreshed) {
        emit SkinRefreshed();
        if (g_active == this) {
            emit Events()->SkinRefreshed();
        }
    } else {
        emit SkinRemoved();
        if (g_active == this) {
            emit Events()->SkinRemoved();
        }
    }
}

// FUpdating is a set, so holding the same control twice needs only one EndUpdating to release it.
void TSkinManager::BeginUpdating(QWidget* control) {
    FUpdating.insert(control);
}

// Repaints only a control that was actually held; a null or unknown pointer does nothing.
// findChildren searches recursively, so every descendant is repainted too.
void TSkinManager::EndUpdating(QWidget* control) {
    if (FUpdating.remove(control) && control) {
        control->update();
        for (QWidget* child : control->findChildren<QWidget*>()) {
            child->update();
        }
    }
}

bool TSkinManager::IsUpdating(const QWidget* control) const {
    return FUpdating.contains(control);
}

// Null both when no manager is registered and when the registered one has its skin off, so callers
// treat the two cases alike.
TSkinManager* TSkinManager::Active() {
    return g_active && g_active->FActive ? g_active : nullptr;
}

// Setting the same value returns before Announce, so the generation does not move and no signal
// fires.
void TSkinManager::SetActive(bool active) {
    if (FActive == active) {
        return;
    }
    FActive = active;
    Announce(active);
}

// Announces with the current on/off state: changing animation while the skin is off moves the
// generation and emits SkinRemoved again.
void TSkinManager::SetAnimationAllowed(bool allowed) {
    if (FAnimation != allowed) {
        FAnimation = allowed;
        Announce(FActive);
    }
}

// Switching off clears the window's and the application's style sheets; palettes set by an earlier
// call are left as they were.
void TSkinManager::ApplyToWindow(QWidget* window) const {
    if (!FActive) {
        window->setStyleSheet(QString());
        qApp->setStyleSheet(QString());
        return;
    }
    // Starts from the window's own palette, so roles not set below keep their values.
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, kPageTop);
    palette.setColor(QPalette::WindowText, kText);
    palette.setColor(QPalette::Base, kListBackground);
    palette.setColor(QPalette::Text, kText);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x41, 0x4c));
    palette.setColor(QPalette::ButtonText, kText);
    palette.setColor(QPalette::Highlight, kAccent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    window->setPalette(palette);
    // The message boxes and the save dialog, some shown before the window, share the look.
    QApplication::setPalette(palette);
    // Set last, this replaces any style sheet the application had.
    qApp->setStyleSheet(QString::fromLatin1(kStyleSheet));
}

// Exact, case-sensitive names; PaintSection and callers rely on this same list of six.
bool TSkinManager::HasSection(const QString& section) const {
    // The built-in skin has no list-selection section: a selected row is a solid fill in the
    // highlight colour, which differs for a focused and an unfocused list.
    return section == QLatin1String("GAUGE") || section == QLatin1String("PROGRESSH") ||
           section == QLatin1String("PROGRESSV") || section == QLatin1String("LISTBOX") ||
           section == QLatin1String("HEADER") || section == QLatin1String("PAGE");
}

// Returns false without drawing for an unknown name or an empty rect. save/restore keeps the
// caller's pen and state unchanged.
bool TSkinManager::PaintSection(QPainter& painter, const QString& section, const QRect& rect) const {
    if (!HasSection(section) || rect.isEmpty()) {
        return false;
    }
    painter.save();
    if (section == QLatin1String("PROGRESSH") || section == QLatin1String("PROGRESSV")) {
        const bool vertical = section == QLatin1String("PROGRESSV");
        // A vertical bar's gradient runs across its width, left to right, and a horizontal one's
        // top to bottom; the light line below is on the left or top edge to match.
        QLinearGradient g(rect.topLeft(), vertical ? rect.topRight() : rect.bottomLeft());
        g.setColorAt(0, kFillTop);
        g.setColorAt(1, kFillBottom);
        painter.fillRect(rect, g);
        painter.setPen(QColor(255, 255, 255, 70));
        painter.drawLine(rect.topLeft(), vertical ? rect.bottomLeft() : rect.topRight());
    } else if (section == QLatin1String("GAUGE") || section == QLatin1String("LISTBOX")) {
        painter.fillRect(rect, kListBackground);
        painter.setPen(kListBorder);
        // With a 1-pixel pen, drawRect covers one pixel more than the rect on the right and
        // bottom; shrinking by one keeps the frame inside: a 100×20 rect at 0,0 gets its frame on
        // columns 0–99 and rows 0–19.
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
        if (section == QLatin1String("GAUGE")) {
            painter.setPen(QColor(0x18, 0x1b, 0x20));
            // A darker row just under the top frame line, stopping one pixel short of each side
            // line.
            painter.drawLine(rect.left() + 1, rect.top() + 1, rect.right() - 1, rect.top() + 1);
        }
    } else if (section == QLatin1String("HEADER")) {
        QLinearGradient g(rect.topLeft(), rect.bottomLeft());
        g.setColorAt(0, QColor(0x3a, 0x41, 0x4c));
        g.setColorAt(1, QColor(0x30, 0x36, 0x40));
        painter.fillRect(rect, g);
    } else {
        // Only PAGE reaches here, as HasSection passed and every other name was handled above.
        QLinearGradient g(rect.topLeft(), rect.bottomLeft());
        g.setColorAt(0, kPageTop);
        g.setColorAt(1, kPageBottom);
        painter.fillRect(rect, g);
    }
    painter.restore();
    return true;
}

QColor TSkinManager::SectionFontColor(const QString& section) const {
    if (section == QLatin1String("PROGRESSH") || section == QLatin1String("PROGRESSV")) {
        return Qt::white;
    }
    if (section == QLatin1String("HEADER")) {
        return QColor(0xaa, 0xb2, 0xbf);
    }
    // Every section other than the progress bars and HEADER, including names HasSection does not
    // know, gets the normal text colour.
    return kText;
}

QColor TSkinManager::SectionBackgroundColor(const QString& section) const {
    if (section == QLatin1String("PROGRESSH") || section == QLatin1String("PROGRESSV")) {
        return kFillBottom;
    }
    if (section == QLatin1String("HEADER")) {
        return QColor(0x35, 0x3b, 0x45);
    }
    if (section == QLatin1String("PAGE")) {
        return kPageTop;
    }
    return kListBackground;
}

// One frame colour for every section, whatever the name.
QColor TSkinManager::SectionFrameColor(const QString&) const {
    return kListBorder;
}

QColor TSkinManager::HighlightColor(bool focused) const {
    return focused ? kAccent : kAccentMuted;
}

QColor TSkinManager::HighlightTextColor() const {
    return Qt::white;
}

// Out-of-range states become 0 or 2. Slot = state*2 + faded gives six slots: state 2 faded is slot
// 5. Pixmaps are built on first request and kept; the array is mutable so this const method can
// fill it.
QPixmap TSkinManager::SmallCheckBox(int state, bool faded) const {
    state = std::clamp(state, 0, 2);
    QPixmap& cached = FCheckBoxes[static_cast<size_t>(state * 2 + (faded ? 1 : 0))];
    if (cached.isNull()) {
        cached = MakeSmallCheckBox(state, faded);
    }
    return cached;
}

// A 16×16 transparent pixmap; the box sits at half-pixel offsets so the 1-pixel antialiased
// outline lands on pixel centres. Checked draws a tick, grayed a horizontal dash on a
// half-transparent fill, and faded draws everything at 40% opacity.
QPixmap TSkinManager::MakeSmallCheckBox(int state, bool faded) const {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(faded ? 0.4 : 1.0);
    const QRectF box(0.5, 0.5, 15, 15);
    if (state == 0) {
        p.setPen(QPen(kCheckBorder, 1));
        p.setBrush(kListBackground);
        p.drawRoundedRect(box, 3, 3);
    } else {
        QColor fill = kAccent;
        if (state == 2) {
            fill.setAlpha(128);
        }
        p.setPen(QPen(kAccent, 1));
        p.setBrush(fill);
        p.drawRoundedRect(box, 3, 3);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (state == 1) {
            QPainterPath tick;
            tick.moveTo(4, 8.5);
            tick.lineTo(7, 11.5);
            tick.lineTo(12, 5);
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
        } else {
            p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
        }
    }
    return pixmap;
}
