/*
 * Holds the XML document model with its reader and writer. A document owns a root node; every node
 * owns an attribute list and a child list, and the child list owns its nodes. A load decodes the
 * stream into a UTF-16 buffer, detecting a byte-order mark first, and hands views of that buffer
 * to Parse. Parse turns them into nodes and attributes placed in an arena and shares repeated
 * names through a per-load cache. Freeing a subtree and writing a document both walk the tree with
 * explicit stacks instead of recursion. Saving encodes through a sink as UTF-8 or Latin-1, chosen
 * by the header's encoding attribute.
 */
#include "xml/XmlDoc.h"

#include "platform/FileStreams.h"
#include "platform/PageMemory.h"
#include "platform/SystemError.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHashFunctions>
#include <QIODevice>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qd::xml {

namespace {

// Only these four characters count as blank; other control characters and Unicode spaces do not,
// so text made of them still becomes a node.
bool IsBlank(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\n' || u == u'\r' || u == u'\t';
}

// True when every character is a space, line feed, carriage return or tab (also for empty text).
bool IsAllWhitespace(QStringView text) {
    return std::all_of(text.begin(), text.end(), IsBlank);
}

// The first c in [p, end), or end. Eight characters at a time where SSE2 is there.
const char16_t* FindChar(const char16_t* p, const char16_t* end, char16_t c) {
#if defined(__SSE2__)
    // A matching 16-bit lane sets both of its bytes in the compare result, so movemask gives two
    // adjacent bits per match and the lowest set bit halved is the lane. Example: a match at index
    // 2 sets bits 4 and 5; ctz gives 4, and 4 / 2 = 2.
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(c));
    // Only whole blocks of eight are loaded, so the vector loop never reads past end; the last 0
    // to 7 characters go to the scalar loop.
    while (end - p >= 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(block, wanted));
        if (mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
        p += 8;
    }
#endif
    // This is also the whole search when SSE2 is not there.
    while (p < end && *p != c)
        ++p;
    return p;
}

// The first a or b in [p, end), or end.
const char16_t* FindEither(const char16_t* p, const char16_t* end, char16_t a, char16_t b) {
#if defined(__SSE2__)
    // Works like FindChar, but the compares for a and b are ORed before the mask is taken, so the
    // earliest lane matching either one wins.
    const __m128i wantedA = _mm_set1_epi16(static_cast<short>(a));
    const __m128i wantedB = _mm_set1_epi16(static_cast<short>(b));
    while (end - p >= 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hits = _mm_or_si128(_mm_cmpeq_epi16(block, wantedA), _mm_cmpeq_epi16(block, wantedB));
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
        p += 8;
    }
#endif
    while (p < end && *p != a && *p != b)
        ++p;
    return p;
}

// Position of the first of stopChars in text at or after from, or -1. One pass over the text.
qsizetype FindAny(QStringView text, qsizetype from, QStringView stopChars) {
    // Stop sets of one or two characters take the vector searches. Longer sets test each character
    // against the whole set. An empty set finds nothing, so a reader given one reads to the end of
    // the data.
    switch (stopChars.size()) {
    case 0:
        return -1;
    case 1: {
        // from is expected to lie between 0 and text.size(); the search starts at data + from.
        const char16_t* data = text.utf16();
        const char16_t* end = data + text.size();
        const char16_t* found = FindChar(data + from, end, stopChars[0].unicode());
        // The position is counted from the start of text, not from from.
        return found == end ? -1 : found - data;
    }
    case 2: {
        const char16_t* data = text.utf16();
        const char16_t* end = data + text.size();
        const char16_t* found = FindEither(data + from, end, stopChars[0].unicode(), stopChars[1].unicode());
        return found == end ? -1 : found - data;
    }
    default:
        for (qsizetype i = from; i < text.size(); ++i) {
            if (stopChars.contains(text[i]))
                return i;
        }
        return -1;
    }
}

// Attribute values up to this length (flags, small numbers, CPU names) repeat and share one string;
// longer ones (build numbers, links) seldom do, and sharing them costs more than it saves: each miss
// drops the string it replaces in the sharing table, which by then is cold in the cache.
constexpr qsizetype SharedValueLength = 3;

// Position of the first whole occurrence of stop in text at or after from, or -1; from for an empty stop.
qsizetype FindString(QStringView text, qsizetype from, QStringView stop) {
    if (stop.isEmpty())
        return from;
    // From from on there are fewer characters than stop has, so stop cannot occur.
    if (text.size() - from < stop.size())
        return -1;
    const char16_t* data = text.utf16();
    // Example: for a text of 10 characters and the stop "-->", last is data + 7, and the final
    // candidate covers characters 7 to 9.
    const char16_t* last = data + text.size() - stop.size(); // the last place where stop fits
    const char16_t* p = data + from;
    while (p <= last) {
        // The search ends at last + 1, so a first character is only found where the whole stop
        // still fits, and the compare below stays in bounds.
        p = FindChar(p, last + 1, stop[0].unicode());
        if (p > last)
            break;
        // The first character has already matched, so only the remaining characters of stop are
        // compared.
        if (std::equal(stop.utf16() + 1, stop.utf16() + stop.size(), p + 1))
            return p - data;
        // A mismatch moves on by one character, so overlapping candidates are still found: in
        // "--->" the stop "-->" fails at 0 and matches at 1.
        ++p;
    }
    return -1;
}

// Matches "xml" in any ASCII case, so "XML" or "Xml" also marks the header. Only exactly three
// characters qualify, so "xml-stylesheet" does not.
bool IsXmlTarget(QStringView name) {
    if (name.size() != 3)
        return false;
    // Folds only A to Z, by adding 32; every other character is left as it is.
    const auto lower = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u;
    };
    return lower(name[0]) == u'x' && lower(name[1]) == u'm' && lower(name[2]) == u'l';
}

