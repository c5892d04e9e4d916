// MakeBanner: draws the progress page's banner picture and writes it as resources/banner.gif.
// Usage: QT_QPA_PLATFORM=offscreen make_banner <output.gif>
// The picture is painted with QPainter, reduced to 255 colours by median cut (index 255 is never
// used, so no pixel is transparent) and written by our own GIF encoder, since Qt reads GIF but
// cannot write it.
#include "controls/SkinPalette.h"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <vector>

namespace {

// DecodesExactly checks the decoded picture against these same dimensions.
constexpr int kWidth = 465;
constexpr int kHeight = 173;
// This is one below the GIF table's 256 entries, so MedianCut yields at most 255 colours and
// indices stop at 254.
constexpr int kUsableColours = 255;

// The skin's colours, so the banner matches the window around it.
constexpr QColor kTop = qd::skin::kPageTop;
constexpr QColor kBottom = qd::skin::kPageBottom;
constexpr QColor kAccent = qd::skin::kFillTop;
constexpr QColor kDeep = qd::skin::kFillBottom;
constexpr QColor kSoft = qd::skin::kAccent;
constexpr QColor kText = qd::skin::kText;

// The colour arrives by value, so the caller's colour keeps its own alpha.
QColor WithAlpha(QColor colour, int alpha) {
    colour.setAlpha(alpha);
    return colour;
}

// Stacked sheets leaving a printer, drawn as a fan of rounded cards on the right.
void DrawSheets(QPainter& p) {
    // Sheet i sits at (372 + 6i, 92 - 3i) and is turned by its angle, so the three cards fan from
    // the deep one at -16 degrees to the accent one at 5 degrees; save and restore keep each
    // transform from leaking into the next sheet.
    const QColor fills[] = {kDeep, kSoft, kAccent};
    const qreal angles[] = {-16, -6, 5};
    for (int i = 0; i < 3; ++i) {
        p.save();
        p.translate(372 + i * 6, 92 - i * 3);
        p.rotate(angles[i]);
        // The gradient runs corner to corner across the card's own 92 by 116 rectangle, which is
        // centred on the translated origin.
        QLinearGradient fill(-46, -58, 46, 58);
        fill.setColorAt(0, WithAlpha(fills[i].lighter(115), 235));
        fill.setColorAt(1, WithAlpha(fills[i].darker(125), 235));
        p.setPen(QPen(WithAlpha(kText, 60), 1.2));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(-46, -58, 92, 116), 9, 9);
        p.restore();
    }
    // Text lines on the front sheet.
    p.save();
    // Sheet 2 is placed at 372 + 12 = 384 and 92 - 6 = 86 with a 5-degree turn, so this transform
    // lands the lines exactly on the front card.
    p.translate(384, 86);
    p.rotate(5);
    p.setPen(QPen(WithAlpha(kText, 150), 4, Qt::SolidLine, Qt::RoundCap));
    const int lengths[] = {56, 64, 44, 60, 36};
    for (int i = 0; i < 5; ++i) {
        p.drawLine(QPointF(-32, -34 + i * 15), QPointF(-32 + lengths[i], -34 + i * 15));
    }
    p.restore();
}

QImage Paint() {
    // RGB32 has no alpha channel, so every painted pixel ends up opaque, and the later steps can
    // mask the alpha byte away.
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // The gradient runs from the top-left corner to (162.75, 173), so the colour change is steeper
    // than a plain vertical fade.
    QLinearGradient background(0, 0, kWidth * 0.35, kHeight);
    background.setColorAt(0, kTop);
    background.setColorAt(1, kBottom);
    p.fillRect(image.rect(), background);

    // A soft blue glow behind the sheets and two thin orbit arcs.
    QRadialGradient glow(QPointF(380, 88), 150);
    // The glow fades from a partly transparent deep blue at the centre to nothing at radius 150,
    // and filling the whole image blends it over the background.
    glow.setColorAt(0, WithAlpha(kDeep, 110));
    glow.setColorAt(1, WithAlpha(kDeep, 0));
    p.fillRect(image.rect(), glow);
    // No brush, so the two ellipses below draw as outlines only.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(WithAlpha(kSoft, 120), 1.5));
    // Both circles share roughly the glow's centre, with radii 108 and 134.
    p.drawEllipse(QPointF(380, 90), 108, 108);
    p.setPen(QPen(WithAlpha(kAccent, 90), 1.0));
    p.drawEllipse(QPointF(380, 90), 134, 134);
    DrawSheets(p);

    // Title, accent rule and the busy line.
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(40);
    title.setBold(true);
    p.setFont(title);
    p.setPen(kText);
    // The baseline is at y 72, so the 40-pixel bold title rises above it.
    p.drawText(QPointF(28, 72), QStringLiteral("Quendrel"));

    // The rule starts at the title's left edge, x 28, and fades to transparent over its 200-pixel
    // length.
    QLinearGradient rule(28, 0, 228, 0);
    rule.setColorAt(0, kAccent);
    rule.setColorAt(1, WithAlpha(kAccent, 0));
    p.fillRect(QRectF(28, 86, 200, 3), rule);

    QFont line(QStringLiteral("DejaVu Sans"));
    line.setPixelSize(16);
    p.setFont(line);
    p.setPen(WithAlpha(kText, 215));
    p.drawText(QPointF(28, 118), QStringLiteral("Installing the demo..."));

    // Three progress dots in the accent blues.
    const QColor dots[] = {kAccent, kSoft, kDeep};
    // No pen, so the dots have no outline.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        p.setBrush(dots[i]);
        // The dots land at x 34, 50 and 66, each with radius 4.5.
        p.drawEllipse(QPointF(34 + i * 16, 142), 4.5, 4.5);
    }
    return image;
}

