// Behaviour and pixels of the progress gauge on the offscreen platform: the setter rules, the
// percentage rounding, the range errors, both ways of painting and the light-spot animation.
#include "controls/SkinGauge.h"
#include "controls/SkinManager.h"

#include <QtTest>

#include <limits>
#include <memory>

using qd::controls::GaugePercentDone;

namespace {

// The two ends of qint64, used to check that percentages over the widest possible range do not
// overflow and that additions are clamped.
constexpr qint64 kLowest = std::numeric_limits<qint64>::min();
constexpr qint64 kHighest = std::numeric_limits<qint64>::max();

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    // The filter is installed from the constructor on; paints is public so tests can read it and
    // zero it between steps.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    // Returning false lets every event, paints included, go on to the widget, so counting never
    // changes what is drawn.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

// A fixed pixel size makes the text's width, and so its placement in the pixel tests, independent
// of the screen's resolution.
QFont GaugeFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    return font;
}

// A shown window holding a 393 x 48 gauge, as on the progress page.
struct Fixture {
    // The parent window; the gauge is created as its child, so Qt deletes the gauge along with the
    // window when the fixture ends.
    QWidget window;
    TSkinGauge* gauge;
    std::unique_ptr<PaintCounter> counter;
    // Count of OnChange calls; tests zero it after their own setup writes so that only the write
    // being measured is counted.
    int changes = 0;

    Fixture() : gauge(new TSkinGauge(&window)) {
        window.resize(500, 120);
        gauge->setGeometry(24, 40, 393, 48);
        gauge->setFont(GaugeFont());
        gauge->OnChange = [this](QObject*) { ++changes; };
        window.show();
        // Processing events after show() lets the paints caused by showing happen before the
        // counter exists, so counts start from zero.
        QCoreApplication::processEvents();
        // Declared after the window, the counter is destroyed first, while the gauge it filters
        // still exists.
        counter = std::make_unique<PaintCounter>(gauge);
    }
};

// The masks drop the alpha byte, so only the colour channels are compared.
bool IsBlack(QRgb pixel) {
    return (pixel & 0xffffff) == 0;
}
bool IsWhite(QRgb pixel) {
    return (pixel & 0xffffff) == 0xffffff;
}
// Blue is accepted when the blue channel exceeds red by more than 60, which admits a range of
// shades rather than one exact value.
bool IsBlue(QRgb pixel) {
    return qBlue(pixel) > qRed(pixel) + 60;
}

} // namespace

class TestSkinGauge : public QObject {
    Q_OBJECT

private slots:
    // This gauge has no parent and no skin manager: the range is 0..100 and, with no skin, the
    // animation timer is not running.
    void constructionDefaults() {
        TSkinGauge gauge;
        QCOMPARE(gauge.size(), QSize(120, 30));
        QCOMPARE(gauge.MinValue(), 0);
        QCOMPARE(gauge.MaxValue(), 100);
        QCOMPARE(gauge.Progress(), 0);
        QCOMPARE(gauge.Suffix(), QStringLiteral("%"));
        QCOMPARE(gauge.Kind(), gkHorizontalBar);
        QVERIFY(gauge.ShowText() && gauge.CalcPercents() && gauge.Animated());
        QCOMPARE(gauge.BorderStyle(), bsSingle);
        QCOMPARE(gauge.ForeColor(), QColor(Qt::black));
        QCOMPARE(gauge.BackColor(), QColor(Qt::white));
        QVERIFY(gauge.ProgressSkin().isEmpty());
        QCOMPARE(gauge.AnimationPosition(), 9999);
        QCOMPARE(gauge.AnimationClock(), 2223);
        QVERIFY(!gauge.AnimationRunning()); // no skin
    }

