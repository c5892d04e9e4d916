// XmlTextStore: where one load keeps the texts it reads (internal to the XML reader). The texts sit
// side by side in large shared blocks instead of one heap block each: every text is an ordinary QString
// that holds a reference to its block, and a block is freed by the last string that refers to it. So a
// text copied out of the document stays valid for as long as it is kept (and keeps its block alive:
// the blocks grow with the document, up to 4 MiB); changing one copies it first, as for any shared
// QString. The store itself holds a reference to its current block only while the load runs.
#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>

namespace qd::xml {

class TXmlTextStore {
public:
    TXmlTextStore() = default;
    ~TXmlTextStore();
    TXmlTextStore(const TXmlTextStore&) = delete;
    TXmlTextStore& operator=(const TXmlTextStore&) = delete;

    // A string with the characters of text.
    QString Make(QStringView text) {
        const qsizetype length = text.size();
        if (length == 0 || FEnd - FNext < length + 1 || length > LargestSharedText)
            return MakeElsewhere(text);
        std::copy(text.utf16(), text.utf16() + length, FNext);
        return TakeFromBlock(length);
    }
    // Room for up to length characters, to be filled and then handed out with Take.
    char16_t* Room(qsizetype length);
    // The first length characters written at Room as a string.
    QString Take(qsizetype length);
    // Another reference to a string that this store made, counted without a locked instruction: while
    // the load runs, no other thread can see the strings it makes.
    static QString Share(const QString& text) {
        const QString::DataPointer& data = text.data_ptr();
        if (!data.d)
            return text;
        data.d->ref_.storeRelaxed(data.d->ref_.loadRelaxed() + 1);
        return QString(QString::DataPointer(data.d, data.ptr, data.size));
    }

private:
    using TBlock = QTypedArrayData<char16_t>;
    // A text of more than this many characters gets a string of its own, so that no block is left
    // mostly empty.
    static constexpr qsizetype LargestSharedText = 4 * 1024;
    QString MakeElsewhere(QStringView text); // an empty text, one in a new block, or a large one
    // The length characters written at FNext as a string of the current block.
    QString TakeFromBlock(qsizetype length) {
        FNext[length] = u'\0'; // like every QString's characters, each text ends with a null
        // One more reference for the new string. The block is this load's own and no other thread can
        // see it yet, so the count is raised without a locked instruction.
        FBlock->ref_.storeRelaxed(FBlock->ref_.loadRelaxed() + 1);
        QString text(QString::DataPointer(FBlock, FNext, length));
        FNext += length + 1;
        return text;
    }
    void NewBlock(qsizetype length);
    void DropBlock();

    TBlock* FBlock = nullptr; // the block being filled; the store holds one reference to it
    char16_t* FNext = nullptr;
    char16_t* FEnd = nullptr;
    qsizetype FNextBlockCharacters = 32 * 1024; // grows with each block
    QString FLarge; // a text too long for a block gets a string of its own, made at Room
};

} // namespace qd::xml
