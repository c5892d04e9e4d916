// SkinGauge: a progress gauge showing a 64-bit value within a range as a bar (or pie, needle, or
// text alone) with a one-line text: the percentage (or the value) followed by a suffix.
// Setters keep MinValue <= Progress <= MaxValue and repaint at once. The pictures are made by the
// free functions below (RenderGaugePlain, RenderGaugeSkinned), which tests call directly; the
// widget owns its cached pictures, its light picture and its animation timer. Assistive technology
// sees a progress bar (SkinGaugeAccessible); the gauge tells it of value and text changes through
// a throttle, at most one event per 100 ms.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "controls/AccessibleThrottle.h"

#include <functional>
#include <stdexcept>

class QPainter;
class TSkinManager;

enum TSkinGaugeKind : unsigned char { gkText, gkHorizontalBar, gkVerticalBar, gkPie, gkNeedle };
enum TSkinGaugeBorderStyle : unsigned char { bsNone, bsSingle };

// Raised when MinValue would exceed MaxValue or the reverse.
class EInvalidOperation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace qd::controls {

// Rounds to the nearest integer, a value exactly halfway going to the even neighbour.
qint64 RoundHalfEven(long double value);

// The progress as a whole percentage of the range, rounded half to even; 0 for an empty range.
qint64 GaugePercentDone(qint64 minValue, qint64 maxValue, qint64 progress);

// The skinned fill length: rounded(P / R * length), 0 for an empty range, at most length.
int GaugeFillLength(qint64 minValue, qint64 maxValue, qint64 progress, int length);

// Everything a picture of the gauge depends on.
struct GaugeState {
    QSize size{120, 30};
    qint64 minValue = 0;
    qint64 maxValue = 100;
    qint64 progress = 0;
    TSkinGaugeKind kind = gkHorizontalBar;
    TSkinGaugeBorderStyle borderStyle = bsSingle;
    QColor foreColor = Qt::black;
    QColor backColor = Qt::white;
    QColor color = QColor(240, 240, 240); // the control's own colour, behind the pie and the dial
    QFont font;
    QString section = QStringLiteral("GAUGE"); // the gauge's own skin section
    bool showText = true;
    QString text;     // the text drawn over the background
    QString fillText; // the text drawn over the filled part (skin only)
};

// Paints the gauge without a skin: a black base, the figure and the text combined into it by
// exclusive-or, all off-screen. A null image when the size is empty.
QImage RenderGaugePlain(const GaugeState& state);

// The skinned pictures a gauge keeps between paints.
struct GaugeSkinCache {
    quint64 generation = 0;
    QSize backgroundSize;
    QImage background;
    QString fillSection;
    QSize fillSize; // the gauge's size the fill was made for
    int fillLength = -1;
    QImage fill;
};

// How the light spot is drawn: its picture at drawn size and its position along the bar.
struct GaugeLight {
    const QImage* picture = nullptr; // null: no light
    int position = 9999;
};

// Paints the gauge with a skin into painter (the gauge's top left at the origin). Animated selects
// the turned horizontal fill for a vertical bar.
void PaintGaugeSkinned(QPainter& painter, const GaugeState& state, const TSkinManager& skin, bool animated,
                       const QString& progressSkin, GaugeSkinCache& cache, const GaugeLight& light);

// The same, into a picture of the gauge's size.
QImage RenderGaugeSkinned(const GaugeState& state, const TSkinManager& skin, bool animated,
                          const QString& progressSkin, GaugeSkinCache& cache, const GaugeLight& light);

} // namespace qd::controls

