/*
 * Walks a GIF's block structure to get its logical screen size, background colour, per-frame delay
 * values and end offset, and decodes the frames themselves with Qt's GIF reader. TGIFImage loads
 * both from a stream and reports changes through OnChange. TGIFRenderer points at one picture,
 * composes its current frame into a cached buffer, copies that onto a canvas and steps frames with
 * a single-shot timer. A step calls the picture's Changed, and only the next Draw rearms the
 * timer, so the animation advances only while each change leads to another draw.
 */
#include "app/GifImage.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QIODevice>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <stdexcept>

namespace qd::app {
namespace {

// Shared by every picture; a new value affects the next timer armed, not one already running.
int& FrameDelayUnit() {
    static int unit = 12;
    return unit;
}

// Walks the GIF's blocks with bounds checks; every read past the end makes the walk fail.
class TBlockWalker {
public:
    explicit TBlockWalker(const QByteArray& data) : FData(data) {}

    bool Has(qsizetype count) const { return FAt + count <= FData.size(); }
    // On overrun the cursor stays put, the failure flag is set and 0 is returned, so callers can
    // keep reading and check Failed once afterwards.
    int Byte() { return Has(1) ? static_cast<uint8_t>(FData[FAt++]) : (FFailed = true, 0); }
    int Word() {
        // The low byte is read in its own statement because the evaluation order of the operands
        // of | is unspecified; bytes 0x34 then 0x12 give 0x1234.
        const int low = Byte();
        return low | (Byte() << 8);
    }
    void Skip(qsizetype count) {
        if (Has(count)) {
            FAt += count;
        } else {
            FFailed = true;
        }
    }
    // Skips data sub-blocks up to and including the zero-length terminator.
    void SkipSubBlocks() {
        // A failed Byte also returns 0, so the loop ends on the terminator or on running out of
        // data.
        for (int length = Byte(); length != 0 && !FFailed; length = Byte()) {
            Skip(length);
        }
    }
    // Reads without moving the cursor; index 2 of a table at 13 reads bytes 19 to 21, and an entry
    // past the data gives black instead of a failure.
    QRgb ColourAt(qsizetype tableStart, int index) const {
        const qsizetype at = tableStart + 3 * index;
        if (at + 3 > FData.size()) {
            return qRgb(0, 0, 0);
        }
        return qRgb(static_cast<uint8_t>(FData[at]), static_cast<uint8_t>(FData[at + 1]),
                    static_cast<uint8_t>(FData[at + 2]));
    }
    qsizetype At() const { return FAt; }
    bool Failed() const { return FFailed; }

private:
    const QByteArray& FData;
    qsizetype FAt = 0;
    bool FFailed = false;
};

constexpr int kExtensionIntroducer = 0x21;
constexpr int kGraphicControlLabel = 0xf9;
constexpr int kImageSeparator = 0x2c;
constexpr int kTrailer = 0x3b;

// Reads a graphic control extension after its label; returns its delay value.
int ReadGraphicControl(TBlockWalker& walker) {
    const int size = walker.Byte();
    // A block too short to hold the packed byte and the delay word is skipped and counts as no
    // delay.
    if (size < 4) {
        walker.Skip(size);
        walker.SkipSubBlocks();
        return -1;
    }
    walker.Byte(); // packed fields
    const int delay = walker.Word();
    // With the usual size 4 this skips the one byte left after the packed byte and delay, before
    // the terminator.
    walker.Skip(size - 3);
    walker.SkipSubBlocks();
    return delay;
}

void SkipImage(TBlockWalker& walker) {
    walker.Skip(8); // left, top, width, height
    const int packed = walker.Byte();
    if (packed & 0x80) {
        // Local colour table of 2 << n entries at 3 bytes each: n = 7 gives 256 entries, 768
        // bytes.
        walker.Skip(3 * (2 << (packed & 7)));
    }
    walker.Byte(); // LZW minimum code size
    walker.SkipSubBlocks();
}

} // namespace

int GIFFrameDelayUnit() {
    return FrameDelayUnit();
}

void SetGIFFrameDelayUnit(int milliseconds) {
    FrameDelayUnit() = milliseconds;
}

int GIFFrameDelayMs(int delayValue, int unit, int speed) {
    // Delay 0 becomes 10; at unit 12 and speed 100 that is 10*12*100/100 = 120 ms, at speed 200 60
    // ms. The 64-bit product keeps 1000*unit*100 from overflowing, and a speed below 1 counts as
    // 1.
    const int value = std::clamp(delayValue <= 0 ? 10 : delayValue, 3, 1000);
    return static_cast<int>(static_cast<qint64>(value) * unit * 100 / std::max(1, speed));
}

TGifInfo ReadGifInfo(const QByteArray& data) {
    TGifInfo info;
    // Without either signature the default info, not valid, is returned, so loading throws.
    if (!data.startsWith("GIF87a") && !data.startsWith("GIF89a")) {
        return info;
    }
    TBlockWalker walker(data);
    walker.Skip(6);
    info.Width = walker.Word();
    info.Height = walker.Word();
    const int packed = walker.Byte();
    const int backgroundIndex = walker.Byte();
    walker.Byte(); // pixel aspect ratio
    if (packed & 0x80) {
        // Size field 1 gives 2 << 1 = 4 entries; the background index is clamped to the last entry
        // before the table is skipped.
        const int entries = 2 << (packed & 7);
        info.HasBackground = true;
        info.Background = walker.ColourAt(walker.At(), std::min(backgroundIndex, entries - 1));
        walker.Skip(3 * entries);
    }
    // A control extension's delay belongs to the next image only; resetting after each image gives
    // a frame without one -1.
    int pendingDelay = -1;
    while (!walker.Failed()) {
        const int block = walker.Byte();
        if (walker.Failed()) {
            break;
        }
        if (block == kTrailer) {
            info.Valid = true;
            break;
        }
        if (block == kExtensionIntroducer) {
            if (walker.Byte() == kGraphicControlLabel) {
                pendingDelay = ReadGraphicControl(walker);
            } else {
                walker.SkipSubBlocks();
            }
        } else if (block == kImageSeparator) {
            SkipImage(walker);
            info.FrameDelayValues.push_back(pendingDelay);
            pendingDelay = -1;
        } else {
            // Any other block byte stops the walk; the frames read so far decide validity below.
            break;
        }
    }
    // Without a trailer the data ends with the last complete block.
    if (!info.Valid && !info.FrameDelayValues.empty()) {
        info.Valid = true;
    }
    // After the trailer when one was found, otherwise where the walk stopped.
    info.End = std::min(walker.At(), data.size());
    return info;
}

void TGIFImage::LoadFromStream(QIODevice& stream) {
    const qint64 start = stream.pos();
    // readAll consumes everything; the stream is set back later so that only the GIF's own bytes
    // count as read.
    const QByteArray data = stream.readAll();
    TGifInfo info = ReadGifInfo(data);
    std::vector<QImage> frames;
    int loopCount = 0;
    if (info.Valid) {
        // Only the bytes up to End go to Qt's reader, so data following the GIF is not decoded
        // with it.
        QByteArray gif = data.left(info.End);
        QBuffer buffer(&gif);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "gif");
        for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read()) {
            frames.push_back(std::move(frame));
        }
        loopCount = reader.loopCount();
    }
    // Members are replaced only after a successful decode, so a failed load leaves the previous
    // picture as it was.
    if (frames.empty()) {
        stream.seek(start);
        throw std::runtime_error("The GIF picture cannot be decoded");
    }
    stream.seek(start + info.End);
    FInfo = std::move(info);
    FFrames = std::move(frames);
    FLoopCount = loopCount;
}

