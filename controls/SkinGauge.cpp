#include "controls/SkinGauge.h"

#include "controls/SkinManager.h"

#include <QPainter>

#include <cmath>

TSkinGauge::TSkinGauge(QWidget* parent) : QWidget(parent) {
    resize(120, 30);
}

TSkinGauge::~TSkinGauge() = default;

void TSkinGauge::SetMinValue(qint64 value) {
    if (value == FMinValue) {
        return;
    }
    if (value > FMaxValue) {
        throw EInvalidOperation(QStringLiteral("Value must be between %1 and %2")
                                    .arg(std::numeric_limits<qint64>::min())
                                    .arg(FMaxValue)
                                    .toStdString());
    }
    FMinValue = value;
    if (FProgress < value) {
        FProgress = value;
    }
    RepaintNow();
}

void TSkinGauge::SetMaxValue(qint64 value) {
    if (value == FMaxValue) {
        return;
    }
    if (value < FMinValue) {
        throw EInvalidOperation(QStringLiteral("Value must be between %1 and %2")
                                    .arg(FMinValue)
                                    .arg(std::numeric_limits<qint64>::max())
                                    .toStdString());
    }
    FMaxValue = value;
    if (FProgress > value) {
        FProgress = value;
    }
    RepaintNow();
}

void TSkinGauge::SetProgress(qint64 value) {
    value = std::clamp(value, FMinValue, FMaxValue);
    if (value == FProgress) {
        return;
    }
    FProgress = value;
    RepaintNow();
    if (OnChange) {
        OnChange(this);
    }
}

void TSkinGauge::AddProgress(qint64 value) {
    SetProgress(FProgress + value);
    RepaintNow();
}

qint64 TSkinGauge::PercentDone() const {
    const qint64 range = FMaxValue - FMinValue;
    if (range == 0) {
        return 0;
    }
    const long double value =
        (100.0L / static_cast<long double>(range)) * static_cast<long double>(FProgress - FMinValue);
    return static_cast<qint64>(std::nearbyintl(value));
}

void TSkinGauge::SetSuffix(const QString& suffix) {
    if (suffix == FSuffix) {
        return;
    }
    FSuffix = suffix;
    RepaintNow();
}

QString TSkinGauge::DisplayText() const {
    return QString::number(PercentDone()) + FSuffix;
}

void TSkinGauge::RepaintNow() {
    if (isVisible()) {
        repaint();
    }
}

void TSkinGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const TSkinManager* skin = TSkinManager::Active();
    if (skin) {
        skin->PaintSection(painter, QStringLiteral("GAUGE"), rect());
    } else {
        painter.fillRect(rect(), Qt::white);
    }
    const qint64 range = FMaxValue - FMinValue;
    const int length =
        range > 0 ? static_cast<int>(std::nearbyint(double(FProgress - FMinValue) / double(range) * width()))
                  : 0;
    if (length > 0) {
        const QRect fill(0, 0, length, height());
        if (skin) {
            skin->PaintSection(painter, QStringLiteral("PROGRESSH"), fill);
        } else {
            painter.fillRect(fill, Qt::black);
        }
    }
    painter.setPen(skin ? skin->SectionFontColor(QStringLiteral("GAUGE")) : Qt::darkGray);
    painter.drawText(rect(), Qt::AlignCenter, DisplayText());
}
