#include "xml/XmlTextStore.h"

#include <algorithm>

namespace qd::xml {

namespace {
// 32 Ki characters a block; a text of more than an eighth of that gets a string of its own, so that
// no block is left mostly empty.
constexpr qsizetype BlockCharacters = 32 * 1024;
constexpr qsizetype LargestSharedText = BlockCharacters / 8;
} // namespace

TXmlTextStore::~TXmlTextStore() {
    DropBlock();
}

void TXmlTextStore::DropBlock() {
    if (FBlock && !FBlock->deref())
        TBlock::deallocate(FBlock);
    FBlock = nullptr;
    FNext = FEnd = nullptr;
}

void TXmlTextStore::NewBlock(qsizetype length) {
    DropBlock();
    auto [block, data] = TBlock::allocate(std::max(BlockCharacters, length + 1));
    if (!block)
        qBadAlloc();
    FBlock = block;
    FNext = data;
    FEnd = data + block->allocatedCapacity();
}

char16_t* TXmlTextStore::Room(qsizetype length) {
    if (length > LargestSharedText) {
        FLarge = QString(length, Qt::Uninitialized);
        return reinterpret_cast<char16_t*>(FLarge.data());
    }
    if (FEnd - FNext < length + 1)
        NewBlock(length);
    return FNext;
}

QString TXmlTextStore::Take(qsizetype length) {
    if (length == 0) {
        FLarge = QString();
        return QString();
    }
    if (!FLarge.isNull()) {
        FLarge.truncate(length);
        return std::exchange(FLarge, QString());
    }
    FNext[length] = u'\0'; // like every QString's characters, each text ends with a null
    // One more reference for the new string. The block is this load's own and no other thread can
    // see it yet, so the count is raised without a locked instruction.
    FBlock->ref_.storeRelaxed(FBlock->ref_.loadRelaxed() + 1);
    QString text(QString::DataPointer(FBlock, FNext, length));
    FNext += length + 1;
    return text;
}

QString TXmlTextStore::Make(QStringView text) {
    char16_t* room = Room(text.size());
    std::copy(text.utf16(), text.utf16() + text.size(), room);
    return Take(text.size());
}

} // namespace qd::xml