    // Each row starts from progress startProgress in the default 0..100 range and makes one
    // SetValue(index, value) write. It then gives the expected range and progress, the count of
    // OnChange calls, the count of synchronous paints and whether EInvalidOperation was raised.
    void valueSetters_data() {
        QTest::addColumn<qint64>("startProgress");
        QTest::addColumn<int>("index"); // 0 MinValue, 1 MaxValue, 2 Progress
        QTest::addColumn<qint64>("value");
        QTest::addColumn<qint64>("min");
        QTest::addColumn<qint64>("max");
        QTest::addColumn<qint64>("progress");
        QTest::addColumn<int>("changes");
        QTest::addColumn<int>("paints");
        QTest::addColumn<bool>("fails");
        // Progress writes are clamped into [MinValue, MaxValue]. They fire OnChange and paint once
        // only when the clamped value differs from the current one: 150 becomes 100, and -5
        // becomes 0.
        QTest::newRow("progress above the range is clamped")
            << qint64(50) << 2 << qint64(150) << qint64(0) << qint64(100) << qint64(100) << 1 << 1 << false;
        QTest::newRow("progress below the range is clamped")
            << qint64(50) << 2 << qint64(-5) << qint64(0) << qint64(100) << qint64(0) << 1 << 1 << false;
        QTest::newRow("progress unchanged")
            << qint64(50) << 2 << qint64(50) << qint64(0) << qint64(100) << qint64(50) << 0 << 0 << false;
        // From 100, a write of 150 clamps to 100 again, the same value, so neither a change nor a
        // paint follows.
        QTest::newRow("progress clamped to its value")
            << qint64(100) << 2 << qint64(150) << qint64(0) << qint64(100) << qint64(100) << 0 << 0 << false;
        // When a range write pulls progress into the new range, Progress changes without an
        // OnChange call and with a single repaint: progress 80 with MaxValue 50 gives progress 50,
        // changes 0 and paints 1.
        QTest::newRow("max below progress pulls it down")
            << qint64(80) << 1 << qint64(50) << qint64(0) << qint64(50) << qint64(50) << 0 << 1 << false;
        QTest::newRow("max unchanged")
            << qint64(80) << 1 << qint64(100) << qint64(0) << qint64(100) << qint64(80) << 0 << 0 << false;
        // A rejected range write leaves min, max and progress as they were and paints nothing.
        QTest::newRow("max below min fails")
            << qint64(80) << 1 << qint64(-1) << qint64(0) << qint64(100) << qint64(80) << 0 << 0 << true;
        // Equal bounds are accepted; the range 0..0 pulls progress 80 down to 0.
        QTest::newRow("max equal to min")
            << qint64(80) << 1 << qint64(0) << qint64(0) << qint64(0) << qint64(0) << 0 << 1 << false;
        QTest::newRow("min above max fails")
            << qint64(30) << 0 << qint64(200) << qint64(0) << qint64(100) << qint64(30) << 0 << 0 << true;
        QTest::newRow("min equal to max pushes progress up")
            << qint64(30) << 0 << qint64(100) << qint64(100) << qint64(100) << qint64(100) << 0 << 1 << false;
        QTest::newRow("min unchanged")
            << qint64(30) << 0 << qint64(0) << qint64(0) << qint64(100) << qint64(30) << 0 << 0 << false;
        // Lowering MinValue to -10 leaves progress 30 inside the range, so the only effect is the
        // repaint for the new bound.
        QTest::newRow("min below progress keeps it")
            << qint64(30) << 0 << qint64(-10) << qint64(-10) << qint64(100) << qint64(30) << 0 << 1 << false;
    }
    // The fixture shows the gauge, so paints are counted. Both counters are zeroed after the start
    // progress is set, so that write's own change and paint are not counted.
    void valueSetters() {
        QFETCH(qint64, startProgress);
        QFETCH(int, index);
        QFETCH(qint64, value);
        Fixture f;
        f.gauge->SetProgress(startProgress);
        f.changes = 0;
        f.counter->paints = 0;
        bool failed = false;
        try {
            // SetValue addresses the three values by the index listed in the data columns. A
            // rejected write throws EInvalidOperation, which is caught here so that the state
            // after a failure can still be checked.
            f.gauge->SetValue(index, value);
        } catch (const EInvalidOperation&) {
            failed = true;
        }
        QTEST(failed, "fails");
        QTEST(f.gauge->MinValue(), "min");
        QTEST(f.gauge->MaxValue(), "max");
        QTEST(f.gauge->Progress(), "progress");
        QTEST(f.changes, "changes");
        QTEST(f.counter->paints, "paints"); // painted before the write returned
    }

    // Each write sets a value that differs from the default, so the first call must paint exactly
    // once and the identical second call must not paint at all; none of these setters calls
    // OnChange.
    void otherSettersRepaintOnlyOnChange() {
        Fixture f;
        const std::vector<std::pair<const char*, std::function<void()>>> writes = {
            {"Suffix", [&] { f.gauge->SetSuffix(QStringLiteral("% Downloading")); }},
            {"ShowText", [&] { f.gauge->SetShowText(false); }},
            {"CalcPercents", [&] { f.gauge->SetCalcPercents(false); }},
            {"Kind", [&] { f.gauge->SetKind(gkPie); }},
            {"BorderStyle", [&] { f.gauge->SetBorderStyle(bsNone); }},
            {"ForeColor", [&] { f.gauge->SetForeColor(Qt::red); }},
            {"BackColor", [&] { f.gauge->SetBackColor(Qt::yellow); }},
            {"ProgressSkin", [&] { f.gauge->SetProgressSkin(QStringLiteral("PROGRESSV")); }},
            {"Animated (no skin: no timer)", [&] { f.gauge->SetAnimated(false); }},
        };
        // The counter is zeroed for each setter so each one is checked on its own; the writes stay
        // applied, so later setters run on a gauge that earlier ones have already changed.
        for (const auto& [name, write] : writes) {
            f.counter->paints = 0;
            write();
            QVERIFY2(f.counter->paints == 1, name);
            write();
            QVERIFY2(f.counter->paints == 1, name); // the same value again: nothing
        }
        QCOMPARE(f.changes, 0);
    }

