// The name cache of a load (internal to the XML reader): it shares the text of names and short values
// that repeat; the strings it hands out are ordinary shared QStrings that outlive it.
#pragma once

#include "xml/XmlDoc.h"
#include "xml/XmlTextStore.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace qd::xml {

// Shares the text of names and short values that repeat while a document loads: one direct-mapped
// table, so a repeated name costs a hash and a compare instead of an allocation.
class TXmlDoc::TNameCache {
public:
    // The shared string for text; a new one comes from the store when there is one.
    QString Get(QStringView text, TXmlTextStore* store) {
        const qsizetype size = text.size();
        if (size == 0)
            return QString();
        const Key key = KeyOf(text);
        Slot& slot = FSlots[key.Hash() & (FSlots.size() - 1)];
        // The key holds the whole of a text of up to eight characters; only longer ones need the
        // characters in between compared, so a hit rarely reads the stored string.
        if (!(slot.key == key) || (size > 8 && std::memcmp(slot.text.constData() + 4, text.data() + 4,
                                                           static_cast<size_t>(size - 8) * 2) != 0)) {
            slot.key = key;
            slot.text = store ? store->Make(text) : text.toString();
        }
        return store ? TXmlTextStore::Share(slot.text) : slot.text;
    }

private:
    // The first and the last four characters (overlapping for short texts) and the length.
    struct Key {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        std::uint64_t size = 0;
        bool operator==(const Key&) const = default;
        std::uint64_t Hash() const {
            return ((head ^ (tail * 0x9E3779B97F4A7C15ull) ^ size) * 0xFF51AFD7ED558CCDull) >> 40;
        }
    };
    static Key KeyOf(QStringView text) {
        const char* bytes = reinterpret_cast<const char*>(text.data());
        Key key;
        key.size = static_cast<std::uint64_t>(text.size());
        if (key.size >= 4) {
            std::memcpy(&key.head, bytes, 8);
            std::memcpy(&key.tail, bytes + (key.size - 4) * 2, 8);
        } else {
            for (std::uint64_t i = 0; i < key.size; ++i) // character by character: no partial copy
                key.head |= std::uint64_t(text.utf16()[i]) << (16 * i);
        }
        return key;
    }

    struct Slot {
        Key key;
        QString text;
    };
    std::array<Slot, 4096> FSlots;
};

} // namespace qd::xml
