#include "xml/XmlTextStore.h"

#include "platform/PageMemory.h"

#include <algorithm>

namespace qd::xml {

namespace {
// The first block holds 32 Ki characters, each next one twice as many as the last, up to 2 Mi (4 MiB):
// a small document keeps small blocks, a large one fills few large ones, whose pages are mapped in one
// call.
constexpr qsizetype FirstBlockCharacters = 32 * 1024;
constexpr qsizetype LargestBlockCharacters = 2 * 1024 * 1024;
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
    auto [block, data] = TBlock::allocate(std::max(FNextBlockCharacters, length + 1));
    if (!block)
        qBadAlloc();
    FBlock = block;
    FNext = data;
    FEnd = data + block->allocatedCapacity();
    if (FNextBlockCharacters == LargestBlockCharacters)
        platform::PrepareLargeBlock(data, static_cast<std::size_t>(FEnd - FNext) * sizeof(char16_t));
    FNextBlockCharacters = std::min(FNextBlockCharacters * 2, LargestBlockCharacters);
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
    return TakeFromBlock(length);
}

QString TXmlTextStore::MakeElsewhere(QStringView text) {
    char16_t* room = Room(text.size());
    std::copy(text.utf16(), text.utf16() + text.size(), room);
    return Take(text.size());
}

} // namespace qd::xml
