/*
 * Draws a progress gauge in one of two ways, and keeps a widget's range, text, light animation and
 * assistive-technology reports in step. Without a skin, RenderGaugePlain draws the figure for the
 * gauge's kind and its text off-screen, then combines them into a black picture by exclusive-or.
 * With a skin, PaintGaugeSkinned draws the cached background section and the text, then a fill
 * section cut to the filled length, with a moving light on top. It caches these pictures in a
 * GaugeSkinCache that a new skin generation or a changed key invalidates. TSkinGauge builds a
 * GaugeState from its fields for each paint, and its setters repaint synchronously when the gauge
 * is visible. The light is driven by a 12 ms timer that runs only while animation is wanted and
 * the skin allows it, and value and text changes reach SendAccessibleEvent through a throttle.
 */
#include "controls/SkinGauge.h"

#include "controls/AccessibleFactory.h"
#include "controls/SkinManager.h"
#include "resources/Resources.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QTransform>

#include <cmath>
#include <limits>
#include <numbers>

namespace qd::controls {

namespace {

// These are the fill sections used when no progress skin is set; PROGRESSV is the upright vertical
// fill.
const QString kProgressH = QStringLiteral("PROGRESSH");
const QString kProgressV = QStringLiteral("PROGRESSV");
// This is the drawn width of the light picture in pixels; each animation cycle restarts the light
// this far left of the bar, so it slides in from outside.
constexpr int kLightLength = 300;

// The distance from a to b (b >= a) without overflow, exactly, in extended precision.
long double Span(qint64 a, qint64 b) {
    // The unsigned subtraction is exact whenever b >= a, even when the distance does not fit
    // qint64: Span(min, max) over the whole qint64 range is 2^64 - 1.
    return static_cast<long double>(static_cast<quint64>(b) - static_cast<quint64>(a));
}

// rounded(extent * P / R): the product as a 64-bit integer when it fits, the quotient in
// floating point.
qint64 ScaledExtent(int extent, qint64 minValue, qint64 maxValue, qint64 progress) {
    const long double range = Span(minValue, maxValue);
    // done is P - min, exact as unsigned. The integer path is taken only when done fits qint64 and
    // extent * done does not overflow.
    const quint64 done = static_cast<quint64>(progress) - static_cast<quint64>(minValue);
    qint64 product = 0;
    if (done <= static_cast<quint64>(std::numeric_limits<qint64>::max()) &&
        !__builtin_mul_overflow(static_cast<qint64>(extent), static_cast<qint64>(done), &product)) {
        // With extent 119, range 0..100 and progress 50, the product is 5950, and 5950 / 100 =
        // 59.5 rounds to the even neighbour 60.
        return RoundHalfEven(static_cast<long double>(product) / range);
    }
    return RoundHalfEven(static_cast<long double>(extent) * static_cast<long double>(done) / range);
}

// Draws the figure of the gauge's kind inside the inner rectangle given by its edges (right and
// bottom exclusive), as the gauge without a skin does.
void DrawPlainFigure(QPainter& p, const GaugeState& s, int left, int top, int right, int bottom) {
    // inner holds the same edges as a QRect, whose right and bottom are inclusive, hence the -1.
    // The fill lambda likewise takes exclusive right and bottom edges and skips empty or inverted
    // spans, so a zero-length bar draws nothing.
    const QRect inner(QPoint(left, top), QPoint(right - 1, bottom - 1));
    const auto fill = [&p](int x1, int y1, int x2, int y2, const QColor& color) {
        if (x2 > x1 && y2 > y1) {
            p.fillRect(QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)), color);
        }
    };
    // w and h are one more than the inner width and height. With a single border on a 120 by 30
    // gauge, left 1 and right 119 give w 119.
    const int w = right - left + 1;
    const int h = bottom - top + 1;
    const bool emptyRange = s.maxValue == s.minValue;
    // wPrime and hPrime size the pie and dial box; with a single border they add the border pixel
    // back.
    const int wPrime = right - left + (s.borderStyle == bsSingle ? 1 : 0);
    const int hPrime = bottom - top + (s.borderStyle == bsSingle ? 1 : 0);
    const qint64 percent = GaugePercentDone(s.minValue, s.maxValue, s.progress);
    switch (s.kind) {
    case gkText:
        p.fillRect(inner, s.backColor);
        break;
    case gkHorizontalBar: {
        p.fillRect(inner, s.backColor);
        if (emptyRange) {
            break;
        }
        // The filled width is capped at w. x serves as the exclusive right edge of the fill and h
        // as its bottom edge.
        const qint64 x = std::min<qint64>(ScaledExtent(w, s.minValue, s.maxValue, s.progress), w);
        if (x > 0) {
            fill(left, top, static_cast<int>(x), h, s.foreColor);
        }
        break;
    }
    case gkVerticalBar: {
        p.fillRect(inner, s.backColor);
        if (emptyRange) {
            break;
        }
        // The fill grows up from h. For a full range y equals h and is cut to h - 1, so with h 29
        // the fill starts at row 1, the top of the inner rectangle under a single border.
        qint64 y = ScaledExtent(h, s.minValue, s.maxValue, s.progress);
        if (y >= h) {
            y = h - 1;
        }
        fill(left, h - static_cast<int>(y), w, h, s.foreColor);
        break;
    }
    case gkPie: {
        // The pie's corners show the control's own colour, and the circle is outlined in foreColor
        // over backColor.
        p.fillRect(inner, s.color);
        const QRect box(left, top, wPrime - left - 1, hPrime - top - 1);
        p.setPen(QPen(s.foreColor, 1));
        p.setBrush(s.backColor);
        p.drawEllipse(box);
        if (percent > 0) {
            p.setBrush(s.foreColor);
            // Qt angles are sixteenths of a degree. The pie starts at twelve o'clock and a
            // negative span runs clockwise, so 25 percent gives 90 degrees, a span of -1440.
            p.drawPie(box, 90 * 16, -static_cast<int>(RoundHalfEven(percent * 3.6L * 16)));
        }
        break;
    }
    case gkNeedle: {
        p.fillRect(inner, s.color);
        // The box is about twice the inner height, so only its upper half shows: the chord from 0
        // to 180 degrees forms a dial resting on the bottom line.
        const QRect box(left, top, wPrime - left - 1, 2 * hPrime - 1 - top - 1);
        p.setPen(QPen(s.foreColor, 1));
        p.setBrush(s.backColor);
        p.drawChord(box, 0, 180 * 16);
        p.drawLine(left, bottom - 1, right - 1, bottom - 1);
        if (percent > 0) {
            // The angle runs from 0 to pi as the percentage goes from 0 to 100. The tip passes
            // through the top at 50 percent (x = c, y = 0) and reaches x = 2c on the bottom line
            // at 100 percent.
            const long double a = percent * std::numbers::pi_v<long double> / 100;
            const int c = s.size.width() / 2;
            const QPoint tip(static_cast<int>(RoundHalfEven((1 - std::cos(a)) * c)),
                             static_cast<int>(RoundHalfEven((1 - std::sin(a)) * (bottom - 1))));
            p.drawLine(QPoint(c, bottom - 1), tip);
        }
        break;
    }
    }
}

