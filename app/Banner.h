// Banner: the busy banner on the progress page. TBanner owns the stream over the built-in picture
// "Banner" (opened once, with the window) and the picture and renderer of the latest start. Each
// start decodes the picture afresh from the stream's beginning and draws it centred on the image
// area; the picture's change event then redraws it through the window's GifChange.
#pragma once

#include "app/GifImage.h"

#include <QBuffer>
#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class TImage;

namespace qd::app {

// Where a picture goes in an image area: centred, the offsets divided by two with truncation toward
// zero, so a picture one pixel taller than the area keeps its top edge at the top.
QRect BannerRect(QSize area, QSize picture);

class TBanner {
public:
    // Opens the stream over the built-in picture resourceName (names ignore case). A missing picture
    // raises std::runtime_error "Resource <NAME> not found" with the name in capitals.
    explicit TBanner(const QString& resourceName = QStringLiteral("Banner"));
    ~TBanner();
    TBanner(const TBanner&) = delete;
    TBanner& operator=(const TBanner&) = delete;

    // The start of a download: sets the frame delay unit to 10 ms, replaces the picture (decoded
    // again from the start of the stream) and the renderer, installs gifChange as the picture's
    // change event, centres the banner on image1, starts the animation, draws once, and switches the
    // picture's animate flag on, which draws a second time through gifChange. A picture that cannot
    // be decoded raises std::runtime_error; the banner then has no picture and no renderer.
    void Start(TImage* image1, std::function<void()> gifChange);

    // What the window's GifChange does: draws the renderer onto image1's surface into Rect() and
    // repaints image1. Does nothing before the first start.
    void Draw(TImage* image1);

    QBuffer& Stream() { return FStream; }
    TGIFImage* Image() const { return FImage.get(); }
    TGIFRenderer* Renderer() const { return FRenderer.get(); }
    QRect Rect() const { return FRect; }

private:
    void DropPictureAndRenderer();

    QByteArray FBytes;
    QBuffer FStream;
    std::unique_ptr<TGIFImage> FImage;
    std::unique_ptr<TGIFRenderer> FRenderer;
    QRect FRect;
};

} // namespace qd::app
