/*
 * Loads the built-in banner picture once and replays it from the start of a stream at each
 * download start. Start throws away the previous picture and renderer, decodes a new picture,
 * works out where it goes, and builds a renderer for it. Draw paints that renderer onto the image
 * area. The picture's change event calls back into the window, which calls Draw.
 */
#include "app/Banner.h"

#include "app/Image.h"
#include "resources/Resources.h"

#include <QFile>

#include <stdexcept>

namespace qd::app {
namespace {

// Passed to SetGIFFrameDelayUnit at each start.
constexpr int kBannerFrameDelayUnit = 10;

QByteArray ReadResource(const QString& name) {
    QFile file(qd::resources::PicturePath(name));
    // An empty path from PicturePath counts as missing, just like a file that cannot be opened.
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(QStringLiteral("Resource %1 not found").arg(name.toUpper()).toStdString());
    }
    return file.readAll();
}

} // namespace

QRect BannerRect(QSize area, QSize picture) {
    // Integer division truncates toward zero: an area of 100x50 and a picture of 60x51 give dx 20
    // and dy 0, not -1.
    const int dx = (area.width() - picture.width()) / 2;
    const int dy = (area.height() - picture.height()) / 2;
    return QRect(QPoint(0, 0), picture).translated(dx, dy);
}

TBanner::TBanner(const QString& resourceName) : FBytes(ReadResource(resourceName)) {
    // The buffer points at FBytes, a member declared before it, so the bytes outlive the stream.
    FStream.setBuffer(&FBytes);
    FStream.open(QIODevice::ReadOnly);
}

TBanner::~TBanner() = default;

// The old picture goes first, then its renderer, with no event processed in between, so neither a
// frame timer nor a change event can reach a freed picture.
void TBanner::DropPictureAndRenderer() {
    // Both members are null before either destructor runs, so any Draw reached during teardown
    // finds no renderer and returns.
    std::unique_ptr<TGIFImage> oldImage = std::move(FImage);
    std::unique_ptr<TGIFRenderer> oldRenderer = std::move(FRenderer);
    oldImage.reset();
    oldRenderer.reset();
}

void TBanner::Start(TImage* image1, std::function<void()> gifChange) {
    SetGIFFrameDelayUnit(kBannerFrameDelayUnit);
    // The old picture is dropped before decoding, so a decode that throws leaves no picture or
    // renderer behind.
    DropPictureAndRenderer();
    // Each start decodes from byte 0, because the previous decode left the stream at its end.
    FStream.seek(0);
    auto image = std::make_unique<TGIFImage>();
    image->LoadFromStream(FStream);
    // FImage is set only after a decode that did not throw.
    FImage = std::move(image);
    FImage->OnChange = [gifChange = std::move(gifChange)](TGIFImage*) {
        if (gifChange) {
            gifChange();
        }
    };
    // FRect must be set before the renderer first draws.
    FRect = BannerRect(image1->size(), QSize(FImage->Width(), FImage->Height()));
    FRenderer = std::make_unique<TGIFRenderer>(FImage.get());
    FRenderer->SetAnimate(true);
    FRenderer->StartAnimation();
    Draw(image1);
    // The animate flag comes last, after the change event, renderer and rectangle exist, so the
    // redraw it triggers through gifChange finds them ready.
    FImage->SetAnimate(true);
}

void TBanner::Draw(TImage* image1) {
    if (!FRenderer) {
        return;
    }
    FRenderer->Draw(image1->Canvas(), FRect);
    image1->update();
}

} // namespace qd::app
