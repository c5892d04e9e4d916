#include "xml/XmlDoc.h"

#include "xml/XmlScan.h"

#include <QIODevice>
#include <QStringDecoder>

#include <algorithm>
#include <array>

namespace qd::xml {

namespace {

QStringConverter::Encoding ConverterEncoding(TXmlStreamReader::TEncoding encoding) {
    switch (encoding) {
    case TXmlStreamReader::TEncoding::Utf8:
        return QStringConverter::Utf8;
    case TXmlStreamReader::TEncoding::Utf16LE:
        return QStringConverter::Utf16LE;
    case TXmlStreamReader::TEncoding::Utf16BE:
        return QStringConverter::Utf16BE;
    case TXmlStreamReader::TEncoding::Ansi:
        break;
    }
    return QStringConverter::Latin1;
}

bool StartsWithBytes(const QByteArray& block, std::initializer_list<unsigned char> mark) {
    if (block.size() < static_cast<qsizetype>(mark.size()))
        return false;
    qsizetype i = 0;
    for (unsigned char b : mark) {
        if (static_cast<unsigned char>(block[i++]) != b)
            return false;
    }
    return true;
}

} // namespace

// The stateful decoder, with a look at whether it still holds the start of an incomplete character.
class TXmlStreamReader::TDecoder : public QStringDecoder {
public:
    TDecoder(QStringConverter::Encoding encoding) : QStringDecoder(encoding, Flag::ConvertInitialBom) {}
    bool HasPendingBytes() const { return state.remainingChars != 0; }
};

TXmlStreamReader::TXmlStreamReader(QIODevice* stream, TEncoding encoding, bool detectBOM, int bufferSize)
    : FStream(stream), FEncoding(encoding), FDetectBOM(detectBOM), FSkipPreamble(!detectBOM),
      FBufferSize(std::max(bufferSize, 128)) {}

TXmlStreamReader::~TXmlStreamReader() = default;

void TXmlStreamReader::DetectEncoding(QByteArray& block) {
    struct Mark {
        std::initializer_list<unsigned char> bytes;
        TEncoding encoding;
    };
    const std::array<Mark, 3> marks{{{{0xEF, 0xBB, 0xBF}, TEncoding::Utf8},
                                     {{0xFF, 0xFE}, TEncoding::Utf16LE},
                                     {{0xFE, 0xFF}, TEncoding::Utf16BE}}};
    for (const Mark& mark : marks) {
        const bool applies = FDetectBOM || (FSkipPreamble && mark.encoding == FEncoding);
        if (applies && StartsWithBytes(block, mark.bytes)) {
            block.remove(0, static_cast<qsizetype>(mark.bytes.size()));
            FEncoding = mark.encoding;
            break;
        }
    }
    FDetectBOM = false;
    FSkipPreamble = false;
}

char16_t* TXmlStreamReader::TCharBuffer::Extend(qsizetype extra) {
    if (FCapacity - FSize < extra) {
        const qsizetype capacity = std::max(FSize + extra, FCapacity * 2);
        auto data = std::make_unique_for_overwrite<char16_t[]>(static_cast<size_t>(capacity));
        std::copy_n(FData.get(), FSize, data.get());
        FData = std::move(data);
        FCapacity = capacity;
    }
    return FData.get() + FSize;
}

void TXmlStreamReader::TCharBuffer::EraseFront(qsizetype count) {
    std::copy(FData.get() + count, FData.get() + FSize, FData.get());
    FSize -= count;
}

// The stream is read in pieces of at least 64 KiB (a system call for every 4 KiB of a file costs more
// than decoding them) and handed on FBufferSize bytes at a time.
QByteArrayView TXmlStreamReader::ReadBlock() {
    if (FReadPos == FRead.size()) {
        FRead.resize(std::max<qsizetype>(FBufferSize, 64 * 1024));
        const qint64 read = FStream ? FStream->read(FRead.data(), FRead.size()) : -1;
        FRead.resize(read > 0 ? static_cast<qsizetype>(read) : 0);
        FReadPos = 0;
    }
    const QByteArrayView block(FRead.constData() + FReadPos, std::min(FBufferSize, FRead.size() - FReadPos));
    FReadPos += block.size();
    return block;
}

void TXmlStreamReader::Decode(QByteArrayView bytes) {
    Compact();
    QChar* free = reinterpret_cast<QChar*>(FBufferedData.Extend(FDecoder->requiredSpace(bytes.size())));
    QChar* end = FDecoder->appendToBuffer(free, bytes);
    FBufferedData.SetSize(end - reinterpret_cast<QChar*>(FBufferedData.data()));
}

qsizetype TXmlStreamReader::FillBuffer() {
    const qsizetype before = Buffered();
    while (!FNoDataInStream && Buffered() == before) {
        const QByteArrayView block = ReadBlock();
        if (block.isEmpty()) {
            FNoDataInStream = true;
            if (FDecoder && FDecoder->HasPendingBytes()) { // a truncated last character
                *FBufferedData.Extend(1) = QChar::ReplacementCharacter;
                FBufferedData.SetSize(FBufferedData.size() + 1);
            }
            break;
        }
        if (FDecoder) {
            Decode(block);
            continue;
        }
        // The byte-order mark decides the decoding; make sure its bytes are all there.
        QByteArray first = block.toByteArray();
        while (first.size() < 3) {
            const QByteArray more = FStream->read(3 - first.size());
            if (more.isEmpty())
                break;
            first.append(more);
        }
        DetectEncoding(first);
        FDecoder = std::make_unique<TDecoder>(ConverterEncoding(FEncoding));
        Decode(first);
    }
    return Buffered() - before;
}

void TXmlStreamReader::Compact() {
    // Dropping the consumed front moves the rest; doing it only when the consumed part is at least
    // as long as the rest keeps the total work linear in the input.
    if (FPos > 0 && FPos >= Buffered()) {
        FBufferedData.EraseFront(FPos);
        FPos = 0;
    }
}

QString TXmlStreamReader::FirstChar() {
    return PrepareBuffer(1) ? QString(PeekChar()) : QString();
}

void TXmlStreamReader::IncCharPos(qsizetype count) {
    if (PrepareBuffer(count))
        FPos += count;
}

bool TXmlStreamReader::IsUppercaseText(QStringView value) {
    if (!PrepareBuffer(value.size()) || Unconsumed().left(value.size()) != value)
        return false;
    FPos += value.size();
    return true;
}

QStringView TXmlStreamReader::ReadTextView(QStringView stopChars, TExtractTextOptions options) {
    const bool stopString = options.Contains(etoStopString);
    const bool deleteStop = options.Contains(etoDeleteStopChar);
    qsizetype scan = 0; // relative to FPos: where the search for the stop resumes
    if (!stopString && stopChars.size() == 1) {
        // The common case, a single stop character found in what is decoded already.
        const char16_t* begin = FBufferedData.data() + FPos;
        const char16_t* end = FBufferedData.data() + FBufferedData.size();
        const char16_t* found = FindChar(begin, end, stopChars[0].unicode());
        if (found != end) {
            FPos += (found - begin) + (deleteStop ? 1 : 0);
            return QStringView(begin, found);
        }
        scan = end - begin;
    }
    qsizetype length = 0;
    qsizetype consumed = 0;
    for (;;) {
        const QStringView data = Unconsumed();
        const qsizetype found =
            stopString ? FindString(data, scan, stopChars) : FindAny(data, scan, stopChars);
        if (found >= 0) {
            length = found;
            consumed = found + (deleteStop ? (stopString ? stopChars.size() : 1) : 0);
            break;
        }
        // Resume where a stop could still begin, so that no character is scanned twice over.
        scan = stopString ? std::max<qsizetype>(scan, data.size() - stopChars.size() + 1) : data.size();
        if (FNoDataInStream || FillBuffer() == 0) {
            length = consumed = Buffered();
            break;
        }
    }
    const QStringView result = Unconsumed().left(length);
    FPos += consumed;
    return result;
}

QString TXmlStreamReader::ReadText(QStringView stopChars, TExtractTextOptions options) {
    return ReadTextView(stopChars, options).toString();
}

} // namespace qd::xml