// Combines picture into base by exclusive-or of the pixel values.
void XorInto(QImage& base, const QImage& picture) {
    QPainter p(&base);
    // The raster operation XORs the source bits into the destination bits rather than blending
    // them.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.drawImage(0, 0, picture);
}

QImage BlackPicture(const QSize& size) {
    QImage picture(size, QImage::Format_RGB32);
    // A black picture is the neutral start for exclusive-or, because XOR with black leaves a
    // picture's colour unchanged.
    picture.fill(Qt::black);
    return picture;
}

// Paints section into a picture of the given size.
QImage SectionPicture(const TSkinManager& skin, const QString& section, const QSize& size) {
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    // The picture is filled with the section's background colour first, so parts the section
    // leaves unpainted show that colour.
    picture.fill(skin.SectionBackgroundColor(section));
    QPainter p(&picture);
    skin.PaintSection(p, section, QRect(QPoint(0, 0), size));
    return picture;
}

// Draws one line of text centred in area, in the painter's font.
void DrawCentredText(QPainter& p, const QRect& area, const QString& text, const QColor& color) {
    const QFontMetrics metrics = p.fontMetrics();
    const int x = area.left() + (area.width() - metrics.horizontalAdvance(text)) / 2;
    // y is the baseline: the text box is centred vertically, then moved down by the ascent,
    // because drawText places text on its baseline.
    const int y = area.top() + (area.height() - metrics.height()) / 2 + metrics.ascent();
    p.setPen(color);
    p.drawText(x, y, text);
}

} // namespace