    // AddProgress paints twice for one addition, where SetProgress paints once; 10 plus 5 gives 15
    // and exactly one OnChange call.
    void addProgressRepaintsTwice() {
        Fixture f;
        f.gauge->SetProgress(10);
        f.changes = 0;
        f.counter->paints = 0;
        f.gauge->AddProgress(5);
        QCOMPARE(f.gauge->Progress(), 15);
        QCOMPARE(f.changes, 1);
        QCOMPARE(f.counter->paints, 2);
        f.gauge->AddProgress(kHighest); // no overflow: clamped to MaxValue
        QCOMPARE(f.gauge->Progress(), 100);
    }

    // Without show() the widget is not visible, so the setters store their values but no paint
    // events arrive.
    void hiddenGaugeDoesNotPaint() {
        TSkinGauge gauge;
        PaintCounter counter(&gauge);
        gauge.SetProgress(40);
        gauge.SetSuffix(QStringLiteral("x"));
        QCOMPARE(counter.paints, 0);
        QCOMPARE(gauge.Progress(), 40);
    }

    // Percentages round halves to even: 1 of 200 is 0.5% and gives 0, 5 of 200 is 2.5% and gives
    // 2, while 3 of 200 is 1.5% and also gives 2.
    void percentDone_data() {
        QTest::addColumn<qint64>("min");
        QTest::addColumn<qint64>("max");
        QTest::addColumn<qint64>("progress");
        QTest::addColumn<qint64>("percent");
        QTest::newRow("0.5 goes to 0") << qint64(0) << qint64(200) << qint64(1) << qint64(0);
        QTest::newRow("1.5 goes to 2") << qint64(0) << qint64(200) << qint64(3) << qint64(2);
        QTest::newRow("2.5 goes to 2") << qint64(0) << qint64(200) << qint64(5) << qint64(2);
        QTest::newRow("37.5 goes to 38") << qint64(0) << qint64(8) << qint64(3) << qint64(38);
        QTest::newRow("0..100 is the progress") << qint64(0) << qint64(100) << qint64(42) << qint64(42);
        QTest::newRow("thirds") << qint64(0) << qint64(3) << qint64(2) << qint64(67);
        QTest::newRow("three thirds") << qint64(0) << qint64(3) << qint64(3) << qint64(100);
        QTest::newRow("empty range") << qint64(7) << qint64(7) << qint64(7) << qint64(0);
        // Progress 0 in -100..100 lies 100 above the minimum across a span of 200, so it is at
        // 50%.
        QTest::newRow("negative range") << qint64(-100) << qint64(100) << qint64(0) << qint64(50);
        // Here max - min is 2^64 - 1, more than qint64 holds, and progress 0 lies 2^63 above min;
        // the expected 50 shows the percentage is computed without overflowing the span.
        QTest::newRow("whole 64-bit range") << kLowest << kHighest << qint64(0) << qint64(50);
        QTest::newRow("whole 64-bit range, full") << kLowest << kHighest << kHighest << qint64(100);
    }
    // The free function and the gauge's PercentDone are checked against the same row. MaxValue is
    // written first while MinValue is still 0, and every row's max is at least 0, so both writes
    // pass the range checks.
    void percentDone() {
        QFETCH(qint64, min);
        QFETCH(qint64, max);
        QFETCH(qint64, progress);
        QTEST(GaugePercentDone(min, max, progress), "percent");
        TSkinGauge gauge;
        gauge.SetMaxValue(max);
        gauge.SetMinValue(min);
        gauge.SetProgress(progress);
        QTEST(gauge.PercentDone(), "percent");
    }