// The five entity references, decoded in one pass from left to right. This gives what five replace-all
// passes (&lt; &gt; &quot; &apos;, then &amp;) give: the references cannot overlap, a decoded character
// is never part of a reference, and "&amp;" decoded last is never read again ("&amp;lt;" gives "&lt;").
QString UnescapeView(QStringView text) {
    const char16_t* p = text.utf16();
    const char16_t* end = p + text.size();
    const char16_t* amp = FindChar(p, end, u'&');
    // Without any '&' the text is returned as a plain copy.
    if (amp == end)
        return text.toString();
    // The result can only be as long or shorter: a reference becomes one character, and a lone '&'
    // stays one. So text.size() characters always suffice.
    QString result(text.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    // Checks that tail fits before end as well as matches, so a reference cut off at the end of
    // the text is not decoded.
    const auto follows = [&](const char16_t* at, std::u16string_view tail) {
        return static_cast<size_t>(end - at) >= tail.size() && std::equal(tail.begin(), tail.end(), at);
    };
    while (amp != end) {
        out = std::copy(p, amp, out);
        // p now stands just past the '&'. When no reference follows, decoded stays '&' and the
        // following characters are copied on the next round, so "&x" and "&#38;" come out
        // unchanged.
        p = amp + 1;
        char16_t decoded = u'&';
        if (follows(p, u"lt;")) {
            decoded = u'<';
            p += 3;
        } else if (follows(p, u"gt;")) {
            decoded = u'>';
            p += 3;
        } else if (follows(p, u"quot;")) {
            decoded = u'"';
            p += 5;
        } else if (follows(p, u"apos;")) {
            decoded = u'\'';
            p += 5;
        } else if (follows(p, u"amp;")) {
            // For "&amp;" decoded is already '&'; only the four characters after it are skipped.
            p += 4;
        }
        *out++ = decoded;
        amp = FindChar(p, end, u'&');
    }
    out = std::copy(p, end, out);
    // Drops the unused tail: "a&lt;b" (6 characters) becomes "a<b" (3).
    result.truncate(out - reinterpret_cast<char16_t*>(result.data()));
    return result;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Exceptions

EArgumentOutOfRangeException::EArgumentOutOfRangeException() : std::out_of_range("Argument out of range") {}

// what() returns the message converted to UTF-8 by toStdString.
EFOpenError::EFOpenError(const QString& message) : std::runtime_error(message.toStdString()) {}

EFCreateError::EFCreateError(const QString& message) : std::runtime_error(message.toStdString()) {}

// ---------------------------------------------------------------------------------------------------
// Arena

#if defined(__SANITIZE_ADDRESS__)
#define QD_XML_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QD_XML_ASAN 1
#endif
#endif
#if defined(QD_XML_ASAN)
#include <sanitizer/asan_interface.h>
#endif

// Memory for the nodes and attributes that a load makes: they are placed one after another in large
// chunks instead of one heap block each. Such an object is destroyed like any other (its operator
// delete runs the destructor and leaves the memory alone). The chunks go when the document is cleared
// (a load begins with that) or destroyed, by which time every node and attribute placed here is gone:
// the parser puts them only into the document's own tree, and nothing is taken out of a tree alive.
class TXmlArena {
public:
    TXmlArena() = default;
    ~TXmlArena();
    TXmlArena(const TXmlArena&) = delete;
    TXmlArena& operator=(const TXmlArena&) = delete;

    // Room for an object of that size with the alignment of a pointer.
    void* Allocate(std::size_t size) {
        // Rounds the size up to a multiple of the pointer alignment. With 8-byte pointers a
        // 20-byte request takes 24 bytes, so the next object stays aligned.
        size = (size + alignof(void*) - 1) & ~(alignof(void*) - 1);
        // When the current chunk is too small, its rest is left unused and a new chunk begins.
        // FNext and FEnd start null, so the first call always makes a chunk.
        if (static_cast<std::size_t>(FEnd - FNext) < size)
            NewChunk(size);
        void* result = FNext;
        FNext += size;
        return result;
    }
    // Marks the memory of a destroyed object as unusable for the address sanitizer.
    static void Release(void* memory, std::size_t size);

private:
    // One block of pages from the system, with its size, as needed to give it back.
    struct TChunk {
        std::byte* memory;
        std::size_t size;
    };
    void NewChunk(std::size_t size);
    std::vector<TChunk> FChunks; // owned; each twice the size of the last, up to 2 MiB
    // The next free byte in the last chunk. Only the last chunk is ever allocated from.
    std::byte* FNext = nullptr;
    // The end of the last chunk.
    std::byte* FEnd = nullptr;
};

namespace {
// Sizes go 64 KiB, 128, 256, 512 KiB, 1 MiB, then 2 MiB from the sixth chunk on.
constexpr std::size_t FirstArenaChunk = 64 * 1024;
constexpr std::size_t LargestArenaChunk = 2 * 1024 * 1024;
} // namespace

// Each chunk is unpoisoned before it is freed, so the ranges Release marked are not left marked
// once the memory is gone.
TXmlArena::~TXmlArena() {
    for (const TChunk& chunk : FChunks) {
#if defined(QD_XML_ASAN)
        ASAN_UNPOISON_MEMORY_REGION(chunk.memory, chunk.size);
#endif
        platform::FreePages(chunk.memory);
    }
}

void TXmlArena::NewChunk(std::size_t size) {
    std::size_t chunkSize =
        FChunks.empty() ? FirstArenaChunk : std::min(FChunks.back().size * 2, LargestArenaChunk);
    // A request larger than the planned size gets a chunk of exactly that size. The chunk after it
    // is still capped at 2 MiB.
    chunkSize = std::max(chunkSize, size);
    // Reserving before the pages are taken means push_back below cannot throw, so the pages are
    // never left without an owner.
    FChunks.reserve(FChunks.size() + 1);
    // A large document fills many full-size chunks: mapping each one's pages in a single call instead
    // of one page fault per 4 KiB page takes a fifth off the first load of a 100 MB file.
    void* memory = platform::AllocatePages(chunkSize, chunkSize >= LargestArenaChunk);
    // A failed mapping is reported like any failed allocation, with std::bad_alloc.
    if (!memory)
        throw std::bad_alloc();
    FChunks.push_back({static_cast<std::byte*>(memory), chunkSize});
    FNext = FChunks.back().memory;
    FEnd = FNext + chunkSize;
}

// Without the address sanitizer this does nothing: arena memory comes back only when the whole
// arena goes.
void TXmlArena::Release([[maybe_unused]] void* memory, [[maybe_unused]] std::size_t size) {
#if defined(QD_XML_ASAN)
    ASAN_POISON_MEMORY_REGION(memory, size);
#endif
}

// ---------------------------------------------------------------------------------------------------
// Attributes

void* TXmlAttribute::operator new(std::size_t size) {
    // Attributes made outside a load come from the heap. Attributes from a load are placed in the
    // arena with placement new and have FInArena set.
    return ::operator new(size);
}

// A destroying delete gets the object before its destructor has run, so it can read FInArena
// first. After the destructor that flag could no longer be trusted.
void TXmlAttribute::operator delete(TXmlAttribute* attribute, std::destroying_delete_t) {
    const bool inArena = attribute->FInArena;
    attribute->~TXmlAttribute();
    if (inArena)
        TXmlArena::Release(attribute, sizeof(TXmlAttribute));
    else
        ::operator delete(attribute);
}

QString TXmlAttribute::AsString() const {
    // A single attribute (atSingle) is written as its bare name, with no value.
    if (AttributeType == atSingle)
        return Name;
    // Apostrophes are left as they are, since the value is written in double quotes.
    return Name + QStringLiteral("=\"") + Escape(FValue) + QLatin1Char('"');
}

QString TXmlAttribute::Escape(const QString& value) {
    QString result = value;
    // '&' must be replaced first; done later, it would turn the '&' of "&lt;" into "&amp;lt;".
    result.replace(QLatin1String("&"), QLatin1String("&amp;"));
    result.replace(QLatin1String("<"), QLatin1String("&lt;"));
    result.replace(QLatin1String(">"), QLatin1String("&gt;"));
    result.replace(QLatin1String("\""), QLatin1String("&quot;"));
    return result;
}

TXmlAttribute* TXmlAttributeList::Get(int index) const {
    if (index < 0 || index >= Count())
        throw EArgumentOutOfRangeException();
    return FItems[static_cast<size_t>(index)].get();
}

// No check for an existing name is made here, so Add can create duplicates; SetAttribute calls
// Find first.
TXmlAttribute* TXmlAttributeList::Add(QString name) {
    auto attribute = std::make_unique<TXmlAttribute>();
    attribute->Name = std::move(name);
    FItems.push_back(std::move(attribute));
    return FItems.back().get();
}

// Returns the first match in list order. Names are compared without case when the owning document
// has doCaseInsensitive, and exactly otherwise or when there is no document.
TXmlAttribute* TXmlAttributeList::Find(const QString& name) const {
    for (const auto& attribute : FItems) {
        if (Document ? Document->IsSame(attribute->Name, name) : attribute->Name == name)
            return attribute.get();
    }
    return nullptr;
}

// Removes only the first match; later attributes with the same name stay. Nothing happens when no
// attribute matches.
void TXmlAttributeList::Delete(const QString& name) {
    const TXmlAttribute* found = Find(name);
    if (!found)
        return;
    // Erasing the unique_ptr destroys the attribute through its destroying delete.
    FItems.erase(std::find_if(FItems.begin(), FItems.end(), [&](const auto& a) { return a.get() == found; }));
}

void TXmlAttributeList::DeleteAt(int index) {
    if (index < 0 || index >= Count())
        throw EArgumentOutOfRangeException();
    FItems.erase(FItems.begin() + index);
}

bool TXmlAttributeList::HasAttribute(const QString& attrName) const {
    return Find(attrName) != nullptr;
}

// Every attribute is preceded by a space, so the result goes right after a tag name: version="1"
// gives ' version="1"'.
QString TXmlAttributeList::AsString() const {
    QString result;
    for (const auto& attribute : FItems) {
        result += QLatin1Char(' ');
        result += attribute->AsString();
    }
    return result;
}

// ---------------------------------------------------------------------------------------------------
// Node list

TXmlNodeList::~TXmlNodeList() {
    // Only an owning list frees its nodes; the lists FindNodes returns only refer to nodes held
    // elsewhere. No document is passed, so no document pointers are cleared here.
    if (FOwnsItems)
        FreeNodes(std::move(FItems), nullptr);
}

// Frees a forest with an explicit stack. Each node's children are moved onto pending and its own
// list is emptied before the node is destroyed, so destroying a node never recurses, however deep
// the tree.
void TXmlNodeList::FreeNodes(std::vector<TXmlNode*>&& nodes, TXmlDoc* doc) {
    std::vector<TXmlNode*> pending = std::move(nodes);
    while (!pending.empty()) {
        // The node is owned before anything else happens, so it is still freed if inserting its
        // children into pending throws.
        std::unique_ptr<TXmlNode> node(pending.back());
        pending.pop_back();
        // Lets the document drop its header or document-element pointer when that node goes.
        if (doc)
            doc->ForgetNode(node.get());
        std::vector<TXmlNode*>& children = node->ChildNodes->FItems;
        pending.insert(pending.end(), children.begin(), children.end());
        children.clear(); // so that the node's own destructor finds no children to free
    }
}

TXmlNode* TXmlNodeList::Get(int index) const {
    if (index < 0 || index >= Count())
        throw EArgumentOutOfRangeException();
    return FItems[static_cast<size_t>(index)];
}

// A linear search; -1 when the node is not in this list.
int TXmlNodeList::IndexOf(const TXmlNode* node) const {
    const auto it = std::find(FItems.begin(), FItems.end(), node);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

int TXmlNodeList::Add(std::unique_ptr<TXmlNode> value) {
    // A list that does not own its items would never free the node, so Add refuses it.
    if (!FOwnsItems)
        throw std::logic_error("TXmlNodeList::Add: this list does not own its items");
    FItems.push_back(value.get()); // on failure value still owns the node and destroys it
    TXmlNode* node = value.release();
    // The node gets the list's owner as Parent. Its document is set by the callers, the overload
    // below and AddParsedNode, after this returns.
    node->Parent = Parent;
    return Count() - 1;
}

TXmlNode* TXmlNodeList::Add(TXmlNodeType nodeType) {
    auto node = std::make_unique<TXmlNode>(nodeType);
    TXmlNode* raw = node.get();
    Add(std::move(node));
    // Passes the document on to the node's own attribute and child lists, so lookups under it
    // follow the document's case option.
    raw->SetDocument(Document);
    return raw;
}

TXmlNode* TXmlNodeList::Add(const QString& name, TXmlNodeType nodeType) {
    TXmlNode* node = Add(nodeType);
    node->Name = name;
    return node;
}

// Adds the node without owning it and without touching its Parent; used for the result lists of
// FindNodes.
void TXmlNodeList::AppendReference(TXmlNode* node) {
    FItems.push_back(node);
}

TXmlNode* TXmlNodeList::Insert(const QString& name, int position, TXmlNodeType nodeType) {
    if (!FOwnsItems)
        throw std::logic_error("TXmlNodeList::Insert: this list does not own its items");
    auto node = std::make_unique<TXmlNode>(nodeType);
    node->SetDocument(Document);
    node->Name = name;
    // The node is made before the range check; when it throws, the unique_ptr frees the node.
    if (position < 0 || position > Count())
        throw EArgumentOutOfRangeException();
    FItems.insert(FItems.begin() + position, node.get());
    // Parent is left to the caller; TXmlNode::InsertChild sets it.
    return node.release();
}

void TXmlNodeList::Delete(int index) {
    // Get checks the index first, so an out-of-range index throws before anything changes. The
    // node leaves the vector before it is freed.
    TXmlNode* node = Get(index);
    FItems.erase(FItems.begin() + index);
    if (FOwnsItems)
        FreeNodes({node}, Document);
}

void TXmlNodeList::Remove(TXmlNode* node) {
    // A node that is not in this list is ignored.
    const int index = IndexOf(node);
    if (index >= 0)
        Delete(index);
}

void TXmlNodeList::Clear() {
    // The items are moved out before any node is freed, so the list is already empty while they
    // go.
    std::vector<TXmlNode*> items = std::move(FItems);
    // A moved-from vector is valid but its contents are unspecified; clear() makes it certainly
    // empty.
    FItems.clear();
    if (FOwnsItems)
        FreeNodes(std::move(items), Document);
}

bool TXmlNodeList::Matches(const TXmlNode* node, const QString& name, TXmlNodeTypes nodeTypes) const {
    // An empty type set accepts every node type.
    if (!nodeTypes.IsEmpty() && !nodeTypes.Contains(node->NodeType))
        return false;
    return Document ? Document->IsSame(node->Name, name) : node->Name == name;
}

TXmlNode* TXmlNodeList::Find(const QString& name, TXmlNodeTypes nodeTypes) const {
    for (TXmlNode* node : FItems) {
        if (Matches(node, name, nodeTypes))
            return node;
    }
    return nullptr;
}

TXmlNode* TXmlNodeList::FindNode(const QString& name, TXmlNodeTypes nodeTypes) const {
    return Find(name, nodeTypes);
}

TXmlNode* TXmlNodeList::Find(const QString& name, const QString& attrName, TXmlNodeTypes nodeTypes) const {
    for (TXmlNode* node : FItems) {
        if (Matches(node, name, nodeTypes) && node->HasAttribute(attrName))
            return node;
    }
    return nullptr;
}

TXmlNode* TXmlNodeList::Find(const QString& name, const QString& attrName, const QString& attrValue,
                             TXmlNodeTypes nodeTypes) const {
    for (TXmlNode* node : FItems) {
        if (!Matches(node, name, nodeTypes) || !node->HasAttribute(attrName))
            continue;
        const QString value = node->GetAttr(attrName);
        // The value is compared under the same case rule as the names.
        if (Document ? Document->IsSame(value, attrValue) : value == attrValue)
            return node;
    }
    return nullptr;
}

// The result refers to nodes this list owns, so it must not be used after they are freed.
std::unique_ptr<TXmlNodeList> TXmlNodeList::FindNodes(const QString& name, TXmlNodeTypes nodeTypes) const {
    auto result = std::make_unique<TXmlNodeList>(false);
    result->Document = Document;
    for (TXmlNode* node : FItems) {
        if (Matches(node, name, nodeTypes))
            result->AppendReference(node); // the node keeps its own Parent
    }
    return result;
}

bool TXmlNodeList::HasNode(const QString& name, TXmlNodeTypes nodeTypes) const {
    return Find(name, nodeTypes) != nullptr;
}

TXmlNode* TXmlNodeList::FirstChild() const {
    // Get(0) throws on an empty list rather than returning null, unlike TXmlNode::LastChild.
    return Get(0);
}

TXmlNode* TXmlNodeList::NextSibling(const TXmlNode* node) const {
    // A null node gives the first item, so a walk can start from nullptr. Each step is a linear
    // IndexOf, so a full walk takes quadratic time.
    if (!node)
        return FItems.empty() ? nullptr : FItems.front();
    const int index = IndexOf(node);
    if (index < 0 || index + 1 >= Count())
        return nullptr;
    return FItems[static_cast<size_t>(index) + 1];
}

TXmlNode* TXmlNodeList::PreviousSibling(const TXmlNode* node) const {
    const int index = IndexOf(node);
    // Null for the first item, for a node not in the list and for null.
    if (index <= 0)
        return nullptr;
    return FItems[static_cast<size_t>(index) - 1];
}

// ---------------------------------------------------------------------------------------------------
// Node

TXmlNode::TXmlNode(TXmlNodeType nodeType) : NodeType(nodeType) {
    // The node's child list reports this node as the Parent of every node added to it.
    ChildNodes->Parent = this;
}

TXmlNode::~TXmlNode() = default; // ChildNodes frees the subtree without recursion

void* TXmlNode::operator new(std::size_t size) {
    return ::operator new(size);
}

// Reads FInArena before the destructor runs, as in TXmlAttribute's destroying delete, so arena
// memory never reaches ::operator delete.
void TXmlNode::operator delete(TXmlNode* node, std::destroying_delete_t) {
    const bool inArena = node->FInArena;
    node->~TXmlNode();
    if (inArena)
        TXmlArena::Release(node, sizeof(TXmlNode));
    else
        ::operator delete(node);
}

// Reaches only this node's own lists, not children that already exist.
void TXmlNode::SetDocument(TXmlDoc* value) {
    FDocument = value;
    AttributeList->Document = value;
    ChildNodes->Document = value;
}

// A missing attribute gives a null QString; isEmpty cannot tell it apart from an empty value.
QString TXmlNode::GetAttr(const QString& attrName) const {
    const TXmlAttribute* attribute = AttributeList->Find(attrName);
    return attribute ? attribute->Value() : QString();
}

void TXmlNode::SetAttr(const QString& attrName, const QString& attrValue) {
    SetAttribute(attrName, attrValue);
}

TXmlNode* TXmlNode::SetAttribute(const QString& attrName, const QString& attrValue) {
    TXmlAttribute* attribute = AttributeList->Find(attrName);
    if (!attribute)
        attribute = AttributeList->Add(attrName);
    // The name is rewritten even on a match, so under case-insensitive lookup the stored name
    // takes the case of the latest call.
    attribute->Name = attrName;
    attribute->SetValue(attrValue);
    return this;
}

bool TXmlNode::HasAttribute(const QString& attrName) const {
    return AttributeList->HasAttribute(attrName);
}

TXmlNode* TXmlNode::Find(const QString& name, TXmlNodeTypes nodeTypes) const {
    return ChildNodes->Find(name, nodeTypes);
}

TXmlNode* TXmlNode::Find(const QString& name, const QString& attrName, TXmlNodeTypes nodeTypes) const {
    return ChildNodes->Find(name, attrName, nodeTypes);
}

TXmlNode* TXmlNode::Find(const QString& name, const QString& attrName, const QString& attrValue,
                         TXmlNodeTypes nodeTypes) const {
    return ChildNodes->Find(name, attrName, attrValue, nodeTypes);
}

std::unique_ptr<TXmlNodeList> TXmlNode::FindNodes(const QString& name, TXmlNodeTypes nodeTypes) const {
    return ChildNodes->FindNodes(name, nodeTypes);
}

bool TXmlNode::HasChild(const QString& name, TXmlNodeTypes nodeTypes) const {
    return ChildNodes->HasNode(name, nodeTypes);
}

TXmlNode* TXmlNode::AddChild(const QString& name, TXmlNodeType nodeType) {
    return ChildNodes->Add(name, nodeType);
}

TXmlNode* TXmlNode::InsertChild(const QString& name, int position, TXmlNodeType nodeType) {
    // Insert leaves Parent unset; it is set here.
    TXmlNode* node = ChildNodes->Insert(name, position, nodeType);
    node->Parent = this;
    return node;
}

TXmlNode* TXmlNode::SetText(const QString& value) {
    Text = value;
    return this;
}

TXmlNode* TXmlNode::SetNodeType(TXmlNodeType value) {
    NodeType = value;
    return this;
}

TXmlNode* TXmlNode::FirstChild() const {
    // Throws EArgumentOutOfRangeException when there are no children, where LastChild returns
    // null.
    return ChildNodes->FirstChild();
}

TXmlNode* TXmlNode::LastChild() const {
    const int count = ChildNodes->Count();
    return count > 0 ? ChildNodes->Get(count - 1) : nullptr;
}

TXmlNode* TXmlNode::NextSibling() const {
    return Parent ? Parent->ChildNodes->NextSibling(this) : nullptr;
}

TXmlNode* TXmlNode::PreviousSibling() const {
    return Parent ? Parent->ChildNodes->PreviousSibling(this) : nullptr;
}

// Name and node type are kept; only text, attributes and children go.
void TXmlNode::Clear() {
    Text.clear();
    AttributeList->Clear();
    ChildNodes->Clear();
}

// ---------------------------------------------------------------------------------------------------
// Text reader

namespace {

QStringConverter::Encoding ConverterEncoding(TXmlStreamReader::TEncoding encoding) {
    switch (encoding) {
    case TXmlStreamReader::TEncoding::Utf8:
        return QStringConverter::Utf8;
    case TXmlStreamReader::TEncoding::Utf16LE:
        return QStringConverter::Utf16LE;
    case TXmlStreamReader::TEncoding::Utf16BE:
        return QStringConverter::Utf16BE;
    // Ansi is decoded as Latin-1.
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
    // With ConvertInitialBom a leading byte-order mark is kept as the character U+FEFF, not
    // dropped; the marks the reader knows are removed beforehand by DetectEncoding.
    TDecoder(QStringConverter::Encoding encoding) : QStringDecoder(encoding, Flag::ConvertInitialBom) {}
    // The converter state keeps a count of the bytes of an incomplete character; nonzero means
    // such bytes wait for more input.
    bool HasPendingBytes() const { return state.remainingChars != 0; }
};

// The block size is at least 128 bytes. FSkipPreamble is on exactly when detection is off; then
// only a mark of the given encoding is removed.
TXmlStreamReader::TXmlStreamReader(QIODevice* stream, TEncoding encoding, bool detectBOM, int bufferSize)
    : FStream(stream), FEncoding(encoding), FDetectBOM(detectBOM), FSkipPreamble(!detectBOM),
      FBufferSize(std::max(bufferSize, 128)) {}

TXmlStreamReader::~TXmlStreamReader() = default;

// Runs once, on the first block. With detection on, any of the three marks is removed and sets the
// encoding; with it off, only the mark of the given encoding is removed. Example: detection off
// with UTF-8 and a block starting FF FE: nothing is removed and the bytes are decoded as UTF-8.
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

// Grows to the larger of the needed size and twice the capacity, copying the used part. It returns
// the write position without changing the size; the caller sets that with SetSize. Example:
// capacity 100, size 90, extra 30 gives capacity 200.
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

// A read error (-1) and the end of the data both give 0, so FillBuffer treats an error as the end.
// A null stream reads as empty.
qsizetype TXmlStreamReader::ReadBlock() {
    FBlock.resize(FBufferSize);
    const qint64 read = FStream ? FStream->read(FBlock.data(), FBufferSize) : -1;
    FBlock.resize(read > 0 ? static_cast<qsizetype>(read) : 0);
    return FBlock.size();
}

// Loops until at least one character is added, since a block can decode to nothing, such as part
// of a multibyte character or only a mark. Returns how many characters were added.
qsizetype TXmlStreamReader::FillBuffer() {
    const qsizetype before = Buffered();
    while (!FNoDataInStream && Buffered() == before) {
        if (ReadBlock() == 0) {
            FNoDataInStream = true;
            if (FDecoder && FDecoder->HasPendingBytes()) { // a truncated last character
                *FBufferedData.Extend(1) = QChar::ReplacementCharacter;
                FBufferedData.SetSize(FBufferedData.size() + 1);
            }
            break;
        }
        if (!FDecoder) {
            // The byte-order mark decides the decoding; make sure its bytes are all there.
            while (FBlock.size() < 3) {
                const QByteArray more = FStream->read(3 - FBlock.size());
                if (more.isEmpty())
                    break;
                FBlock.append(more);
            }
            DetectEncoding(FBlock);
            FDecoder = std::make_unique<TDecoder>(ConverterEncoding(FEncoding));
        }
        // Compacting first means Extend copies the least data if it must grow.
        Compact();
        // requiredSpace is the most characters the block can decode to. appendToBuffer returns the
        // end of what it wrote, and that sets the new size.
        QChar* free = reinterpret_cast<QChar*>(FBufferedData.Extend(FDecoder->requiredSpace(FBlock.size())));
        QChar* end = FDecoder->appendToBuffer(free, FBlock);
        FBufferedData.SetSize(end - reinterpret_cast<QChar*>(FBufferedData.data()));
    }
    return Buffered() - before;
}

// Example: with 1000 characters consumed and 200 left, the 200 are moved to the front; with 100
// consumed and 900 left nothing moves yet.
void TXmlStreamReader::Compact() {
    // Dropping the consumed front moves the rest; doing it only when the consumed part is at least
    // as long as the rest keeps the total work linear in the input.
    if (FPos > 0 && FPos >= Buffered()) {
        FBufferedData.EraseFront(FPos);
        FPos = 0;
    }
}

// False only when the data has ended with fewer than count characters left.
bool TXmlStreamReader::PrepareBuffer(qsizetype count) {
    while (Buffered() < count && !FNoDataInStream)
        FillBuffer();
    return Buffered() >= count;
}

// Gives a null QChar at the end of the data.
QChar TXmlStreamReader::PeekChar() {
    return PrepareBuffer(1) ? QChar(FBufferedData.data()[FPos]) : QChar();
}

QString TXmlStreamReader::FirstChar() {
    return PrepareBuffer(1) ? QString(PeekChar()) : QString();
}

void TXmlStreamReader::IncCharPos(qsizetype count) {
    // When fewer than count characters remain, the position does not move at all.
    if (PrepareBuffer(count))
        FPos += count;
}

// Compares exactly, with case, and consumes only on a match, so Parse can try "!--", "!DOCTYPE"
// and "![CDATA[" one after another.
bool TXmlStreamReader::IsUppercaseText(QStringView value) {
    if (!PrepareBuffer(value.size()) || Unconsumed().left(value.size()) != value)
        return false;
    FPos += value.size();
    return true;
}

bool TXmlStreamReader::EndOfStream() {
    // Can read from the stream, so it also primes the buffer for the next read.
    if (!FNoDataInStream && Buffered() == 0)
        FillBuffer();
    return FNoDataInStream && Buffered() == 0;
}

// The returned view points into the buffer and holds only until the next call that fills or
// compacts it. Parse uses each view before it reads again.
QStringView TXmlStreamReader::ReadTextView(QStringView stopChars, TExtractTextOptions options) {
    const bool stopString = options.Contains(etoStopString);
    const bool deleteStop = options.Contains(etoDeleteStopChar);
    qsizetype scan = 0; // relative to FPos: where the search for the stop resumes
    qsizetype length = 0;
    qsizetype consumed = 0;
    for (;;) {
        const QStringView data = Unconsumed();
        const qsizetype found =
            stopString ? FindString(data, scan, stopChars) : FindAny(data, scan, stopChars);
        if (found >= 0) {
            length = found;
            // With etoDeleteStopChar the stop is consumed but not returned; without it, the stop
            // stays for the next read. Example: "a b>rest" with ">" deleted returns "a b" (3) and
            // consumes 4.
            consumed = found + (deleteStop ? (stopString ? stopChars.size() : 1) : 0);
            break;
        }
        // Resume where a stop could still begin, so that no character is scanned twice over.
        scan = stopString ? std::max<qsizetype>(scan, data.size() - stopChars.size() + 1) : data.size();
        if (FNoDataInStream || FillBuffer() == 0) {
            // At the end of the data with no stop found, everything left is returned and consumed.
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

// ---------------------------------------------------------------------------------------------------
// Document

// Shares the text of names and short values that repeat while a document loads: one direct-mapped
// table, so a repeated name costs a hash and a compare instead of an allocation.
class TXmlDoc::TNameCache {
public:
    QString Get(QStringView text) {
        const qsizetype size = text.size();
        // Empty text gives a null QString.
        if (size == 0)
            return QString();
        // For more than eight characters, head and tail cover characters 0 to 3 and size-4 to
        // size-1. The compare below checks characters 4 to size-5: for size 10, that is 2
        // characters.
        const Key key = KeyOf(text);
        // FSlots has 4096 entries, a power of two, so the mask picks a slot. A different text
        // landing in the same slot replaces the old one; there is no chaining.
        Slot& slot = FSlots[key.Hash() & (FSlots.size() - 1)];
        // The key holds the whole of a text of up to eight characters; only longer ones need the
        // characters in between compared, so a hit rarely reads the stored string.
        if (!(slot.key == key) || (size > 8 && std::memcmp(slot.text.constData() + 4, text.data() + 4,
                                                           static_cast<size_t>(size - 8) * 2) != 0)) {
            // The new copy goes into the slot, and later hits return QStrings sharing its data.
            slot.key = key;
            slot.text = text.toString();
        }
        return slot.text;
    }

private:
    // The first and the last four characters (overlapping for short texts) and the length.
    struct Key {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        std::uint64_t size = 0;
        bool operator==(const Key&) const = default;
        // Mixes the three parts and keeps the top bits; Get masks the result down to a slot.
        std::uint64_t Hash() const {
            return ((head ^ (tail * 0x9E3779B97F4A7C15ull) ^ size) * 0xFF51AFD7ED558CCDull) >> 40;
        }
    };
    static Key KeyOf(QStringView text) {
        const char* bytes = reinterpret_cast<const char*>(text.data());
        Key key;
        key.size = static_cast<std::uint64_t>(text.size());
        if (key.size >= 4) {
            // Four UTF-16 characters fill eight bytes, so head holds the first four characters and
            // tail the last four.
            std::memcpy(&key.head, bytes, 8);
            std::memcpy(&key.tail, bytes + (key.size - 4) * 2, 8);
        } else {
            // Shorter texts are packed one character per 16 bits, so no eight-byte copy reads past
            // the text. Example: "ab" gives head 'a' | 'b' << 16.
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

// The root is its own Parent, so an end tag at the top level leaves Root as the parent. A new
// document starts with an xml header.
TXmlDoc::TXmlDoc() : Root(std::make_unique<TXmlNode>(ntDocument)) {
    Root->Parent = Root.get();
    Root->SetDocument(this);
    CreateHeaderNode();
}

TXmlDoc::~TXmlDoc() {
    FHeader = nullptr;
    FDocumentElement = nullptr;
    // Drops the root's reference to itself before the tree is freed.
    Root->Parent = nullptr;
    Root->ChildNodes->Document = nullptr; // nothing left to forget while the tree goes
    Root.reset();
    FArena.reset(); // after the tree, whose loaded part it holds
}

// Called for each node freed through a list that knows this document, so these pointers never
// outlive their nodes.
void TXmlDoc::ForgetNode(const TXmlNode* node) {
    if (FHeader == node)
        FHeader = nullptr;
    if (FDocumentElement == node)
        FDocumentElement = nullptr;
}

void TXmlDoc::SetDocumentElement(TXmlNode* value) {
    // Only sets the pointer; the node is not added or owned here.
    FDocumentElement = value;
}

// The node is added at the top level. A null value clears the document element.
void TXmlDoc::SetDocumentElement(std::unique_ptr<TXmlNode> value) {
    TXmlNode* node = value.get();
    if (node)
        ChildNodes()->Add(std::move(value));
    FDocumentElement = node;
}

void TXmlDoc::CreateHeaderNode() {
    // Does nothing when a header exists. Otherwise inserts one at position 0 with version 1.0 and
    // encoding utf-8.
    if (FHeader)
        return;
    FHeader = Root->ChildNodes->Insert(QStringLiteral("xml"), 0, ntXmlDecl);
    FHeader->SetAttr(QStringLiteral("version"), QStringLiteral("1.0"));
    FHeader->SetAttr(QStringLiteral("encoding"), QStringLiteral("utf-8"));
}

QString TXmlDoc::Encoding() const {
    // Empty when there is no header, as after Clear; LoadFromStream takes that to mean
    // byte-order-mark detection.
    return FHeader ? FHeader->GetAttr(QStringLiteral("encoding")) : QString();
}

void TXmlDoc::SetEncoding(const QString& value) {
    // Each setter creates the header first when there is none.
    CreateHeaderNode();
    FHeader->SetAttr(QStringLiteral("encoding"), value);
}

QString TXmlDoc::Version() const {
    return FHeader ? FHeader->GetAttr(QStringLiteral("version")) : QString();
}

void TXmlDoc::SetVersion(const QString& value) {
    CreateHeaderNode();
    FHeader->SetAttr(QStringLiteral("version"), value);
}

QString TXmlDoc::StandAlone() const {
    return FHeader ? FHeader->GetAttr(QStringLiteral("standalone")) : QString();
}

void TXmlDoc::SetStandAlone(const QString& value) {
    CreateHeaderNode();
    FHeader->SetAttr(QStringLiteral("standalone"), value);
}

void TXmlDoc::SetPreserveWhitespace(bool value) {
    if (value)
        Options.Include(doPreserveWhiteSpace);
    else
        Options.Exclude(doPreserveWhiteSpace);
}

bool TXmlDoc::IsUtf8() const {
    // Compared without case. A missing header or encoding attribute gives false, so saving then
    // writes Latin-1.
    return Encoding().compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0;
}

// Writes the document to memory and decodes it by the same rule SaveToStream encoded it with:
// UTF-8 or Latin-1.
QString TXmlDoc::Text() {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    SaveToStream(&buffer);
    if (IsUtf8()) {
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        return decoder.decode(buffer.data());
    }
    return QString::fromLatin1(buffer.data());
}

void TXmlDoc::SetText(const QString& value) {
    // The text is given as UTF-8 bytes; how they are decoded follows LoadFromStream, from the
    // header present before the load.
    QByteArray bytes = value.toUtf8();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    LoadFromStream(&buffer, 4096);
}

// The header goes too, so the next load detects the byte-order mark. The pointers are cleared
// before the nodes are freed.
void TXmlDoc::Clear() {
    FDocumentElement = nullptr;
    FHeader = nullptr;
    Root->Clear();
    FArena.reset(); // whatever a load placed there was in the tree and is gone now
}

TXmlNode* TXmlDoc::AddChild(const QString& name, TXmlNodeType nodeType) {
    // The first element added becomes the document element when there is none yet.
    std::unique_ptr<TXmlNode> node = CreateNode(name, nodeType);
    TXmlNode* raw = node.get();
    ChildNodes()->Add(std::move(node));
    if (nodeType == ntElement && !FDocumentElement)
        FDocumentElement = raw;
    return raw;
}

// The node is not in the tree; the caller owns it until it is added.
std::unique_ptr<TXmlNode> TXmlDoc::CreateNode(const QString& name, TXmlNodeType nodeType) {
    auto node = std::make_unique<TXmlNode>(nodeType);
    node->Name = name;
    node->SetDocument(this);
    return node;
}

QString TXmlDoc::Escape(const QString& value) {
    // Adds apostrophes to what TXmlAttribute::Escape replaces, for use in element text.
    QString result = TXmlAttribute::Escape(value);
    result.replace(QLatin1String("'"), QLatin1String("&apos;"));
    return result;
}

QString TXmlDoc::Unescape(const QString& value) {
    // Without '&' the same string is returned.
    if (!value.contains(u'&'))
        return value; // shared, no copy
    return UnescapeView(value);
}

bool TXmlDoc::IsSame(QStringView value1, QStringView value2) const {
    if (Options.Contains(doCaseInsensitive))
        return value1.compare(value2, Qt::CaseInsensitive) == 0;
    return value1 == value2;
}

TXmlDoc& TXmlDoc::LoadFromFile(const QString& fileName, int bufferSize) {
    QFile file;
    // OpenForReading gives 0 on success and a system error code otherwise. The message names the
    // absolute path.
    if (const int code = platform::OpenForReading(fileName, file); code != 0) {
        throw EFOpenError(
            QStringLiteral("Cannot open file \"%1\". %2")
                .arg(QFileInfo(fileName).absoluteFilePath(), platform::SystemErrorMessage(code)));
    }
    return LoadFromStream(&file, bufferSize);
}

TXmlDoc& TXmlDoc::LoadFromStream(QIODevice* stream, int bufferSize) {
    // Read before Parse, which clears the header. Example: a new document has "utf-8", so it reads
    // UTF-8 without detection and removes only a UTF-8 mark. After Clear there is no encoding:
    // UTF-8 with detection. Any other encoding means Latin-1 without detection.
    const QString encoding = Encoding();
    TXmlStreamReader::TEncoding decoding = TXmlStreamReader::TEncoding::Ansi;
    if (encoding.isEmpty() || IsUtf8())
        decoding = TXmlStreamReader::TEncoding::Utf8;
    TXmlStreamReader reader(stream, decoding, encoding.isEmpty(), bufferSize);
    Parse(reader);
    return *this;
}

// ---------------------------------------------------------------------------------------------------
// Parsing

QString TXmlDoc::Intern(QStringView text) {
    // Outside a load there is no cache, and the text is simply copied.
    return FNames ? FNames->Get(text) : text.toString();
}

void TXmlDoc::Parse(TXmlStreamReader& reader) {
    // Frees the previous tree and arena before anything new is made.
    Clear();
    // The cache lives only for this load; resetting it at the end frees its 4096 slots.
    FNames = std::make_unique<TNameCache>();
    TXmlNode* parent = Root.get();
    while (!reader.EndOfStream()) {
        // Text up to the next '<' is read, and the '<' is consumed.
        const QStringView text = reader.ReadTextView(u"<", {etoDeleteStopChar});
        if (!text.isEmpty()) {
            ParseText(text, parent);
            // When the data ends after the text, no tag follows.
            if (reader.EndOfStream())
                break;
        }
        // A '<' at the very end has nothing after it; EndOfStream then ends the loop.
        if (!reader.PrepareBuffer(1))
            continue;
        const QChar c = reader.PeekChar();
        // Any other "<!" form is read as an element: "<!ELEMENT x>" gives an element named
        // "!ELEMENT" with a single attribute x.
        if (c == u'!') {
            if (reader.IsUppercaseText(u"!--"))
                ParseComment(reader, parent);
            else if (reader.IsUppercaseText(u"!DOCTYPE"))
                ParseDocType(reader, parent);
            else if (reader.IsUppercaseText(u"![CDATA["))
                ParseCData(reader, parent);
            else
                ParseTag(reader, false, parent);
        } else if (c == u'?') {
            ParseProcessingInstr(reader, parent);
        } else {
            // Only an ordinary tag reads the text that follows it into the element.
            TXmlNode* node = ParseTag(reader, true, parent);
            // Only an element can become the document element, never the document node that an end
            // tag at the top level hands back.
            if (!FDocumentElement && parent == Root.get() && node != Root.get() &&
                node->NodeType == ntElement)
                FDocumentElement = node;
        }
    }
    FNames.reset();
}

TXmlNode* TXmlDoc::AddParsedNode(TXmlNode* parent, TXmlNodeType nodeType) {
    // The arena is made at the first parsed node and lasts until Clear or destruction.
    if (!FArena)
        FArena = std::make_unique<TXmlArena>();
    std::unique_ptr<TXmlNode> node(new (FArena->Allocate(sizeof(TXmlNode))) TXmlNode(nodeType));
    // The flag is set before the node can be deleted, so its destroying delete never passes arena
    // memory to ::operator delete.
    node->FInArena = true;
    TXmlNode* raw = node.get();
    std::vector<TXmlNode*>& siblings = parent->ChildNodes->FItems;
    // Most elements have few children; the first child reserves room for four.
    if (siblings.empty())
        siblings.reserve(4);
    parent->ChildNodes->Add(std::move(node));
    // The document is set after Add, as in TXmlNodeList::Add.
    raw->SetDocument(this);
    return raw;
}

void TXmlDoc::ParseText(QStringView text, TXmlNode* parent) {
    // The text is stored as read; entity references in it stay.
    if (!PreserveWhitespace() && IsAllWhitespace(text))
        return;
    AddParsedNode(parent, ntText)->Text = text.toString();
}

void TXmlDoc::ParseComment(TXmlStreamReader& reader, TXmlNode*& parent) {
    TXmlNode* node = AddParsedNode(parent, ntComment);
    // The comment's text excludes "<!--" and "-->"; the closing "-->" is consumed.
    node->Text = reader.ReadText(u"-->", {etoDeleteStopChar, etoStopString});
}

void TXmlDoc::ParseCData(TXmlStreamReader& reader, TXmlNode*& parent) {
    TXmlNode* node = AddParsedNode(parent, ntCData);
    node->Text = reader.ReadText(u"]]>", {etoDeleteStopChar, etoStopString});
}

void TXmlDoc::ParseDocType(TXmlStreamReader& reader, TXmlNode*& parent) {
    TXmlNode* node = AddParsedNode(parent, ntDocType);
    // Reads up to '>' or '[' without consuming it.
    node->Text = reader.ReadText(u">[", {});
    // Data ending inside the declaration leaves the text read so far.
    if (reader.EndOfStream())
        return;
    const QChar c = reader.PeekChar();
    reader.IncCharPos(1);
    // Example: "<!DOCTYPE a [b] c>" gives the text " a [b] c", leading space included.
    if (c == u'[') {
        const QString internalSubset = reader.ReadText(u"]", {etoDeleteStopChar});
        const QString rest = reader.ReadText(u">", {etoDeleteStopChar});
        node->Text += QLatin1Char('[') + internalSubset + QLatin1Char(']') + rest;
    }
}

void TXmlDoc::ParseProcessingInstr(TXmlStreamReader& reader, TXmlNode*& parent) {
    // Skips the '?'.
    reader.IncCharPos(1);
    const QString text = reader.ReadText(u"?>", {etoDeleteStopChar, etoStopString});
    // An instruction is never an end tag: "<?/x?>" is an instruction with the target "/x".
    TXmlNode* node = ParseTagText(text, parent, true);
    // A header read here replaces the one the constructor made, which Clear has already freed.
    if (IsXmlTarget(node->Name)) {
        FHeader = node;
        node->NodeType = ntXmlDecl;
    } else {
        node->NodeType = ntProcessingInstr;
        // Without doParseProcessingInstr the whole text is kept and the parsed attributes are
        // dropped; the name stays.
        if (!Options.Contains(doParseProcessingInstr)) {
            node->Text = text;
            node->AttributeList->Clear();
        }
    }
    // ParseTagText makes the instruction the parent unless its text ends in '/'. Going back to its
    // Parent gives the original parent either way, so following nodes are not its children.
    parent = node->Parent;
}

TXmlNode* TXmlDoc::ParseTag(TXmlStreamReader& reader, bool withText, TXmlNode*& parent) {
    TXmlNode* node = ParseTag(reader.ReadTextView(u">", {etoDeleteStopChar}), parent);
    // Only when the tag opened an element: the text up to the next '<' is read, not consumed, and
    // unescaped into the element's Text. Example: "<a>x<b/>y</a>" gives a.Text "x", a child b and
    // a text node "y". Whitespace-only text is still consumed when dropped.
    if (withText && parent == node) {
        const QStringView text = reader.ReadTextView(u"<", {});
        if (PreserveWhitespace() || !IsAllWhitespace(text))
            node->Text = UnescapeView(text);
    }
    return node;
}

TXmlNode* TXmlDoc::ParseTag(QStringView tagText, TXmlNode*& parent) {
    return ParseTagText(tagText, parent, false);
}

TXmlNode* TXmlDoc::ParseTagText(QStringView tagText, TXmlNode*& parent, bool instruction) {
    // The end tag's name is not checked, so "<a></b>" closes a.
    if (!instruction && tagText.startsWith(u'/')) {
        // An end tag closes whatever element is open; its name is not looked at.
        TXmlNode* closed = parent;
        // Parsed nodes always have a Parent from Add; Root is only a fallback.
        parent = closed->Parent ? closed->Parent : Root.get();
        return closed;
    }
    TXmlNode* node = AddParsedNode(parent, ntElement);
    QStringView name = tagText;
    // A trailing '/' marks an empty element: it is not made the parent. The '/' is chopped from
    // the whole text, attributes included.
    if (name.endsWith(u'/'))
        name.chop(1);
    else
        parent = node;
    // Only a space separates the name from the attributes.
    const qsizetype space = FindAny(name, 0, u" ");
    if (space >= 0) {
        const QStringView attributes = name.mid(space + 1);
        name = name.left(space);
        // A load passes the arena, so the element's attributes go there as well.
        if (!attributes.isEmpty())
            ParseAttributesView(attributes, node->AttributeList.get(), FArena.get());
    }
    node->Name = Intern(name);
    return node;
}

void TXmlDoc::ExtractText(QStringView& line, QStringView stopChars, QStringView& text,
                          TExtractTextOptions options) {
    // Example: "a=b" with the stop "=" and etoDeleteStopChar gives text "a" and line "b". Without
    // a stop the whole line becomes text and line is emptied.
    const qsizetype stop = FindAny(line, 0, stopChars);
    if (stop < 0) {
        text = line;
        line = QStringView();
        return;
    }
    text = line.left(stop);
    line = line.mid(options.Contains(etoDeleteStopChar) ? stop + 1 : stop);
}

void TXmlDoc::ParseAttributes(const QString& attribStr, TXmlAttributeList* attributeList) {
    // No arena: these attributes come from the heap.
    ParseAttributesView(attribStr, attributeList, nullptr);
}

void TXmlDoc::ParseAttributesView(QStringView attribStr, TXmlAttributeList* attributeList, TXmlArena* arena) {
    // One pass over the attribute text with the steps of ExtractText written out: a name runs to the
    // first space or "="; after "=" everything up to the first quote of either kind is dropped; the
    // value runs to the next quote of the same kind; characters up to U+0020 are skipped in between.
    const char16_t* p = attribStr.utf16();
    const char16_t* const end = p + attribStr.size();
    const auto skipControls = [&] {
        // Skips every character up to U+0020, tabs and line breaks included.
        while (p < end && *p <= 0x20)
            ++p;
    };
    skipControls();
    if (p == end)
        return;
    if (attributeList->FItems.empty())
        attributeList->FItems.reserve(4);
    while (p < end) {
        const char16_t* name = p;
        // A name ends at a space or '=', so 'a = "1"' still works: name "a", blanks skipped, then
        // '='.
        while (p < end && *p != u' ' && *p != u'=')
            ++p;
        std::unique_ptr<TXmlAttribute> owned;
        if (arena) {
            owned.reset(new (arena->Allocate(sizeof(TXmlAttribute))) TXmlAttribute);
            // The flag is set at once, so deleting the attribute never passes arena memory to the
            // heap.
            owned->FInArena = true;
        } else {
            owned = std::make_unique<TXmlAttribute>();
        }
        TXmlAttribute* attribute = owned.get();
        attribute->Name = Intern(QStringView(name, p));
        // The attribute is listed before its value is read; a name with no '=' keeps the type it
        // was constructed with.
        attributeList->FItems.push_back(std::move(owned));
        skipControls();
        if (p == end || *p != u'=')
            continue;
        ++p;
        attribute->AttributeType = atValue;
        // Example: 'a=1 b="2"' skips "1 b=" to the quote, so a gets "2" and no attribute b is
        // made.
        while (p < end && *p != u'\'' && *p != u'"') // an unquoted value is dropped
            ++p;
        if (p == end)
            continue;
        const char16_t quote = *p++;
        const char16_t* value = p;
        p = FindEither(p, end, quote, u'&'); // one pass finds both the end and any entity reference
        const bool entities = p < end && *p == u'&';
        if (entities)
            p = FindChar(p, end, quote);
        const QStringView text(value, p);
        // An unclosed quote takes the value to the end, and the loop ends.
        if (p < end)
            ++p;
        if (entities)
            attribute->SetValue(UnescapeView(text));
        else
            attribute->SetValue(text.size() <= SharedValueLength ? Intern(text) : text.toString());
        skipControls();
    }
}

// ---------------------------------------------------------------------------------------------------
// Writing

namespace {

// Collects written text and hands it to the stream in encoded chunks.
class TTextSink {
public:
    TTextSink(QIODevice* stream, bool utf8)
        : FStream(stream), FEncoder(utf8 ? QStringConverter::Utf8 : QStringConverter::Latin1) {}
    ~TTextSink() = default;
    TTextSink& operator<<(QStringView text) {
        FText += text;
        // The text is encoded and written once 64 Ki characters have gathered, and the rest at
        // Flush.
        if (FText.size() >= 64 * 1024)
            Flush();
        return *this;
    }
    void Flush() {
        if (FText.isEmpty())
            return;
        const QByteArray bytes = FEncoder.encode(FText);
        FStream->write(bytes);
        FText.clear();
    }

private:
    QIODevice* FStream;
    QStringEncoder FEncoder;
    QString FText;
};

} // namespace

TXmlDoc& TXmlDoc::SaveToFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // errno is read right after the failed open.
        const int code = errno;
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". %2")
                .arg(QFileInfo(fileName).absoluteFilePath(), platform::SystemErrorMessage(code)));
    }
    return SaveToStream(&file);
}

TXmlDoc& TXmlDoc::SaveToStream(QIODevice* stream) {
    const bool utf8 = IsUtf8();
    // The mark is written only for UTF-8 with doWriteBOM, and only at position 0, so a stream
    // written into part-way gets none.
    if (utf8 && Options.Contains(doWriteBOM) && stream->pos() == 0)
        stream->write("\xEF\xBB\xBF", 3);
    WriteDocument(stream, utf8);
    return *this;
}

void TXmlDoc::WriteDocument(QIODevice* stream, bool utf8) {
    if (Options.Contains(doCompact))
        LineBreak.clear();
    // SkipIndent is set after text, so the next tag follows the text directly; a line break and
    // indent there would change the text.
    SkipIndent = false;
    const bool compact = Options.Contains(doCompact);
    TTextSink out(stream, utf8);
    // The first top-level node gets no line break before it.
    const TXmlNode* firstTopLevel = ChildNodes()->Count() > 0 ? ChildNodes()->Get(0) : nullptr;
    QString indents; // NodeIndentStr repeated; the prefix at depth d is its first d * size characters

    // One frame per open element: its next child to write and its depth.
    struct Frame {
        const TXmlNode* node;
        int nextChild;
        int depth;
    };
    std::vector<Frame> open;
    // indents grows once to the deepest depth, and each call returns a view of it. Example: with
    // NodeIndentStr two spaces, depth 3 gives six spaces.
    const auto prefix = [&](int depth) -> QStringView {
        if (compact || depth == 0)
            return {};
        const qsizetype length = depth * NodeIndentStr.size();
        while (indents.size() < length)
            indents += NodeIndentStr;
        return QStringView(indents).left(length);
    };
    // Also clears SkipIndent when it applies, so only one tag follows text without a break.
    const auto opening = [&](const TXmlNode* node, int depth) {
        if (node == firstTopLevel || SkipIndent) {
            SkipIndent = false;
            return QString(QLatin1Char('<'));
        }
        QString text = LineBreak;
        text += prefix(depth);
        text += QLatin1Char('<');
        return text;
    };
    // The end tag gets its own line only when the element has children and the last thing written
    // was not text. Example: with LineBreak a line feed and two-space indent, "<a><b/></a>"
    // becomes "<a>", "  <b/>" and "</a>" on three lines.
    const auto closeElement = [&](const Frame& frame) {
        if (frame.node->HasChildNodes() && !SkipIndent)
            out << LineBreak << prefix(frame.depth);
        out << u"</" << frame.node->Name << u">";
    };
    // Writes one node; an element with children is left open on the stack.
    const auto writeNode = [&](const TXmlNode* node, int depth) {
        const QString open1 = opening(node, depth);
        switch (node->NodeType) {
        case ntComment:
            out << open1 << u"!--" << node->Text << u"-->";
            return;
        case ntDocType:
            out << open1 << u"!DOCTYPE " << node->Text << u">";
            return;
        // A CDATA section gets no break or indent before it and leaves SkipIndent as it is.
        case ntCData:
            out << u"<![CDATA[" << node->Text << u"]]>";
            return;
        case ntText:
            out << node->Text;
            SkipIndent = true;
            return;
        case ntProcessingInstr:
            // An instruction read with doParseProcessingInstr and no attributes has no text; its target
            // is written then, so that it is not lost.
            if (node->AttributeList->Count() > 0 || node->Text.isEmpty())
                out << open1 << u"?" << node->Name << node->AttributeList->AsString() << u"?>";
            else
                out << open1 << u"?" << node->Text << u"?>";
            return;
        case ntXmlDecl:
            out << open1 << u"?" << node->Name << node->AttributeList->AsString() << u"?>";
            return;
        case ntElement:
        case ntDocument:
            break;
        }
        out << open1 << node->Name << node->AttributeList->AsString();
        // An element with neither text nor children closes itself.
        if (node->Text.isEmpty() && !node->HasChildNodes()) {
            out << u"/>";
            return;
        }
        out << u">";
        if (!node->Text.isEmpty()) {
            // Element text is escaped with apostrophes too.
            out << Escape(node->Text);
            // When children follow text, the first child comes right after the text.
            if (node->HasChildNodes())
                SkipIndent = true;
        }
        // The frame is written out by the loop below.
        if (node->HasChildNodes())
            open.push_back({node, 0, depth});
        else
            out << u"</" << node->Name << u">";
    };

    // After each top-level node the stack is drained: the top frame writes its next child, which
    // may push a frame, or is popped and closed once done.
    const TXmlNodeList& topLevel = *ChildNodes();
    for (int i = 0; i < topLevel.Count(); ++i) {
        writeNode(topLevel.Get(i), 0);
        while (!open.empty()) {
            Frame& frame = open.back();
            if (frame.nextChild < frame.node->ChildNodes->Count()) {
                // The child index is taken before writeNode runs, and frame.depth is read into the
                // argument before the call. A push inside writeNode can move the vector and leave
                // frame dangling.
                const TXmlNode* child = frame.node->ChildNodes->Get(frame.nextChild++);
                writeNode(child, frame.depth + 1);
            } else {
                // The frame is copied before pop_back, because the reference is gone after it.
                const Frame done = frame;
                open.pop_back();
                closeElement(done);
            }
        }
    }
    // Writes whatever is left below the 64 Ki-character limit.
    out.Flush();
}

} // namespace qd::xml