// ---- Median-cut colour reduction ----

struct TBox {
    std::vector<std::pair<QRgb, int>> Colours; // colour and pixel count
    // Channel 0 is red, 1 green and 2 blue (shift 16, 8, 0); the result is the spread of that
    // channel, 0 for a box of one colour.
    int Range(int channel) const {
        int low = 255, high = 0;
        for (const auto& [rgb, count] : Colours) {
            const int v = (rgb >> (16 - 8 * channel)) & 0xff;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        return high - low;
    }
    // The number of pixels the box stands for, not the number of distinct colours.
    long long Weight() const {
        long long total = 0;
        for (const auto& entry : Colours) {
            total += entry.second;
        }
        return total;
    }
};

std::vector<QRgb> MedianCut(const QImage& image, int wanted) {
    // Keys have the alpha byte masked off, so two pixels differing only in alpha count as one
    // colour.
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y) & 0xffffff];
        }
    }
    // Starts from one box holding every distinct colour.
    std::vector<TBox> boxes(1);
    boxes[0].Colours.assign(counts.begin(), counts.end());
    // Each pass splits one box. The loop stops at wanted boxes, or earlier when no box holds two
    // colours, so a picture with fewer distinct colours gets a shorter palette.
    while (static_cast<int>(boxes.size()) < wanted) {
        // Split the box with the largest spread weighted by its pixel count.
        int best = -1;
        double bestScore = 0;
        int bestChannel = 0;
        for (int i = 0; i < static_cast<int>(boxes.size()); ++i) {
            if (boxes[i].Colours.size() < 2) {
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                // Example: range 40 with weight 400 scores 40 * 20 = 800, while range 10 with
                // weight 10000 scores 10 * 100 = 1000 and is split first; the square root damps
                // the pull of heavy boxes.
                const double score = boxes[i].Range(c) * std::sqrt(static_cast<double>(boxes[i].Weight()));
                if (score > bestScore) {
                    bestScore = score;
                    best = i;
                    bestChannel = c;
                }
            }
        }
        if (best < 0) {
            break;
        }
        auto& colours = boxes[best].Colours;
        const int shift = 16 - 8 * bestChannel;
        std::sort(colours.begin(), colours.end(), [shift](const auto& a, const auto& b) {
            return ((a.first >> shift) & 0xff) < ((b.first >> shift) & 0xff);
        });
        const long long half = boxes[best].Weight() / 2;
        long long seen = 0;
        // Cut is the first index where the pixels before it reach half the weight. Example: counts
        // 1, 1, 8 give half = 5; the loop reaches cut = 3 without getting there, and the clamp
        // brings it to 2, splitting {1, 1} from {8}.
        size_t cut = 1;
        for (; cut < colours.size(); ++cut) {
            seen += colours[cut - 1].second;
            if (seen >= half) {
                break;
            }
        }
        // Both halves keep at least one colour, so every box has a positive pixel count and the
        // averages below always have a non-zero n.
        cut = std::clamp<size_t>(cut, 1, colours.size() - 1);
        TBox upper;
        upper.Colours.assign(colours.begin() + static_cast<std::ptrdiff_t>(cut), colours.end());
        colours.resize(cut);
        boxes.push_back(std::move(upper));
    }
    std::vector<QRgb> palette;
    for (const TBox& box : boxes) {
        double r = 0, g = 0, b = 0, n = 0;
        for (const auto& [rgb, count] : box.Colours) {
            r += qRed(rgb) * count;
            g += qGreen(rgb) * count;
            b += qBlue(rgb) * count;
            n += count;
        }
        // Each entry is the count-weighted mean of its box, rounded to the nearest integer by the
        // + 0.5.
        palette.push_back(qRgb(int(r / n + 0.5), int(g / n + 0.5), int(b / n + 0.5)));
    }
    return palette;
}