class TSkinGauge : public QWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* sender)>;
    using TPrintTextEvent = std::function<void(QObject* sender, QString& textToPrint)>;

    explicit TSkinGauge(QWidget* parent = nullptr);
    ~TSkinGauge() override;

    qint64 MinValue() const { return FMinValue; }
    qint64 MaxValue() const { return FMaxValue; }
    qint64 Progress() const { return FProgress; }
    void SetMinValue(qint64 value) { SetValue(0, value); }
    void SetMaxValue(qint64 value) { SetValue(1, value); }
    void SetProgress(qint64 value) { SetValue(2, value); }
    // The shared setter of the 64-bit values: 0 MinValue, 1 MaxValue, 2 Progress.
    void SetValue(int index, qint64 value);
    void AddProgress(qint64 value);

    // The progress as a whole percentage of the range, rounded half to even; 0 for an empty range.
    qint64 PercentDone() const;

    // While stored settings are being loaded the range checks are skipped, so that MinValue and
    // MaxValue can arrive in any order; EndLoading starts the light when it should run.
    void BeginLoading() { FLoading = true; }
    void EndLoading();

    QString Suffix() const { return FSuffix; }
    void SetSuffix(const QString& suffix);

    TSkinGaugeKind Kind() const { return FKind; }
    void SetKind(TSkinGaugeKind kind);
    TSkinGaugeBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TSkinGaugeBorderStyle style);

    bool Animated() const { return FAnimated; }
    bool ShowText() const { return FShowText; }
    bool CalcPercents() const { return FCalcPercents; }
    void SetAnimated(bool value) { SetBoolean(0, value); }
    void SetShowText(bool value) { SetBoolean(1, value); }
    void SetCalcPercents(bool value) { SetBoolean(2, value); }
    // The shared setter of the flags: 0 Animated, 1 ShowText, 2 CalcPercents.
    void SetBoolean(int index, bool value);

    QColor BackColor() const { return FBackColor; }
    QColor ForeColor() const { return FForeColor; }
    void SetBackColor(const QColor& color) { SetColor(0, color); }
    void SetForeColor(const QColor& color) { SetColor(1, color); }
    // The shared setter of the colours: 0 BackColor, 1 ForeColor.
    void SetColor(int index, const QColor& color);

    // The skin section of the filled part; empty: "PROGRESSH" (or "PROGRESSV").
    QString ProgressSkin() const { return FProgressSkin; }
    void SetProgressSkin(const QString& section);
    // The gauge's own skin section (its background), "GAUGE" by default.
    QString SkinSection() const { return FSkinSection; }
    void SetSkinSection(const QString& section);

    // The text the gauge shows: the percentage (or the value) immediately followed by the suffix,
    // before OnPaintText.
    QString DisplayText() const;
    // The text as drawn: DisplayText after OnPaintText. Assistive technology reads it as the name.
    QString ShownText() const;

    // The clock of the throttle on change events for assistive technology (tests set their own).
    void SetAccessibleClock(qd::controls::TAccessibleThrottle::TClock clock);
    static constexpr int kAccessibleEventInterval = 100; // ms: at most 10 events a second

    TNotifyEvent OnChange;
    TPrintTextEvent OnPaintText;

    // The light-spot animation, open for tests: one tick advances the clock by 12 ms.
    void AnimationTick();
    bool AnimationRunning() const { return FTimer.isActive(); }
    int AnimationPosition() const { return FAnimationPosition; }
    int AnimationClock() const { return FAnimationClock; }
    // The length of the bar the light runs along: the width, or the height for a vertical bar.
    int BarLength() const;

    // The picture the next paint shows.
    QImage Render();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void RepaintNow();
    void PaintSkinned(QPainter& painter, const TSkinManager& skin);
    void UpdateTimer();
    bool TimerWanted() const;
    void SkinRefreshed();
    void SkinRemoved();
    // Queues value and name change events for assistive technology when they changed.
    void NoteAccessibleChange();
    void SendAccessibleEvent(QAccessible::Event kind);
    qd::controls::GaugeState MakeState() const;
    const QImage* LightPicture();

    qint64 FMinValue = 0;
    qint64 FMaxValue = 100;
    qint64 FProgress = 0;
    QString FSuffix = QStringLiteral("%");
    TSkinGaugeKind FKind = gkHorizontalBar;
    TSkinGaugeBorderStyle FBorderStyle = bsSingle;
    bool FAnimated = true;
    bool FShowText = true;
    bool FCalcPercents = true;
    QColor FForeColor = Qt::black;
    QColor FBackColor = Qt::white;
    QString FProgressSkin;
    QString FSkinSection = QStringLiteral("GAUGE");

    int FAnimationPosition = 9999;
    int FAnimationClock = 2223;
    bool FInAnimationTick = false;
    bool FLoading = false;
    QTimer FTimer;
    qd::controls::GaugeSkinCache FCache;
    QImage FLight;     // the light picture as loaded
    QImage FLightWork; // the light at its drawn size

    // What assistive technology was last told of, and the throttle on telling it.
    qint64 FNotedMin = 0, FNotedMax = 100, FNotedProgress = 0;
    QString FNotedText = QStringLiteral("0%");
    qd::controls::TAccessibleThrottle FAccessibleEvents{
        kAccessibleEventInterval, [this](QAccessible::Event kind) { SendAccessibleEvent(kind); }};
};