    // Each message states the interval a write would be accepted in: for MinValue, from the lowest
    // qint64 to the current MaxValue; for MaxValue, from the current MinValue to the highest
    // qint64.
    void rangeErrorsStateTheAcceptedRange() {
        TSkinGauge gauge;
        try {
            gauge.SetMinValue(200);
            QFAIL("no error");
        } catch (const EInvalidOperation& error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("Value must be between -9223372036854775808 and 100"));
        }
        // MinValue 10 lies within 0..100 and is accepted, which makes 10 the lower end quoted in
        // the next message.
        gauge.SetMinValue(10);
        try {
            gauge.SetMaxValue(9);
            QFAIL("no error");
        } catch (const EInvalidOperation& error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("Value must be between 10 and 9223372036854775807"));
        }
        // Neither failed write changed the range left by MinValue 10.
        QCOMPARE(gauge.MinValue(), 10);
        QCOMPARE(gauge.MaxValue(), 100);
    }

    // Between BeginLoading and EndLoading the bounds are stored without the range checks, so
    // values can arrive in any order; MinValue 200 is accepted although MaxValue is still 100.
    void loadingSkipsTheRangeChecks() {
        TSkinGauge gauge;
        gauge.BeginLoading();
        gauge.SetMinValue(200); // arrives before MaxValue 300
        gauge.SetMaxValue(300);
        gauge.SetProgress(250);
        gauge.EndLoading();
        QCOMPARE(gauge.MinValue(), 200);
        QCOMPARE(gauge.Progress(), 250);
        // After EndLoading the checks apply again: MaxValue 100 is below MinValue 200 and is
        // rejected.
        QVERIFY_THROWS_EXCEPTION(EInvalidOperation, gauge.SetMaxValue(100));
    }

    // DisplayText is a number followed by the suffix exactly as given. The number is the
    // percentage when CalcPercents is set and the raw progress otherwise.
    void text_data() {
        QTest::addColumn<qint64>("min");
        QTest::addColumn<qint64>("max");
        QTest::addColumn<qint64>("progress");
        QTest::addColumn<bool>("calcPercents");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("text");
        QTest::newRow("percent and %") << qint64(0) << qint64(100) << qint64(7) << true << "%"
                                       << "7%";
        QTest::newRow("no suffix") << qint64(0) << qint64(100) << qint64(7) << true << ""
                                   << "7";
        QTest::newRow("downloading") << qint64(0) << qint64(100) << qint64(7) << true << "% Downloading"
                                     << "7% Downloading";
        QTest::newRow("rate") << qint64(0) << qint64(100) << qint64(42) << true
                              << "% Downloading [Kb/s 12.34]"
                              << "42% Downloading [Kb/s 12.34]";
        QTest::newRow("value, not percent") << qint64(0) << qint64(200) << qint64(50) << false << "%"
                                            << "50%";
        // Progress 50 in 0..200 is a quarter of the range, 25%, while the row above shows the raw
        // 50.
        QTest::newRow("percent of 200") << qint64(0) << qint64(200) << qint64(50) << true << "%"
                                        << "25%";
        QTest::newRow("negative value") << qint64(-50) << qint64(50) << qint64(-20) << false << " u"
                                        << "-20 u";
    }
    // The range is written max first, as in percentDone, so every row's bounds pass the checks.
    void text() {
        QFETCH(qint64, min);
        QFETCH(qint64, max);
        QFETCH(qint64, progress);
        QFETCH(bool, calcPercents);
        QFETCH(QString, suffix);
        TSkinGauge gauge;
        gauge.SetMaxValue(max);
        gauge.SetMinValue(min);
        gauge.SetProgress(progress);
        gauge.SetCalcPercents(calcPercents);
        gauge.SetSuffix(suffix);
        QTEST(gauge.DisplayText(), "text");
    }

    void programSequenceFromAnyEarlierState() {
        // The download start writes MaxValue 100, Progress 0, MinValue 0 after any earlier download.
        TSkinGauge gauge;
        gauge.SetProgress(73);
        gauge.SetMaxValue(100);
        gauge.SetProgress(0);
        gauge.SetMinValue(0);
        gauge.SetSuffix(QStringLiteral("% Downloading"));
        QCOMPARE(gauge.DisplayText(), QStringLiteral("0% Downloading"));
    }

    // OnPaintText receives the text before it is drawn and may replace it. Without a skin the
    // gauge calls it once per render, and not at all when ShowText is off.
    void onPaintTextChangesTheText() {
        Fixture f;
        int calls = 0;
        f.gauge->SetProgress(100);
        f.gauge->OnPaintText = [&calls](QObject*, QString& text) {
            ++calls;
            text = QStringLiteral("READY");
        };
        const QImage plain = f.gauge->Render();
        QCOMPARE(calls, 1);
        f.gauge->SetShowText(false);
        calls = 0;
        const QImage noText = f.gauge->Render();
        QCOMPARE(calls, 0);
        // The two renders must differ, which shows the replaced text was actually drawn in the
        // first one.
        QVERIFY(plain != noText);

        // Constructing a TSkinManager switches the same gauge to skinned painting for the rest of
        // the test.
        TSkinManager skin;
        f.gauge->SetShowText(true);
        calls = 0;
        f.gauge->Render();
        QCOMPARE(calls, 2); // once more for the copy on the filled part
    }

    // --- Pixels without a skin ------------------------------------------------------------------

    void plainGaugeFrameAndFill_data() {
        // The frame takes one pixel on each side, leaving inner columns 1 to 391; a full gauge
        // fills through 391 and an empty one fills none.
        QTest::addColumn<qint64>("progress");
        QTest::addColumn<int>("filledRight"); // last filled column, 0 for none
        QTest::newRow("0 %") << qint64(0) << 0;
        QTest::newRow("50 %") << qint64(50) << 195; // rounded(392 * 50 / 100) = 196, exclusive
        QTest::newRow("100 %") << qint64(100) << 391;
    }
    void plainGaugeFrameAndFill() {
        QFETCH(qint64, progress);
        QFETCH(int, filledRight);
        Fixture f;
        f.gauge->SetProgress(progress);
        // grab() paints the widget into a pixmap of its own size, so the image is 393 x 48
        // whatever the window around it.
        const QImage image = f.gauge->grab().toImage();
        QCOMPARE(image.size(), QSize(393, 48));
        // The top and bottom rows, then the left and right columns, must be black at every
        // progress.
        for (int x = 0; x < 393; ++x) {
            QVERIFY(IsBlack(image.pixel(x, 0)) && IsBlack(image.pixel(x, 47)));
        }
        for (int y = 0; y < 48; ++y) {
            QVERIFY(IsBlack(image.pixel(0, y)) && IsBlack(image.pixel(392, y)));
        }
        // Rows 2 and 45 are clear of the text: filled columns are black, the others white.
        for (int y : {1, 2, 45, 46}) {
            // In the rows next to the frame, each inner column is black up to filledRight and
            // white after it.
            for (int x = 1; x <= 391; ++x) {
                const bool filled = x <= filledRight;
                QVERIFY2(filled ? IsBlack(image.pixel(x, y)) : IsWhite(image.pixel(x, y)),
                         qPrintable(QStringLiteral("x %1 y %2").arg(x).arg(y)));
            }
        }
    }

    // In the plain style the text is white over the black fill and black over the white empty
    // part. The long suffix puts enough ink on both sides of column 195 for both counts.
    void plainTextIsInvertedOverTheFill() {
        Fixture f;
        f.gauge->SetSuffix(QStringLiteral("% Downloading [Kb/s 512.00]"));
        f.gauge->SetProgress(50);
        const QImage image = f.gauge->grab().toImage();
        int whiteOnFill = 0, blackOnEmpty = 0;
        // Rows 3 to 44 leave out the frame and the two rows beside it.
        for (int y = 3; y < 45; ++y) {
            for (int x = 1; x <= 391; ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (x <= 195 && IsWhite(pixel)) {
                    ++whiteOnFill;
                }
                if (x > 195 && IsBlack(pixel)) {
                    ++blackOnEmpty;
                }
            }
        }
        QVERIFY(whiteOnFill > 20);
        QVERIFY(blackOnEmpty > 20);

        // With the text off, the filled column 100 and the empty column 300 must be uniform from
        // row 1 to 46, so nothing else is drawn there.
        f.gauge->SetShowText(false);
        const QImage bare = f.gauge->grab().toImage();
        for (int y = 1; y < 47; ++y) {
            QVERIFY(IsBlack(bare.pixel(100, y)) && IsWhite(bare.pixel(300, y)));
        }
    }

    void plainTextPlacement() {
        // RenderGaugePlain draws from a GaugeState alone, with no widget, so the text's placement
        // can be checked on a bare state.
        qd::controls::GaugeState state;
        state.size = QSize(393, 48);
        state.font = GaugeFont();
        state.text = QStringLiteral("100%");
        state.progress = 0;
        const QImage image = qd::controls::RenderGaugePlain(state);
        // The text's ink is centred by the formula X = (392 - width) div 2 within one pixel or two.
        int first = -1, last = -1;
        for (int x = 0; x < 393; ++x) {
            for (int y = 1; y < 47; ++y) {
                // Frame columns 0 and 392 are left out; with progress 0 there is no fill, so any
                // other non-white pixel is ink of the text.
                if (!IsWhite(image.pixel(x, y)) && x > 0 && x < 392) {
                    last = x;
                    if (first < 0) {
                        first = x;
                    }
                }
            }
        }
        QVERIFY(first > 0);
        // The midpoint of the ink must lie within 3 pixels of 196, half of the inner width 392.
        QVERIFY(qAbs((first + last) / 2 - 196) <= 3);
        // A state with zero width yields a null image instead of a drawing.
        QVERIFY(qd::controls::RenderGaugePlain(qd::controls::GaugeState{QSize(0, 10)}).isNull());
    }

    void plainFiguresStayInside() {
        // The text, vertical bar, pie and needle kinds each keep the black top and bottom frame
        // rows at 60%, so none of them draws over the border.
        for (TSkinGaugeKind kind : {gkText, gkVerticalBar, gkPie, gkNeedle}) {
            Fixture f;
            f.gauge->SetKind(kind);
            f.gauge->SetProgress(60);
            const QImage image = f.gauge->grab().toImage();
            for (int x = 0; x < 393; ++x) {
                QVERIFY(IsBlack(image.pixel(x, 0)) && IsBlack(image.pixel(x, 47)));
            }
        }
        Fixture f;
        f.gauge->SetKind(gkVerticalBar);
        f.gauge->SetProgress(100);
        const QImage full = f.gauge->grab().toImage();
        // A vertical bar fills from the bottom: at 100% column 5 is black from row 1 to row 46,
        // and at 0 the bottom inner row 46 stays white.
        QVERIFY(IsBlack(full.pixel(5, 1)) && IsBlack(full.pixel(5, 46)));
        f.gauge->SetProgress(0);
        const QImage empty = f.gauge->grab().toImage();
        QVERIFY(IsWhite(empty.pixel(5, 46)));
    }

    // --- Pixels with a skin ---------------------------------------------------------------------

    void skinnedFillLength() {
        // GaugeFillLength works over the whole length with no frame and rounds halves to even: 393
        // * 50 / 100 = 196.5 gives 196. Equal bounds give 0.
        QCOMPARE(qd::controls::GaugeFillLength(0, 100, 50, 393), 196); // 196.5 goes to 196
        QCOMPARE(qd::controls::GaugeFillLength(0, 100, 100, 393), 393);
        QCOMPARE(qd::controls::GaugeFillLength(5, 5, 5, 393), 0);
        // With a skin manager alive the skinned painter is used; animation and text are turned off
        // so that neither the light nor glyphs change the sampled columns.
        TSkinManager skin;
        Fixture f;
        f.gauge->SetAnimated(false);
        f.gauge->SetShowText(false);
        f.gauge->SetProgress(50);
        const QImage image = f.gauge->grab().toImage();
        // The skinned fill starts at column 0, so its 196 columns are 0 to 195 and column 196 is
        // not blue; rows 2 to 45 stay clear of the top and bottom edges.
        for (int y = 2; y < 46; ++y) {
            QVERIFY(IsBlue(image.pixel(0, y)) && IsBlue(image.pixel(195, y)));
            QVERIFY(!IsBlue(image.pixel(196, y)));
        }
    }

    // The skinned text uses the GAUGE section's font colour over the empty part and white over the
    // fill, so counting exact pixels of each colour shows where each one is used.
    void skinnedTextChangesColourWhereTheFillEnds() {
        TSkinManager skin;
        Fixture f;
        f.gauge->SetAnimated(false);
        // A run of capital letters gives enough ink for the counts to pass their threshold of ten
        // pixels.
        f.gauge->SetSuffix(QStringLiteral("% HHHHHHHHHHHHHHHHHH"));
        const auto count = [&](qint64 progress, QRgb colour) {
            f.gauge->SetProgress(progress);
            // Converting to RGB32 and masking the alpha byte compares the colour channels only.
            const QImage image = f.gauge->grab().toImage().convertToFormat(QImage::Format_RGB32);
            int n = 0;
            for (int y = 0; y < 48; ++y) {
                for (int x = 0; x < 393; ++x) {
                    n += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff) ? 1 : 0;
                }
            }
            return n;
        };
        const QRgb light = skin.SectionFontColor(QStringLiteral("GAUGE")).rgb();
        const QRgb white = qRgb(255, 255, 255);
        // At 0 nothing is filled, so only the section colour appears; at 100 only white appears;
        // at 50 both colours appear.
        QVERIFY(count(0, light) > 10);
        QCOMPARE(count(0, white), 0);
        QVERIFY(count(100, white) > 10);
        QCOMPARE(count(100, light), 0);
        QVERIFY(count(50, white) > 10);
        QVERIFY(count(50, light) > 10);
    }

    // Between BeginUpdating and EndUpdating the manager makes the gauge paint its top-left pixel
    // in a fixed colour, and that mark is gone again after EndUpdating.
    void updatingStateMarksTheTopLeftPixel() {
        TSkinManager skin;
        Fixture f;
        skin.BeginUpdating(f.gauge);
        QCOMPARE(f.gauge->grab().toImage().pixel(0, 0) & 0xffffff, 0xff00ffu);
        skin.EndUpdating(f.gauge);
        QVERIFY((f.gauge->grab().toImage().pixel(0, 0) & 0xffffff) != 0xff00ffu);
    }

    // Created after the manager, the fixture's gauge starts with its animation timer running.
    // SetActive(false) stops the timer and repaints once, and the gauge then paints in the plain
    // style.
    void skinChangesDropCachesAndTimers() {
        TSkinManager skin;
        Fixture f;
        QVERIFY(f.gauge->AnimationRunning());
        f.counter->paints = 0;
        skin.SetActive(false);
        QVERIFY(!f.gauge->AnimationRunning());
        QCOMPARE(f.counter->paints, 1);
        f.gauge->SetProgress(100);
        QVERIFY(IsBlack(f.gauge->grab().toImage().pixel(100, 5))); // painted without a skin
        skin.SetActive(true);
        QVERIFY(f.gauge->AnimationRunning());
        // Turning the animation off keeps the light spot from brightening the sampled pixel, so
        // the pixel shows the skinned fill itself.
        f.gauge->SetAnimated(false);
        QVERIFY(IsBlue(f.gauge->grab().toImage().pixel(100, 5)));
    }

    // --- Animation ------------------------------------------------------------------------------

    void animationSweeps() {
        // In this test each tick adds 12 to the clock. On the first tick the clock, starting at
        // 2223, is past 2222, so a sweep starts at position -300 and moves one step. For 393
        // pixels the step is max(12, 4) = 12, since 393 / 92.58 rounds to 4.
        TSkinManager skin;
        Fixture f;
        f.gauge->SetProgress(30);
        f.counter->paints = 0;
        f.gauge->AnimationTick(); // the clock passes 2222: a new sweep starts
        QCOMPARE(f.gauge->AnimationClock(), 0);
        QCOMPARE(f.gauge->AnimationPosition(), -300 + 12); // step max(12, rounded(393 / 92.58))
        QCOMPARE(f.counter->paints, 1);
        // These 185 ticks take the clock from 0 to 2220. The position stops once it reaches 396,
        // the first value of -288 + n * 12 at or past 393, which happens after 57 steps.
        for (int i = 0; i < 185; ++i) {
            f.gauge->AnimationTick();
        }
        QCOMPARE(f.gauge->AnimationClock(), 2220);
        QCOMPARE(f.gauge->AnimationPosition(), -288 + 57 * 12); // the first step at or past 393
        f.counter->paints = 0;
        f.gauge->AnimationTick(); // past the bar: no paint, but the clock runs on and restarts
        // 2220 plus 12 passes 2222, so the clock restarts at 0 and the first step of the new sweep
        // gives -288 again.
        QCOMPARE(f.gauge->AnimationClock(), 0);
        QCOMPARE(f.gauge->AnimationPosition(), -288);
    }

    void animationStepFollowsTheLength() {
        TSkinManager skin;
        Fixture f;
        f.gauge->resize(2000, 48);
        f.gauge->AnimationTick();
        QCOMPARE(f.gauge->AnimationPosition(), -300 + 22); // rounded(2000 / (2222 / 24)) = 22
        // BarLength follows the kind: a vertical bar runs along the height, 48, not along the
        // width of 2000.
        f.gauge->SetKind(gkVerticalBar);
        QCOMPARE(f.gauge->BarLength(), 48);
    }

    // With progress 0 there is no fill for the light to cross, so the ticks paint nothing, yet the
    // position still moves: two steps of 12 from -300.
    void animationPaintsOnlyWithProgress() {
        TSkinManager skin;
        Fixture f;
        f.counter->paints = 0;
        f.gauge->AnimationTick();
        f.gauge->AnimationTick();
        QCOMPARE(f.counter->paints, 0);
        QCOMPARE(f.gauge->AnimationPosition(), -300 + 24);
    }

    // A running timer stops only at its next tick once the light cannot be seen, and the clock
    // stays at its initial value; each block covers one reason the light cannot show.
    void animationStopsWhenItCannotShow() {
        TSkinManager skin;
        {
            Fixture f;
            f.gauge->hide();
            QVERIFY(f.gauge->AnimationRunning());
            f.gauge->AnimationTick();
            QVERIFY(!f.gauge->AnimationRunning());
            QCOMPARE(f.gauge->AnimationClock(), 2223);
            f.gauge->show(); // showing it again restarts the light
            QVERIFY(f.gauge->AnimationRunning());
        }
        {
            // A hidden parent window stops the timer too, although the gauge itself was never
            // hidden.
            Fixture f;
            f.window.hide();
            f.gauge->AnimationTick();
            QVERIFY(!f.gauge->AnimationRunning());
        }
        {
            // A gauge with no parent stops at its first tick even while it is shown.
            TSkinGauge orphan;
            orphan.show();
            orphan.AnimationTick();
            QVERIFY(!orphan.AnimationRunning());
        }
        {
            Fixture f;
            // With animation scaling on, the tick stops the timer. The setting is switched back
            // afterwards so the remaining blocks run with the shared manager's defaults.
            skin.SetAnimationScaling(true);
            f.gauge->AnimationTick();
            QVERIFY(!f.gauge->AnimationRunning());
            skin.SetAnimationScaling(false);
        }
        {
            Fixture f;
            f.gauge->SetAnimated(false);
            QVERIFY(!f.gauge->AnimationRunning());
            f.gauge->SetAnimated(true);
            QVERIFY(f.gauge->AnimationRunning());
            // Disallowing animation in the manager stops the timer at once, without waiting for a
            // tick; it is allowed again for the remaining blocks.
            skin.SetAnimationAllowed(false);
            QVERIFY(!f.gauge->AnimationRunning());
            skin.SetAnimationAllowed(true);
        }
    }

    // AnimationTick paints while it runs, and that paint calls OnPaintText, which calls
    // AnimationTick again. The inner call returns at once, so the clock it reads is the 0 set by
    // the outer tick's restart, and the position moves only one step, to -288.
    void animationTickIsNotReentrant() {
        TSkinManager skin;
        Fixture f;
        f.gauge->SetProgress(50);
        int innerClock = -1;
        f.gauge->OnPaintText = [&](QObject*, QString&) {
            if (innerClock < 0) {
                f.gauge->AnimationTick(); // arrives while a tick is running: returns at once
                innerClock = f.gauge->AnimationClock();
            }
        };
        f.gauge->AnimationTick();
        QCOMPARE(innerClock, 0);
        QCOMPARE(f.gauge->AnimationPosition(), -288);
        f.gauge->OnPaintText = nullptr;
        f.gauge->AnimationTick(); // the flag was cleared: later ticks run
        QCOMPARE(f.gauge->AnimationPosition(), -276);
    }

    // Nothing here calls AnimationTick; QTRY_VERIFY runs the event loop until the real timer has
    // moved the clock off its initial value and caused more than two paints.
    void animationTimerRuns() {
        TSkinManager skin;
        Fixture f;
        f.gauge->SetProgress(50);
        QTRY_VERIFY(f.gauge->AnimationClock() != 2223);
        QTRY_VERIFY(f.counter->paints > 2);
    }

    // Full progress and no text leave a uniform fill, so any brighter pixel can only come from the
    // light spot.
    void lightSpotBrightensTheFill() {
        TSkinManager skin;
        Fixture f;
        f.gauge->SetShowText(false);
        f.gauge->SetProgress(100);
        // Ticks until the position lies in 0..9000, which rules out both the negative start of
        // each sweep and the initial value.
        while (f.gauge->AnimationPosition() < 0 || f.gauge->AnimationPosition() > 9000) {
            f.gauge->AnimationTick();
        }
        const int centre = f.gauge->AnimationPosition() + 150;
        QVERIFY(centre < 393);
        // Render draws the current state with the light. plain renders the same state through
        // RenderGaugeSkinned with a fresh cache and serves as the unlit reference.
        const QImage lit = f.gauge->Render();
        const QImage plain = [&] {
            qd::controls::GaugeSkinCache cache;
            qd::controls::GaugeState state;
            state.size = f.gauge->size();
            state.progress = 100;
            state.showText = false;
            return qd::controls::RenderGaugeSkinned(state, skin, true, {}, cache, {});
        }();
        // At the spot's centre, on row 10, the lit image must be more than 20 grey levels brighter
        // than the reference.
        QVERIFY(qGray(lit.pixel(centre, 10)) > qGray(plain.pixel(centre, 10)) + 20);
        QCOMPARE(lit.pixel(392, 10), plain.pixel(392, 10)); // far from the light: unchanged
    }
};

QTEST_MAIN(TestSkinGauge)
#include "test_skin_gauge.moc"
