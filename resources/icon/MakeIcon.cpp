// MakeIcon: renders the program icon (mainicon.svg) at the sizes Windows shows and writes them as one
// Windows icon file, resources/mainicon.ico, for the program's icon resource.
// Usage: QT_QPA_PLATFORM=offscreen make_icon <mainicon.svg> <output.ico>
// Every size is stored as a PNG picture inside the icon file, which Windows reads from Vista on.
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <vector>

namespace {

constexpr int kSizes[] = {16, 20, 24, 32, 40, 48, 64, 256};

void PutLe16(QByteArray& out, int value) {
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

void PutLe32(QByteArray& out, qint64 value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.append(static_cast<char>((value >> shift) & 0xFF));
    }
}

QByteArray Png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The icon file: a directory of entries, then each picture.
QByteArray IconFile(const std::vector<QByteArray>& pictures) {
    QByteArray out;
    PutLe16(out, 0);
    PutLe16(out, 1); // an icon
    PutLe16(out, static_cast<int>(pictures.size()));
    qint64 offset = 6 + 16 * static_cast<qint64>(pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const int size = kSizes[i];
        out.append(static_cast<char>(size >= 256 ? 0 : size)); // 0 stands for 256
        out.append(static_cast<char>(size >= 256 ? 0 : size));
        out.append('\0'); // no palette
        out.append('\0');
        PutLe16(out, 1);  // planes
        PutLe16(out, 32); // bits per pixel
        PutLe32(out, pictures[i].size());
        PutLe32(out, offset);
        offset += pictures[i].size();
    }
    for (const QByteArray& picture : pictures) {
        out.append(picture);
    }
    return out;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_icon <mainicon.svg> <output.ico>\n");
        return 2;
    }
    std::vector<QByteArray> pictures;
    for (const int size : kSizes) {
        QImageReader reader(QString::fromLocal8Bit(argv[1]));
        reader.setScaledSize(QSize(size, size));
        const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull()) {
            std::fprintf(stderr, "make_icon: cannot render %s: %s\n", argv[1],
                         qPrintable(reader.errorString()));
            return 1;
        }
        pictures.push_back(Png(image));
    }
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(IconFile(pictures)) < 0) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