std::vector<uint8_t> MapToPalette(const QImage& image, const std::vector<QRgb>& palette) {
    // Each distinct colour is searched against the palette only once, and repeats reuse the stored
    // index.
    std::unordered_map<QRgb, uint8_t> nearest;
    std::vector<uint8_t> indices;
    // For the banner this is 465 * 173 = 80445 indices.
    indices.reserve(static_cast<size_t>(image.width() * image.height()));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb rgb = image.pixel(x, y) & 0xffffff;
            auto found = nearest.find(rgb);
            if (found == nearest.end()) {
                int best = 0;
                long bestDistance = -1;
                for (size_t i = 0; i < palette.size(); ++i) {
                    const long dr = qRed(rgb) - qRed(palette[i]);
                    const long dg = qGreen(rgb) - qGreen(palette[i]);
                    const long db = qBlue(rgb) - qBlue(palette[i]);
                    // Green weighs most: a difference of 10 costs 400 in green, 300 in red and 200
                    // in blue.
                    const long distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
                    // The strict comparison keeps the lowest index when two entries tie.
                    if (bestDistance < 0 || distance < bestDistance) {
                        bestDistance = distance;
                        best = static_cast<int>(i);
                    }
                }
                found = nearest.emplace(rgb, static_cast<uint8_t>(best)).first;
            }
            indices.push_back(found->second);
        }
    }
    return indices;
}

// ---- GIF writing ----

// Packs variable-width codes least significant bit first.
class TBitWriter {
public:
    // Example: Put(0x101, 9) on an empty writer outputs the byte 0x01 and keeps 1 bit. At most 7
    // bits wait plus a 12-bit code, so the 32-bit accumulator never overflows.
    void Put(int code, int width) {
        FAccumulator |= static_cast<uint32_t>(code) << FBits;
        FBits += width;
        while (FBits >= 8) {
            Bytes.push_back(static_cast<uint8_t>(FAccumulator & 0xff));
            FAccumulator >>= 8;
            FBits -= 8;
        }
    }
    // The last partial byte is written with zero high bits, and the writer starts over empty.
    void Flush() {
        if (FBits > 0) {
            Bytes.push_back(static_cast<uint8_t>(FAccumulator & 0xff));
        }
        FAccumulator = 0;
        FBits = 0;
    }
    std::vector<uint8_t> Bytes;

private:
    uint32_t FAccumulator = 0;
    int FBits = 0;
};

// Variable-length LZW as GIF uses it, with a clear code when the 12-bit table is full.
std::vector<uint8_t> LzwEncode(const std::vector<uint8_t>& indices, int minimumCodeSize) {
    // With minimumCodeSize 8, clear is 256, end is 257, the first new code is 258 and codes start
    // 9 bits wide.
    const int clear = 1 << minimumCodeSize;
    const int end = clear + 1;
    TBitWriter out;
    // Prefixes stay below 4096 and bytes below 256, so each key fits well within 32 bits.
    std::unordered_map<uint32_t, int> table; // (prefix code << 8 | byte) -> code
    int nextCode = end + 1;
    int width = minimumCodeSize + 1;
    out.Put(clear, width);
    int prefix = -1;
    for (const uint8_t pixel : indices) {
        // The first pixel only starts the current string.
        if (prefix < 0) {
            prefix = pixel;
            continue;
        }
        const uint32_t key = (static_cast<uint32_t>(prefix) << 8) | pixel;
        const auto found = table.find(key);
        // A known string extended by this pixel becomes the new prefix, and nothing is output yet.
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        // The longest known string is output as its code before the new, longer string is
        // recorded.
        out.Put(prefix, width);
        // New entries take codes 258 to 4095, the 12-bit limit.
        if (nextCode < 4096) {
            table.emplace(key, nextCode);
            // The decoder widens its codes one entry later than the encoder adds them.
            if (nextCode == (1 << width) && width < 12) {
                ++width;
            }
            ++nextCode;
        } else {
            // Once the table is full, the clear code goes out at the current 12-bit width, and the
            // table, next code and width all return to their starting values.
            out.Put(clear, width);
            table.clear();
            nextCode = end + 1;
            width = minimumCodeSize + 1;
        }
        // The pixel that did not match starts the next string.
        prefix = pixel;
    }
    // The string still pending is output; empty input outputs only clear and end.
    if (prefix >= 0) {
        out.Put(prefix, width);
    }
    out.Put(end, width);
    out.Flush();
    return out.Bytes;
}