int TGIFImage::FrameDelayValue(int i) const {
    // A negative i wraps to a huge index and gets -1, like an index past the end.
    const auto index = static_cast<size_t>(i);
    return index < FInfo.FrameDelayValues.size() ? FInfo.FrameDelayValues[index] : -1;
}

void TGIFImage::Changed() {
    if (OnChange) {
        OnChange(this);
    }
}

void TGIFImage::SetAnimate(bool animate) {
    // An unchanged value returns early, so OnChange fires only on a real switch.
    if (FAnimate == animate) {
        return;
    }
    FAnimate = animate;
    Changed();
}

TGIFRenderer::TGIFRenderer(TGIFImage* image) : FImage(image) {
    // Single-shot so each frame's own delay is set when it is armed; the precise timer keeps
    // millisecond delays.
    FTimer.setSingleShot(true);
    FTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { NextFrame(); });
}

void TGIFRenderer::SetAnimate(bool animate) {
    FAnimate = animate;
    if (!animate) {
        StopAnimation();
    }
}

void TGIFRenderer::StartAnimation() {
    if (!FAnimate) {
        return;
    }
    FTimer.stop();
    FFrame = 0;
    // Loop count -1 stays -1 in NextFrame, so such a picture plays for ever. The timer is not
    // started here; FArmPending lets the next Draw arm it.
    FLoopsLeft = FImage->LoopCount();
    FAnimating = true;
    FArmPending = true;
}

