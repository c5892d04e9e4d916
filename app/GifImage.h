// GifImage: a GIF picture (TGIFImage) and the renderer that draws and animates it (TGIFRenderer).
// Frames are decoded with Qt's GIF reader; the frame delays, which Qt rounds, are read from each
// frame's graphic control extension here. The picture owns its frames; a renderer only points at its
// picture, which must outlive it. Everything runs on the GUI thread; the renderer's frame timer fires
// through the event loop.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QRgb>
#include <QTimer>

#include <functional>
#include <vector>

class QIODevice;

namespace qd::app {

// Milliseconds per unit of a frame's delay value, for every GIF picture of the process. Default 12.
int GIFFrameDelayUnit();
void SetGIFFrameDelayUnit(int milliseconds);

// What the program reads from a GIF file's blocks itself.
struct TGifInfo {
    bool Valid = false; // signature, screen descriptor and blocks could be walked
    int Width = 0;      // logical screen
    int Height = 0;
    bool HasBackground = false;        // a global colour table is present
    QRgb Background = 0;               // its entry at the background index
    std::vector<int> FrameDelayValues; // per image: its extension's delay value, -1 without one
    qsizetype End = 0;                 // bytes up to and including the trailer
};
TGifInfo ReadGifInfo(const QByteArray& data);

// A frame's time in milliseconds: its delay value, or 10 when the value is 0 or missing (-1),
// clamped to 3..1000, times the unit, scaled by 100 / speed.
int GIFFrameDelayMs(int delayValue, int unit, int speed = 100);

class TGIFImage {
public:
    using ChangeEvent = std::function<void(TGIFImage* sender)>;

    TGIFImage() = default;

    // Reads the GIF data from the stream's current position; afterwards the stream stands after the
    // trailer. Data that cannot be decoded raises std::runtime_error and puts the stream back where
    // loading started. Loading does not call OnChange.
    void LoadFromStream(QIODevice& stream);

    int Width() const { return FInfo.Width; }
    int Height() const { return FInfo.Height; }
    int FrameCount() const { return static_cast<int>(FFrames.size()); }
    // Frame i composed on the logical screen.
    const QImage& Frame(int i) const { return FFrames.at(static_cast<size_t>(i)); }
    int FrameDelayValue(int i) const;
    // Repetitions after the first run: 0 none (no loop-count extension), -1 for ever.
    int LoopCount() const { return FLoopCount; }
    QRgb Background() const { return FInfo.HasBackground ? FInfo.Background : qRgb(0, 0, 0); }

    // Called whenever the picture changes.
    ChangeEvent OnChange;
    void Changed();

    // The picture's own animate flag, off at first; switching it counts as a change.
    bool Animate() const { return FAnimate; }
    void SetAnimate(bool animate);

private:
    TGifInfo FInfo;
    std::vector<QImage> FFrames;
    int FLoopCount = 0;
    bool FAnimate = false;
};

class TGIFRenderer {
public:
    explicit TGIFRenderer(TGIFImage* image);
    // Stops the timer and frees the buffer; the picture is not touched.
    ~TGIFRenderer() = default;
    TGIFRenderer(const TGIFRenderer&) = delete;
    TGIFRenderer& operator=(const TGIFRenderer&) = delete;

    // Playback speed in percent; 100 plays the frames at their own delays.
    int Speed = 100;

    bool Animate() const { return FAnimate; }
    // Switching it off stops a running animation.
    void SetAnimate(bool animate);

    // Starts at the first frame; the next draw arms the frame timer. Needs Animate.
    void StartAnimation();
    void StopAnimation();
    bool IsAnimating() const { return FAnimating; }

    // Composes the current frame into an off-screen buffer of rect's size (only when the frame
    // changed) and copies it onto canvas into rect. The first draw onto another canvas or rect
    // starts again at the first frame. The first draw after a start, and after each frame step that
    // did not end the animation, arms the timer for the frame's delay less the draw's own time, at
    // least 1 ms.
    void Draw(QImage& canvas, const QRect& rect);

    int CurrentFrame() const { return FFrame; }
    bool TimerActive() const { return FTimer.isActive(); }
    int TimerInterval() const { return FTimer.interval(); }

private:
    void ComposeFrame(const QSize& size);
    void ArmTimer(qint64 drawTimeMs);
    void NextFrame();

    TGIFImage* FImage;
    QTimer FTimer;
    QImage FBuffer;
    int FBufferFrame = -1;
    const QImage* FLastCanvas = nullptr;
    QRect FLastRect;
    int FFrame = 0;
    int FLoopsLeft = 0;
    bool FAnimate = false;
    bool FAnimating = false;
    bool FArmPending = false;
};

} // namespace qd::app