// GIF stores 16-bit values low byte first.
void PutWord(QByteArray& out, int value) {
    out.append(static_cast<char>(value & 0xff));
    out.append(static_cast<char>((value >> 8) & 0xff));
}

QByteArray EncodeGif(int width, int height, const std::vector<QRgb>& palette,
                     const std::vector<uint8_t>& indices) {
    QByteArray gif("GIF87a");
    PutWord(gif, width);
    PutWord(gif, height);
    gif.append(static_cast<char>(0xf7)); // global table, 8-bit colour resolution, unsorted, 256 entries
    gif.append('\0');                    // background index 0
    gif.append('\0');                    // pixel aspect ratio
    // The palette is padded to 256 entries with black; the padding is never indexed, since indices
    // come from the palette.
    for (int i = 0; i < 256; ++i) {
        const QRgb rgb =
            i < static_cast<int>(palette.size()) ? palette[static_cast<size_t>(i)] : qRgb(0, 0, 0);
        gif.append(static_cast<char>(qRed(rgb)));
        gif.append(static_cast<char>(qGreen(rgb)));
        gif.append(static_cast<char>(qBlue(rgb)));
    }
    // Graphic control extension: disposal 0, transparent index 255, delay 0.
    gif.append("\x21\xf9\x04\x01\x00\x00\xff\x00", 8);
    // Image descriptor at 0,0, no local table, not interlaced.
    gif.append(',');
    PutWord(gif, 0);
    PutWord(gif, 0);
    PutWord(gif, width);
    PutWord(gif, height);
    gif.append('\0');
    // The LZW minimum code size, matching the 8 passed to LzwEncode below.
    gif.append(static_cast<char>(8));
    const std::vector<uint8_t> data = LzwEncode(indices, 8);
    // The data goes out in sub-blocks of at most 255 bytes, each led by its length; for example,
    // 600 bytes become blocks of 255, 255 and 90.
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t length = std::min<size_t>(255, data.size() - at);
        gif.append(static_cast<char>(length));
        gif.append(reinterpret_cast<const char*>(data.data() + at), static_cast<qsizetype>(length));
    }
    // A zero-length block ends the image data, and ';' ends the file.
    gif.append('\0');
    gif.append(';');
    return gif;
}

// Decodes the written GIF with Qt's reader and compares every pixel with what was encoded.
bool DecodesExactly(const QByteArray& gif, const std::vector<QRgb>& palette,
                    const std::vector<uint8_t>& indices) {
    // Converting to ARGB32 lets each pixel compare as a full 32-bit value, alpha included.
    const QImage decoded = QImage::fromData(gif, "GIF").convertToFormat(QImage::Format_ARGB32);
    if (decoded.width() != kWidth || decoded.height() != kHeight) {
        return false;
    }
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // The expected pixel is opaque because no index ever reaches 255, the transparent one.
            const QRgb expected = palette[indices[static_cast<size_t>(y * kWidth + x)]] | 0xff000000u;
            if (decoded.pixel(x, y) != expected) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // QPainter's text drawing and QFont need a gui application to exist first.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_banner <output.gif>\n");
        return 2;
    }
    const QImage picture = Paint();
    const std::vector<QRgb> palette = MedianCut(picture, kUsableColours);
    const std::vector<uint8_t> indices = MapToPalette(picture, palette);
    const QByteArray gif = EncodeGif(kWidth, kHeight, palette, indices);
    // The check runs before the output is opened, so a bad encoding leaves no file behind.
    if (!DecodesExactly(gif, palette, indices)) {
        std::fprintf(stderr, "make_banner: the encoded picture does not decode to the same pixels\n");
        return 1;
    }
    QFile out(QString::fromLocal8Bit(argv[1]));
    // QFile::write returns -1 on failure.
    if (!out.open(QIODevice::WriteOnly) || out.write(gif) < 0) {
        std::fprintf(stderr, "make_banner: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %d colours, %lld bytes\n", argv[1], static_cast<int>(palette.size()),
                static_cast<long long>(out.size()));
    return 0;
}