qint64 RoundHalfEven(long double value) {
    const long double rounded = std::nearbyintl(value); // the default mode rounds half to even
    // The negated comparison sends NaN, and anything at or below the qint64 minimum, to the
    // minimum. Values at or above the maximum saturate, so the cast never sees an out-of-range
    // value. For example, 2.5 gives 2 and 3.5 gives 4.
    if (!(rounded > static_cast<long double>(std::numeric_limits<qint64>::min()))) {
        return std::numeric_limits<qint64>::min();
    }
    if (rounded >= static_cast<long double>(std::numeric_limits<qint64>::max())) {
        return std::numeric_limits<qint64>::max();
    }
    return static_cast<qint64>(rounded);
}

qint64 GaugePercentDone(qint64 minValue, qint64 maxValue, qint64 progress) {
    if (maxValue == minValue) {
        return 0;
    }
    // The result is 100/R times P, with each span taken exactly. For range 0..200, progress 1
    // gives 0.5, which rounds to 0, and progress 3 gives 1.5, which rounds to 2.
    return RoundHalfEven((100.0L / Span(minValue, maxValue)) * Span(minValue, progress));
}

int GaugeFillLength(qint64 minValue, qint64 maxValue, qint64 progress, int length) {
    // An empty range and a non-positive length both give no fill.
    if (maxValue == minValue || length <= 0) {
        return 0;
    }
    const qint64 filled = RoundHalfEven(Span(minValue, progress) / Span(minValue, maxValue) * length);
    // The clamp keeps the result within 0..length, so it fits an int. With range 0..3, progress 1
    // and length 100, 33.33 rounds to 33.
    return static_cast<int>(std::clamp<qint64>(filled, 0, length));
}

QImage RenderGaugePlain(const GaugeState& s) {
    if (s.size.width() <= 0 || s.size.height() <= 0) {
        return {};
    }
    // A single border takes one pixel on each side. left, top, right and bottom are the inner
    // edges, with right and bottom exclusive.
    const int inset = s.borderStyle == bsSingle ? 1 : 0;
    const int left = inset, top = inset;
    const int right = s.size.width() - inset, bottom = s.size.height() - inset;
    const QRect inner(QPoint(left, top), QPoint(right - 1, bottom - 1));

    QImage base = BlackPicture(s.size);
    QImage figure = BlackPicture(s.size);
    {
        QPainter p(&figure);
        p.setClipRect(inner);
        DrawPlainFigure(p, s, left, top, right, bottom);
    }
    // XOR with the black base copies the figure in unchanged.
    XorInto(base, figure);

    if (s.showText) {
        // The text is drawn white on black and then XORed in, which inverts the pixels under each
        // glyph so it stays readable over both the fill and the background.
        QImage text = BlackPicture(s.size);
        {
            QPainter p(&text);
            p.setClipRect(inner);
            p.setFont(s.font);
            p.setPen(Qt::white);
            const QFontMetrics metrics(s.font);
            // The text is centred on the inner width and height, measured from the picture's
            // origin.
            const int x = (right - left + 1 - metrics.horizontalAdvance(s.text)) / 2;
            const int y = (bottom - top + 1 - metrics.height()) / 2;
            p.drawText(x, y + metrics.ascent(), s.text);
        }
        XorInto(base, text);
    }
    return base;
}

