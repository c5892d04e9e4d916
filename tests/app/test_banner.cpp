/*
 * Tests the banner: BannerRect's centring, the GIF frame-delay rule, the block scanner
 * ReadGifInfo, the packaged banner and icon resources, and how TBanner and TGIFRenderer time their
 * frames. The helpers build tiny GIFs byte by byte, so frame count, delays and the loop extension
 * are known exactly. The timing tests wait on the event loop with QTRY_ and qWait. The GIF frame
 * delay unit is process-wide state, so tests set it before relying on it.
 */
#include "app/Banner.h"
#include "app/GifImage.h"
#include "app/Image.h"
#include "resources/Resources.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QTest>

#include <stdexcept>

using namespace qd::app;

namespace {

// Packs 3-bit LZW codes least significant bit first.
QByteArray PackCodes(const QList<int>& codes) {
    // Codes are packed least significant bit first. Nine 3-bit codes make 27 bits: three full
    // bytes leave the loop, and the remaining 3 bits are flushed by the final check.
    QByteArray out;
    uint32_t accumulator = 0;
    int bits = 0;
    for (int code : codes) {
        accumulator |= static_cast<uint32_t>(code) << bits;
        bits += 3;
        while (bits >= 8) {
            out.append(static_cast<char>(accumulator & 0xff));
            accumulator >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) {
        out.append(static_cast<char>(accumulator & 0xff));
    }
    return out;
}

// A 2 x 2 GIF with a red/blue table; frame k is filled with index k % 2 and gets a graphic control
// extension with delays[k] unless that is -1.
QByteArray MakeGif(const QList<int>& delays, bool netscapeLoop = false) {
    QByteArray gif("GIF89a\x02\x00\x02\x00\x80\x00\x00", 13);
    gif.append("\xff\x00\x00\x00\x00\xff", 6);
    if (netscapeLoop) {
        // The loop-count test expects LoopCount -1 with this extension. Without it, LoopCount is 0
        // and frames play once.
        gif.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    }
    for (int k = 0; k < delays.size(); ++k) {
        // A delay of -1 leaves out the whole graphic control extension, which is how ReadGifInfo's
        // "missing" value is produced. The delay is written low byte first.
        if (delays[k] >= 0) {
            gif.append("\x21\xf9\x04\x00", 4);
            gif.append(static_cast<char>(delays[k] & 0xff));
            gif.append(static_cast<char>(delays[k] >> 8));
            gif.append("\x00\x00", 2);
        }
        gif.append("\x2c\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02", 11);
        const int index = k % 2;
        // The image descriptor above ends with an LZW minimum code size of 2, so the clear code is
        // 4 and the end code is 5. A clear before each pixel keeps every code 3 bits wide. Four
        // pixels of colour index k % 2 fill the 2 × 2 frame: index 0 is red and index 1 is blue.
        const QByteArray data = PackCodes({4, index, 4, index, 4, index, 4, index, 5});
        // Four bytes fit in one sub-block: its length byte, the data, then a zero-length
        // terminator.
        gif.append(static_cast<char>(data.size()));
        gif.append(data);
        gif.append('\0');
    }
    gif.append(';');
    return gif;
}

QByteArray BannerBytes() {
    QFile file(qd::resources::PicturePath(QStringLiteral("Banner")));
    // A resource that will not open gives empty bytes, so the later assertions fail instead of
    // crashing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestBanner : public QObject {
    Q_OBJECT
private slots:
    // The offsets are (area − picture) / 2 with truncation toward zero. So (565−465)/2 = 50, and a
    // size one pixel off gives (464−465)/2 = 0. For 401x101 this gives (401−465)/2 = −32 and
    // (101−173)/2 = −36. The rectangle always keeps the picture's size.
    void bannerRectCentresWithTruncation_data() {
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("layout 465x172") << QSize(465, 172) << QRect(0, 0, 465, 173);
        QTest::newRow("one higher 465x174") << QSize(465, 174) << QRect(0, 0, 465, 173);
        QTest::newRow("even larger 565x273") << QSize(565, 273) << QRect(50, 50, 465, 173);
        QTest::newRow("one narrower 464x172") << QSize(464, 172) << QRect(0, 0, 465, 173);
        QTest::newRow("much smaller 401x101") << QSize(401, 101) << QRect(-32, -36, 465, 173);
    }
    void bannerRectCentresWithTruncation() {
        QFETCH(QSize, area);
        QFETCH(QRect, expected);
        QCOMPARE(BannerRect(area, QSize(465, 173)), expected);
    }

    // Expected ms = value × unit × 100 / speed, after 0 or a missing value (-1) is taken as 10 and
    // the value is clamped to 3…1000. For example, 7 × 10 = 70 at speed 100 becomes 35 at speed
    // 200, and 0 with unit 12 gives 10 × 12 = 120.
    void frameDelayRule_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("speed");
        QTest::addColumn<int>("ms");
        QTest::newRow("0 counts as 10") << 0 << 10 << 100 << 100;
        QTest::newRow("missing counts as 10") << -1 << 10 << 100 << 100;
        QTest::newRow("1 clamps to 3") << 1 << 10 << 100 << 30;
        QTest::newRow("2 clamps to 3") << 2 << 10 << 100 << 30;
        QTest::newRow("7") << 7 << 10 << 100 << 70;
        QTest::newRow("1000") << 1000 << 10 << 100 << 10000;
        QTest::newRow("1001 clamps to 1000") << 1001 << 10 << 100 << 10000;
        QTest::newRow("default unit 12") << 0 << 12 << 100 << 120;
        QTest::newRow("double speed") << 7 << 10 << 200 << 35;
    }
    void frameDelayRule() {
        QFETCH(int, value);
        QFETCH(int, unit);
        QFETCH(int, speed);
        QFETCH(int, ms);
        QCOMPARE(GIFFrameDelayMs(value, unit, speed), ms);
    }

    void readsDelaysFromGraphicControlExtensions() {
        const QByteArray gif = MakeGif({0, 7, -1, 1001}, true);
        // Bytes after the ';' trailer are ignored. End is the offset just past the trailer, so it
        // equals the GIF's own size. The background colour comes from table entry 0, which is red.
        const TGifInfo info = ReadGifInfo(gif + "trailing bytes");
        QVERIFY(info.Valid);
        QCOMPARE(info.Width, 2);
        QCOMPARE(info.Height, 2);
        QCOMPARE(info.FrameDelayValues, (std::vector<int>{0, 7, -1, 1001}));
        QCOMPARE(info.End, gif.size());
        QCOMPARE(info.Background, qRgb(255, 0, 0));
        QVERIFY(!ReadGifInfo("PNG not a gif").Valid);
        // A GIF cut off after 20 bytes is invalid, because its blocks never reach the trailer.
        QVERIFY(!ReadGifInfo(gif.left(20)).Valid);
    }

    // The icon comes from a file this build can read: the SVG where the plugin is there, else the
    // Windows icon file; every format read here gives a picture.
    void iconFromAReadableFormat() {
        const QString icon = QStringLiteral("MainIcon");
        // Lookup is by lower-cased name plus the first listed format that has a resource. A list
        // with neither svg nor ico gives an empty path.
        QCOMPARE(qd::resources::PicturePath(icon, {"svg", "ico"}), QStringLiteral(":/mainicon.svg"));
        QCOMPARE(qd::resources::PicturePath(icon, {"png", "ico", "gif"}), QStringLiteral(":/mainicon.ico"));
        QCOMPARE(qd::resources::PicturePath(icon, {"png", "jpg"}), QString());
        const QString chosen = qd::resources::PicturePath(icon, QImageReader::supportedImageFormats());
        QVERIFY(!chosen.isEmpty());
        QVERIFY(!QImageReader(chosen).read().isNull());
        QVERIFY(!QImageReader(QStringLiteral(":/mainicon.ico")).read().isNull());
    }

    void bannerResourceIsTheExpectedGif() {
        QCOMPARE(qd::resources::PicturePath(QStringLiteral("BANNER")), QStringLiteral(":/banner.gif"));
        const QByteArray bytes = BannerBytes();
        QVERIFY(bytes.startsWith("GIF87a"));
        QCOMPARE(static_cast<uint8_t>(bytes[10]), uint8_t(0xf7)); // 256-entry global table, 8-bit colour
        // Graphic control extension right after the table: disposal 0, transparent 255, delay 0.
        QCOMPARE(bytes.mid(13 + 768, 8), QByteArray("\x21\xf9\x04\x01\x00\x00\xff\x00", 8));
        // The image descriptor sits at 0,0 and is 0x01d1 × 0x00ad = 465 × 173 (low byte first),
        // which the reader confirms below.
        QCOMPARE(bytes.mid(13 + 768 + 8, 11), QByteArray("\x2c\x00\x00\x00\x00\xd1\x01\xad\x00\x00\x08", 11));
        QVERIFY(bytes.endsWith(';'));
        QVERIFY2(bytes.size() > 5000 && bytes.size() < 80000, qPrintable(QString::number(bytes.size())));

        const TGifInfo info = ReadGifInfo(bytes);
        QVERIFY(info.Valid);
        QCOMPARE(info.End, bytes.size());
        QCOMPARE(info.FrameDelayValues, std::vector<int>{0});

        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "gif");
        QCOMPARE(reader.size(), QSize(465, 173));
        QCOMPARE(reader.imageCount(), 1);
        const QImage frame = reader.read().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(frame.size(), QSize(465, 173));
        // The loop requires every pixel of the decoded frame to be fully opaque.
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                QVERIFY(qAlpha(frame.pixel(x, y)) == 255);
            }
        }
    }

    void missingResourceIsReported() {
        try {
            TBanner banner(QStringLiteral("NoSuchPicture"));
            QFAIL("no error raised");
        } catch (const std::runtime_error& error) {
            // The name is upper-cased in the message, so the error reads NOSUCHPICTURE.
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Resource NOSUCHPICTURE not found"));
        }
    }

    void undecodablePictureRaisesAndRestoresThePosition() {
        QByteArray bytes("xyzGIF89a but then nothing useful");
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        // After seek(3) the stream starts at "GIF89a", yet the rest cannot be decoded. The failed
        // load must leave the position at 3, not 0 and not past the bytes it read.
        buffer.seek(3);
        TGIFImage image;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, image.LoadFromStream(buffer));
        QCOMPARE(buffer.pos(), qint64(3));
    }

    void startDrawsTwiceAtOnceAndOnceMoreAfterAFrame() {
        TImage image1;
        image1.resize(465, 172);
        TBanner banner;
        // The unit of 12 is set only to show that Start puts the process-wide unit back to 10.
        SetGIFFrameDelayUnit(12);
        int changes = 0;
        QElapsedTimer clock;
        clock.start();
        banner.Start(&image1, [&] {
            ++changes;
            banner.Draw(&image1);
        });
        QCOMPARE(GIFFrameDelayUnit(), 10);
        // Two draws at once: the renderer's own, then one through GifChange from the animate flag.
        QCOMPARE(changes, 1);
        QCOMPARE(banner.Rect(), QRect(0, 0, 465, 173));
        QCOMPARE(banner.Image()->Width(), 465);
        QCOMPARE(banner.Image()->Height(), 173);
        QVERIFY(banner.Image()->Animate());
        QVERIFY(banner.Renderer()->TimerActive());
        QVERIFY(banner.Renderer()->TimerInterval() >= 1 && banner.Renderer()->TimerInterval() <= 100);

        QTRY_COMPARE_WITH_TIMEOUT(changes, 2, 2000);
        // The banner's single frame has delay value 0, which means 10 units of 10 ms, so about 100
        // ms. The 90 ms bound leaves room for the draw time that is subtracted from the interval.
        QVERIFY2(clock.elapsed() >= 90, qPrintable(QString::number(clock.elapsed())));
        // With one frame and no loop extension, the animation ends after that one delay. No timer
        // stays armed, which is why nothing changes during the next 250 ms.
        QVERIFY(!banner.Renderer()->IsAnimating());
        QVERIFY(!banner.Renderer()->TimerActive());
        QTest::qWait(250);
        QCOMPARE(changes, 2);

        // The surface shows the picture's top 172 rows.
        QBuffer stream;
        stream.setData(BannerBytes());
        stream.open(QIODevice::ReadOnly);
        TGIFImage picture;
        picture.LoadFromStream(stream);
        // The surface is 172 rows tall but the banner rectangle is 173 (see the 465x172 row
        // above). Only the top 172 rows of frame 0 should appear on the surface.
        const QImage expected = picture.Frame(0).copy(0, 0, 465, 172).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image1.Canvas().convertToFormat(QImage::Format_ARGB32), expected);
    }

    void secondStartDecodesFromTheStreamStartAndReplacesBoth() {
        TImage image1;
        image1.resize(565, 273);
        TBanner banner;
        int changes = 0;
        auto gifChange = [&] {
            ++changes;
            banner.Draw(&image1);
        };
        banner.Start(&image1, gifChange);
        // After the first Start the stream is at its end. The second Start must therefore rewind
        // it before decoding again.
        QCOMPARE(banner.Stream().pos(), banner.Stream().size());
        // At once again, while the first renderer's frame timer is still armed.
        banner.Start(&image1, gifChange);
        // Each Start causes one change at once, so the count is two even though no timer has fired
        // yet.
        QCOMPARE(changes, 2);
        QCOMPARE(banner.Rect(), QRect(50, 50, 465, 173));
        QCOMPARE(banner.Image()->FrameCount(), 1);
        // Only the new renderer's timer fires: one more change in all.
        QTRY_COMPARE_WITH_TIMEOUT(changes, 3, 2000);
        QTest::qWait(250);
        QCOMPARE(changes, 3);
        const QImage canvas = image1.Canvas().convertToFormat(QImage::Format_ARGB32);
        // The rectangle covers x 50…514 and y 50…222. Pixels just outside it, at (49,49) and
        // (515,223), must stay transparent.
        QCOMPARE(qAlpha(canvas.pixel(49, 49)), 0);
        QCOMPARE(canvas.pixel(50, 50),
                 banner.Image()->Frame(0).convertToFormat(QImage::Format_ARGB32).pixel(0, 0));
        QCOMPARE(qAlpha(canvas.pixel(515, 223)), 0);
    }

    void rendererPlaysFramesOnceAndKeepsTheLast() {
        SetGIFFrameDelayUnit(10);
        // Expected delays: 2 clamps to 3, giving 30 ms; 7 gives 70 ms; 0 counts as 10, giving 100
        // ms. Without the loop extension LoopCount is 0, and the frames play once.
        QByteArray gif = MakeGif({2, 7, 0});
        QBuffer buffer(&gif);
        buffer.open(QIODevice::ReadOnly);
        TGIFImage image;
        image.LoadFromStream(buffer);
        QCOMPARE(image.FrameCount(), 3);
        QCOMPARE(image.LoopCount(), 0);
        TGIFRenderer renderer(&image);
        QImage canvas(4, 4, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        const QRect rect(1, 1, 2, 2);
        QList<int> frames;
        QList<int> intervals;
        image.OnChange = [&](TGIFImage*) {
            frames << renderer.CurrentFrame();
            renderer.Draw(canvas, rect);
            if (renderer.TimerActive()) {
                intervals << renderer.TimerInterval();
            }
        };
        renderer.SetAnimate(true);
        renderer.StartAnimation();
        renderer.Draw(canvas, rect);
        // The first interval is armed by the first draw after StartAnimation. Each later one is
        // recorded inside OnChange after the new frame has been drawn.
        intervals << renderer.TimerInterval();
        QCOMPARE(canvas.pixel(1, 1), qRgb(255, 0, 0));
        QTRY_COMPARE_WITH_TIMEOUT(frames.size(), 3, 3000);
        // The third change still reports frame 2. When the last delay runs out, the renderer stops
        // on the last frame and does not wrap to 0.
        QCOMPARE(frames, (QList<int>{1, 2, 2}));
        QVERIFY(!renderer.IsAnimating());
        QCOMPARE(intervals.size(), 3);
        // Each interval is the frame's delay less the draw time.
        QVERIFY(intervals[0] > 20 && intervals[0] <= 30);
        QVERIFY(intervals[1] > 60 && intervals[1] <= 70);
        QVERIFY(intervals[2] > 90 && intervals[2] <= 100);
        QCOMPARE(canvas.pixel(1, 1), qRgb(255, 0, 0)); // frame 2 uses index 0 again
        // Pixel (0,0) lies outside rect, so it must stay transparent.
        QCOMPARE(qAlpha(canvas.pixel(0, 0)), 0);
    }

    void loopCountExtensionKeepsItRunning() {
        QByteArray gif = MakeGif({3, 3}, true);
        QBuffer buffer(&gif);
        buffer.open(QIODevice::ReadOnly);
        TGIFImage image;
        image.LoadFromStream(buffer);
        // With the NETSCAPE extension LoopCount is -1. The frames then wrap 1, 0, 1, 0, each after
        // 30 ms (3 × 10).
        QCOMPARE(image.LoopCount(), -1);
        TGIFRenderer renderer(&image);
        QImage canvas(2, 2, QImage::Format_ARGB32_Premultiplied);
        QList<int> frames;
        image.OnChange = [&](TGIFImage*) {
            frames << renderer.CurrentFrame();
            renderer.Draw(canvas, canvas.rect());
        };
        renderer.SetAnimate(true);
        renderer.StartAnimation();
        renderer.Draw(canvas, canvas.rect());
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 4, 3000);
        QCOMPARE(frames.mid(0, 4), (QList<int>{1, 0, 1, 0}));
        QVERIFY(renderer.IsAnimating());
        // Turning animation off must disarm the frame timer straight away.
        renderer.SetAnimate(false);
        QVERIFY(!renderer.TimerActive());
    }

    void firstDrawOntoAnotherRectStartsAtTheFirstFrame() {
        QByteArray gif = MakeGif({0, 0});
        QBuffer buffer(&gif);
        buffer.open(QIODevice::ReadOnly);
        TGIFImage image;
        image.LoadFromStream(buffer);
        TGIFRenderer renderer(&image);
        QImage canvas(4, 4, QImage::Format_ARGB32_Premultiplied);
        int changes = 0;
        image.OnChange = [&](TGIFImage*) { ++changes; };
        renderer.SetAnimate(true);
        renderer.StartAnimation();
        renderer.Draw(canvas, QRect(0, 0, 2, 2));
        // A delay of 0 counts as 10 units, so after about 100 ms the timer moves to frame 1.
        QTRY_COMPARE_WITH_TIMEOUT(changes, 1, 2000);
        QCOMPARE(renderer.CurrentFrame(), 1);
        renderer.Draw(canvas, QRect(0, 0, 2, 2));
        // Drawing into the same rectangle shows the current frame, which is blue for frame 1.
        QCOMPARE(canvas.pixel(0, 0), qRgb(0, 0, 255));
        // Drawing into a different rectangle starts again at frame 0, which is why the pixel there
        // is red.
        renderer.Draw(canvas, QRect(2, 2, 2, 2));
        QCOMPARE(renderer.CurrentFrame(), 0);
        QCOMPARE(canvas.pixel(2, 2), qRgb(255, 0, 0));
    }
};

// QTEST_MAIN makes the application object that the timers and image readers need, then runs every
// slot.
QTEST_MAIN(TestBanner)
#include "test_banner.moc"
