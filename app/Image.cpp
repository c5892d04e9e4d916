/*
 * A widget with a retained image surface, created at the widget's size at first use, drawn
 * unscaled at the top-left corner on each paint.
 */
#include "app/Image.h"

#include <QPainter>

TImage::TImage(QWidget* parent) : QWidget(parent) {}

QImage& TImage::Canvas() {
    if (FCanvas.isNull()) {
        FCanvas = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        FCanvas.fill(Qt::transparent);
    }
    return FCanvas;
}

void TImage::paintEvent(QPaintEvent*) {
    if (FCanvas.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.drawImage(0, 0, FCanvas);
}