void PaintGaugeSkinned(QPainter& p, const GaugeState& s, const TSkinManager& skin, bool animated,
                       const QString& progressSkin, GaugeSkinCache& cache, const GaugeLight& light) {
    const QSize size = s.size;
    if (size.width() <= 0 || size.height() <= 0) {
        return;
    }
    // A new skin generation makes every cached picture stale, so the whole cache is cleared before
    // anything is reused.
    if (cache.generation != TSkinManager::Generation()) {
        cache = GaugeSkinCache{};
        cache.generation = TSkinManager::Generation();
    }
    const QString& section = s.section;
    // The background is keyed by size alone, so a caller that changes the section must clear the
    // cache itself, as SetSkinSection does.
    if (cache.backgroundSize != size) {
        cache.background = SectionPicture(skin, section, size);
        cache.backgroundSize = size;
    }

    p.save();
    // The guard restores the painter on every return below.
    const auto restore = qScopeGuard([&p] { p.restore(); });
    p.drawImage(0, 0, cache.background);
    p.setFont(s.font);
    const QRect whole(QPoint(0, 0), size);
    if (s.showText) {
        // The background text is drawn first, in the section's font colour; the fill drawn later
        // covers it wherever the bar is filled.
        DrawCentredText(p, whole, s.text, skin.SectionFontColor(section));
    }

    if (s.kind == gkPie || s.kind == gkNeedle) {
        // Pie and needle are drawn as the plain figure with transparent colours and no border, so
        // only the outlines and the foreColor parts land on the skinned background, antialiased.
        // These kinds use no fill section and end here.
        GaugeState figure = s;
        figure.borderStyle = bsNone;
        p.setClipRect(whole);
        p.setRenderHint(QPainter::Antialiasing);
        figure.color = Qt::transparent;
        figure.backColor = Qt::transparent;
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        DrawPlainFigure(p, figure, 0, 0, size.width(), size.height());
        return;
    }
    // The text kind stops after the background and its text.
    if (s.kind != gkHorizontalBar && s.kind != gkVerticalBar) {
        return;
    }

    const bool vertical = s.kind == gkVerticalBar;
    QString fillSection = progressSkin;
    if (fillSection.isEmpty()) {
        // Without a progress skin, the upright vertical section serves only a non-animated
        // vertical bar; every other bar uses the horizontal one.
        fillSection = vertical && !animated ? kProgressV : kProgressH;
    }
    // If the section is missing, a horizontal bar ends with no fill, while a vertical bar falls
    // back to PROGRESSH.
    if (!skin.HasSection(fillSection)) {
        if (!vertical) {
            return;
        }
        fillSection = kProgressH;
    }
    // turned means the vertical bar draws a horizontal picture rotated a quarter turn. A vertical
    // bar never turns with PROGRESSV, always turns with PROGRESSH, and turns with any other
    // section only when animated.
    const bool turned = vertical && fillSection != kProgressV && (animated || fillSection == kProgressH);
    const int length = vertical ? size.height() : size.width();
    const int thickness = vertical ? size.width() : size.height();
    const int filled = GaugeFillLength(s.minValue, s.maxValue, s.progress, length);
    // An empty fill leaves the cache untouched and draws no fill, light or fill text.
    if (filled <= 0) {
        return;
    }

    // The filled part, in bar coordinates (along, across) when it runs horizontally or is turned.
    const QSize fillSize = vertical && !turned ? QSize(size.width(), filled) : QSize(filled, thickness);
    // The fill is rebuilt when the filled length, the gauge's size or the section changes; a
    // fillLength of -1, set by the widget, forces a rebuild.
    if (cache.fillLength != filled || cache.fillSize != size || cache.fillSection != fillSection) {
        cache.fill = SectionPicture(skin, fillSection, fillSize);
        cache.fillLength = filled;
        cache.fillSize = size;
        cache.fillSection = fillSection;
    }

    // This second save keeps the fill's transform and clip away from the fill text drawn below.
    p.save();
    if (vertical && !turned) {
        // An upright vertical fill sits at the bottom, so its top lies filled pixels above the
        // bottom edge.
        p.translate(0, size.height() - filled);
    } else if (turned) {
        // Moving the origin to the bottom left and turning -90 degrees maps picture x to upward
        // and picture y to rightward. With height 30 and filled 12, picture column 0 lands at y 30
        // and column 12 at y 18.
        p.translate(0, size.height());
        p.rotate(-90);
    }
    const QRect fillRect(QPoint(0, 0), fillSize);
    p.drawImage(0, 0, cache.fill);
    // The light shows only while its left edge is inside the fill, and only on horizontal or
    // turned fills. The clip, in the same bar coordinates, keeps it inside the filled part.
    if (light.picture && light.position < filled && (turned || !vertical)) {
        p.setClipRect(fillRect);
        p.drawImage(light.position, 0, *light.picture);
    }
    p.restore();

    if (s.showText) {
        // After the inner restore the transform is gone, so the fill text is clipped in widget
        // coordinates to the bottom filled rows of a vertical bar, or the left filled columns
        // otherwise. The text is centred on the whole gauge so it lines up with the background
        // text.
        const QRect fillArea = vertical ? QRect(0, size.height() - filled, size.width(), filled)
                                        : QRect(0, 0, filled, size.height());
        p.setClipRect(fillArea);
        DrawCentredText(p, whole, s.fillText, skin.SectionFontColor(fillSection));
    }
}

