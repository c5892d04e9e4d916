// Image: an image area with a retained drawing surface. The surface is created at its first use
// with the size the control has then; whatever is drawn on it stays visible without a paint handler.
#pragma once

#include <QImage>
#include <QWidget>

class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);

    // The drawing surface; callers draw on it and then call update().
    QImage& Canvas();
    bool HasCanvas() const { return !FCanvas.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage FCanvas;
};