void TGIFRenderer::StopAnimation() {
    FTimer.stop();
    FAnimating = false;
    FArmPending = false;
}

void TGIFRenderer::Draw(QImage& canvas, const QRect& rect) {
    if (rect.isEmpty() || canvas.isNull() || FImage->FrameCount() == 0) {
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // A new canvas or rect restarts at frame 0 and drops the cached buffer.
    if (&canvas != FLastCanvas || rect != FLastRect) {
        FLastCanvas = &canvas;
        FLastRect = rect;
        FFrame = 0;
        FBufferFrame = -1;
    }
    ComposeFrame(rect.size());
    {
        QPainter painter(&canvas);
        // Source mode replaces the rect's pixels, alpha included, instead of blending over the
        // previous frame.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(rect, FBuffer);
    }
    ArmTimer(clock.elapsed());
}

void TGIFRenderer::ComposeFrame(const QSize& size) {
    if (FBuffer.size() != size) {
        FBuffer = QImage(size, QImage::Format_ARGB32_Premultiplied);
        FBufferFrame = -1;
    }
    // Drawing the same frame again reuses the buffer; only the copy is repeated.
    if (FBufferFrame == FFrame) {
        return;
    }
    // Transparent frame pixels blend over the picture's background colour.
    FBuffer.fill(FImage->Background());
    QPainter painter(&FBuffer);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(FBuffer.rect(), FImage->Frame(FFrame));
    FBufferFrame = FFrame;
}

void TGIFRenderer::ArmTimer(qint64 drawTimeMs) {
    // Armed once per step, so repeated draws of one frame do not restart its delay.
    if (!FAnimating || !FArmPending) {
        return;
    }
    FArmPending = false;
    const int delay = GIFFrameDelayMs(FImage->FrameDelayValue(FFrame), GIFFrameDelayUnit(), Speed);
    // A 120 ms frame drawn in 30 ms waits 90 ms; drawn in 150 ms it waits 1 ms.
    FTimer.start(static_cast<int>(std::max<qint64>(1, delay - drawTimeMs)));
}

// The frame timer: one step forward, then the picture reports a change (which usually draws).
void TGIFRenderer::NextFrame() {
    if (!FAnimating) {
        return;
    }
    // Three frames with loop count 1 play 0,1,2,0,1,2 and stop on frame 2, which stays current.
    if (FFrame + 1 < FImage->FrameCount()) {
        ++FFrame;
    } else if (FLoopsLeft != 0) {
        if (FLoopsLeft > 0) {
            --FLoopsLeft;
        }
        FFrame = 0;
    } else {
        FAnimating = false;
    }
    // Changed is still called after the last step so the final frame gets drawn, but no timer is
    // armed.
    FArmPending = FAnimating;
    FImage->Changed();
}

} // namespace qd::app
