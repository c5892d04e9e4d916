// SkinGauge: a progress gauge showing a 64-bit value within a range as a bar (or pie, needle, or
// text alone) with a one-line text: the percentage (or the value) followed by a suffix.
// Setters store the value and repaint at once; painting lives in GaugePainter so tests can call it.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <stdexcept>

enum TSkinGaugeKind : unsigned char { gkText, gkHorizontalBar, gkVerticalBar, gkPie, gkNeedle };

// Raised when MinValue would exceed MaxValue or the reverse.
class EInvalidOperation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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
    void SetMinValue(qint64 value);
    void SetMaxValue(qint64 value);
    void SetProgress(qint64 value);
    void AddProgress(qint64 value);

    // The progress as a whole percentage of the range, rounded half to even; 0 for an empty range.
    qint64 PercentDone() const;

    QString Suffix() const { return FSuffix; }
    void SetSuffix(const QString& suffix);

    // The text the gauge shows: the percentage (or the value) immediately followed by the suffix.
    QString DisplayText() const;

    TNotifyEvent OnChange;
    TPrintTextEvent OnPaintText;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void RepaintNow();

    qint64 FMinValue = 0;
    qint64 FMaxValue = 100;
    qint64 FProgress = 0;
    QString FSuffix = QStringLiteral("%");
};