QImage RenderGaugeSkinned(const GaugeState& s, const TSkinManager& skin, bool animated,
                          const QString& progressSkin, GaugeSkinCache& cache, const GaugeLight& light) {
    if (s.size.width() <= 0 || s.size.height() <= 0) {
        return {};
    }
    // The picture starts transparent, so pixels nothing paints stay see-through.
    QImage out(s.size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    PaintGaugeSkinned(p, s, skin, animated, progressSkin, cache, light);
    return out;
}

} // namespace qd::controls

using namespace qd::controls;

TSkinGauge::TSkinGauge(QWidget* parent) : QWidget(parent) {
    InstallAccessibleFactory();
    resize(120, 30);
    // The widget declares that it paints every pixel itself, so Qt does not clear it before
    // paintEvent.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The 12 ms interval matches the 12 ms that each AnimationTick adds to the animation clock.
    FTimer.setInterval(12);
    connect(&FTimer, &QTimer::timeout, this, &TSkinGauge::AnimationTick);
    connect(TSkinManager::Events(), &TSkinEvents::SkinRefreshed, this, &TSkinGauge::SkinRefreshed);
    connect(TSkinManager::Events(), &TSkinEvents::SkinRemoved, this, &TSkinGauge::SkinRemoved);
    UpdateTimer();
}

TSkinGauge::~TSkinGauge() {
    FTimer.stop();
}

void TSkinGauge::SetValue(int index, qint64 value) {
    switch (index) {
    case 0:
        if (value == FMinValue) {
            return;
        }
        // Outside loading, a minimum above the maximum throws and leaves the gauge unchanged.
        // While loading it is stored anyway.
        if (value > FMaxValue && !FLoading) {
            throw EInvalidOperation(QStringLiteral("Value must be between %1 and %2")
                                        .arg(std::numeric_limits<qint64>::min())
                                        .arg(FMaxValue)
                                        .toStdString());
        }
        FMinValue = value;
        // Progress is raised to the new minimum; this branch, like the maximum's, fires no
        // OnChange.
        FProgress = std::max(FProgress, value);
        RepaintNow();
        NoteAccessibleChange();
        return;
    case 1:
        if (value == FMaxValue) {
            return;
        }
        if (value < FMinValue && !FLoading) {
            throw EInvalidOperation(QStringLiteral("Value must be between %1 and %2")
                                        .arg(FMinValue)
                                        .arg(std::numeric_limits<qint64>::max())
                                        .toStdString());
        }
        FMaxValue = value;
        FProgress = std::min(FProgress, value);
        RepaintNow();
        NoteAccessibleChange();
        return;
    default:
        // Not std::clamp: while loading, MinValue may briefly exceed MaxValue.
        if (value < FMinValue) {
            value = FMinValue;
        } else if (value > FMaxValue) {
            value = FMaxValue;
        }
        // A value that clamps back to the current progress returns without repainting or
        // notifying: with range 0..100 and progress 100, SetProgress(150) does nothing.
        if (value == FProgress) {
            return;
        }
        FProgress = value;
        RepaintNow();
        NoteAccessibleChange();
        // OnChange fires only for progress changes, after the repaint and the accessibility note.
        if (OnChange) {
            OnChange(this);
        }
        return;
    }
}

void TSkinGauge::EndLoading() {
    FLoading = false;
    // The range checks apply again from here on, and the timer is re-evaluated so the light starts
    // if it should.
    UpdateTimer();
}

void TSkinGauge::AddProgress(qint64 value) {
    qint64 sum = 0;
    // A sum past the qint64 limits saturates to the limit in the direction of value, and
    // SetProgress then clamps it into the range.
    if (__builtin_add_overflow(FProgress, value, &sum)) {
        sum = value > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    SetProgress(sum);
    RepaintNow();
}

qint64 TSkinGauge::PercentDone() const {
    return GaugePercentDone(FMinValue, FMaxValue, FProgress);
}

void TSkinGauge::SetSuffix(const QString& suffix) {
    if (suffix == FSuffix) {
        return;
    }
    FSuffix = suffix;
    RepaintNow();
    NoteAccessibleChange();
}

void TSkinGauge::SetKind(TSkinGaugeKind kind) {
    if (kind != FKind) {
        FKind = kind;
        RepaintNow();
    }
}

void TSkinGauge::SetBorderStyle(TSkinGaugeBorderStyle style) {
    if (style != FBorderStyle) {
        FBorderStyle = style;
        RepaintNow();
    }
}

void TSkinGauge::SetBoolean(int index, bool value) {
    // Index 0 selects Animated, 1 selects ShowText, and any other index selects CalcPercents.
    bool& field = index == 0 ? FAnimated : index == 1 ? FShowText : FCalcPercents;
    if (field == value) {
        return;
    }
    field = value;
    // ShowText and CalcPercents change the shown text, so they repaint and notify assistive
    // technology.
    if (index != 0) {
        RepaintNow();
        NoteAccessibleChange();
        return;
    }
    // Animated decides whether a vertical fill is turned, so the cached fill is forced to rebuild.
    // The gauge repaints at once only when no timer runs after the update.
    FCache.fillLength = -1;
    UpdateTimer();
    if (!FTimer.isActive()) {
        RepaintNow();
    }
}

void TSkinGauge::SetColor(int index, const QColor& color) {
    // Index 0 selects BackColor; any other index selects ForeColor.
    QColor& field = index == 0 ? FBackColor : FForeColor;
    if (field != color) {
        field = color;
        RepaintNow();
    }
}

void TSkinGauge::SetProgressSkin(const QString& section) {
    if (section != FProgressSkin) {
        FProgressSkin = section;
        // A fillLength of -1 forces the fill picture to be rebuilt at the next skinned paint.
        FCache.fillLength = -1;
        RepaintNow();
    }
}

void TSkinGauge::SetSkinSection(const QString& section) {
    if (section != FSkinSection) {
        FSkinSection = section;
        // The whole cache is cleared because the background picture is cached by size only.
        FCache = GaugeSkinCache{};
        RepaintNow();
    }
}

QString TSkinGauge::DisplayText() const {
    // With range 0..200, progress 42 and suffix %, percentages give 21% and values give 42%.
    return QString::number(FCalcPercents ? PercentDone() : FProgress) + FSuffix;
}

QString TSkinGauge::ShownText() const {
    QString text = DisplayText();
    if (OnPaintText) {
        // OnPaintText takes a non-const sender, hence the const_cast; the handler may rewrite
        // text.
        OnPaintText(const_cast<TSkinGauge*>(this), text);
    }
    return text;
}

void TSkinGauge::SetAccessibleClock(TAccessibleThrottle::TClock clock) {
    FAccessibleEvents.SetClock(std::move(clock));
}

void TSkinGauge::NoteAccessibleChange() {
    // A value event goes out only when progress, minimum or maximum differ from what was last
    // reported, and a name event only when DisplayText differs. Both pass through the throttle,
    // whose callback is SendAccessibleEvent.
    if (FProgress != FNotedProgress || FMinValue != FNotedMin || FMaxValue != FNotedMax) {
        FNotedProgress = FProgress;
        FNotedMin = FMinValue;
        FNotedMax = FMaxValue;
        FAccessibleEvents.Changed(QAccessible::ValueChanged);
    }
    const QString text = DisplayText();
    if (text != FNotedText) {
        FNotedText = text;
        FAccessibleEvents.Changed(QAccessible::NameChanged);
    }
}

void TSkinGauge::SendAccessibleEvent(QAccessible::Event kind) {
    if (kind == QAccessible::ValueChanged) {
        // A value change carries the current progress; any other kind is sent as a plain event.
        QAccessibleValueChangeEvent event(this, FProgress);
        QAccessible::updateAccessibility(&event);
        return;
    }
    QAccessibleEvent event(this, kind);
    QAccessible::updateAccessibility(&event);
}

void TSkinGauge::RepaintNow() {
    // repaint paints synchronously; a hidden gauge skips it.
    if (isVisible()) {
        repaint();
    }
}

bool TSkinGauge::TimerWanted() const {
    const TSkinManager* skin = TSkinManager::Active();
    return FAnimated && skin && skin->AnimationAllowed();
}

void TSkinGauge::UpdateTimer() {
    if (TimerWanted()) {
        // Starting an active QTimer would restart its interval, so a running timer is left alone.
        if (!FTimer.isActive()) {
            FTimer.start();
        }
    } else {
        FTimer.stop();
    }
}

void TSkinGauge::SkinRefreshed() {
    // Cached pictures belong to the old skin. The timer is re-evaluated because the new skin may
    // allow or forbid animation.
    FCache = GaugeSkinCache{};
    RepaintNow();
    UpdateTimer();
}

void TSkinGauge::SkinRemoved() {
    FTimer.stop();
    FCache = GaugeSkinCache{};
    RepaintNow();
}

int TSkinGauge::BarLength() const {
    return FKind == gkVerticalBar ? height() : width();
}

void TSkinGauge::AnimationTick() {
    // A tick that arrives while another is running returns at once; the scope guard clears the
    // flag on every exit.
    if (FInAnimationTick) {
        return;
    }
    FInAnimationTick = true;
    const auto done = qScopeGuard([this] { FInAnimationTick = false; });
    // A hidden or parentless gauge stops its timer; showEvent starts it again.
    if (!isVisible() || !parentWidget() || !window()->isVisible()) {
        FTimer.stop();
        return;
    }
    // When the parent is fully covered, the tick is skipped and the clock and light stay where
    // they are.
    if (parentWidget()->visibleRegion().isEmpty()) {
        return;
    }
    const TSkinManager* skin = TSkinManager::Active();
    // The timer stops when there is no skin or the skin reports animation scaling.
    if (!skin || skin->AnimationScaling()) {
        FTimer.stop();
        return;
    }
    // Once the clock passes 2222 the light moves back to -300, just left of the bar, and the clock
    // restarts. The initial clock of 2223 makes the first tick do this, and the initial position
    // of 9999 keeps the light hidden until then.
    FAnimationClock += 12;
    if (FAnimationClock > 2222) {
        FAnimationPosition = -kLightLength;
        FAnimationClock = 0;
    }
    const int length = BarLength();
    // The light advances only until it passes the bar's end, then waits for the clock to wrap. A
    // repaint happens only when progress is positive and the window is not minimized.
    if (FAnimationPosition < length) {
        if (FProgress > 0 && !window()->isMinimized()) {
            repaint();
        }
        // The step is length * 24 / 2222, rounded, and at least 12. A 120-pixel bar gives 1.3, so
        // the step is 12; a 2000-pixel bar gives 21.6, so the step is 22.
        const int step = static_cast<int>(RoundHalfEven(static_cast<long double>(length) / (2222.0L / 24)));
        FAnimationPosition += std::max(12, step);
    }
}

GaugeState TSkinGauge::MakeState() const {
    // text and fillText stay empty here; Render and PaintSkinned set them when text is shown.
    // color comes from the palette's window colour.
    GaugeState state;
    state.size = size();
    state.minValue = FMinValue;
    state.maxValue = FMaxValue;
    state.progress = FProgress;
    state.kind = FKind;
    state.borderStyle = FBorderStyle;
    state.foreColor = FForeColor;
    state.backColor = FBackColor;
    state.color = palette().color(QPalette::Window);
    state.font = font();
    state.section = FSkinSection;
    state.showText = FShowText;
    return state;
}

const QImage* TSkinGauge::LightPicture() {
    // The light is loaded once; if the resource is missing the picture stays null and no light is
    // drawn.
    if (FLight.isNull()) {
        FLight.load(qd::resources::PicturePath(QStringLiteral("GaugeLight")));
        if (FLight.isNull()) {
            return nullptr;
        }
        FLight = FLight.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    const int thickness = FKind == gkVerticalBar ? width() : height();
    // The drawn light is 300 pixels long and as thick as the bar, at least 1, and is rescaled only
    // when that thickness changes.
    if (FLightWork.height() != thickness) {
        FLightWork = FLight.scaled(kLightLength, std::max(1, thickness), Qt::IgnoreAspectRatio,
                                   Qt::SmoothTransformation);
    }
    return &FLightWork;
}

QImage TSkinGauge::Render() {
    const TSkinManager* skin = TSkinManager::Active();
    // Without an active skin the result is the plain XOR rendering. With one, the skinned pieces
    // are painted into a transparent picture, which is null for an empty size.
    if (!skin) {
        GaugeState state = MakeState();
        if (FShowText) {
            state.text = ShownText();
        }
        return RenderGaugePlain(state);
    }
    QImage out(size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) {
        return out;
    }
    out.fill(Qt::transparent);
    QPainter painter(&out);
    PaintSkinned(painter, *skin);
    return out;
}

void TSkinGauge::PaintSkinned(QPainter& painter, const TSkinManager& skin) {
    GaugeState state = MakeState();
    if (FShowText) {
        state.text = ShownText();
        // Bars take their fill text from a second ShownText call, so OnPaintText runs twice for
        // each bar paint; other kinds reuse the text.
        state.fillText = FKind == gkHorizontalBar || FKind == gkVerticalBar ? ShownText() : state.text;
    }
    // The light is passed only when animation is on and the skin allows it; otherwise
    // light.picture stays null.
    const bool animated = FAnimated && skin.AnimationAllowed();
    GaugeLight light;
    if (animated) {
        light.picture = LightPicture();
        light.position = FAnimationPosition;
    }
    PaintGaugeSkinned(painter, state, skin, animated, FProgressSkin, FCache, light);
}

void TSkinGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const TSkinManager* skin = TSkinManager::Active();
    // While the skin is updating this gauge, only a single pixel at the origin is drawn.
    if (skin && skin->IsUpdating(this)) {
        painter.setPen(QColor(0xff, 0x00, 0xff));
        painter.drawPoint(0, 0);
        return;
    }
    if (skin) {
        // The widget paints into the window's off-screen backing store, which reaches the screen
        // in one step; the skinned pieces are drawn straight into it.
        PaintSkinned(painter, *skin);
        return;
    }
    // Without a skin, the gauge is drawn in one step from the finished off-screen picture.
    const QImage picture = Render();
    if (!picture.isNull()) {
        painter.drawImage(0, 0, picture);
    }
}

void TSkinGauge::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A tick stops the timer while the gauge is hidden, so showing the gauge re-evaluates the
    // timer.
    UpdateTimer();
}
