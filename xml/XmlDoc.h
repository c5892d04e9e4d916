// XmlDoc: an in-memory XML tree with name searches, a tolerant single-pass loader that reads a byte
// stream through its own decoding text reader, and a writer.
//
// Ownership: a TXmlDoc owns its document node (Root); every node owns its AttributeList and ChildNodes,
// and each list owns its items, so destroying a node destroys its whole subtree (without recursion, so
// arbitrarily deep trees are fine). Header, DocumentElement, Parent and Document are plain references.
// The nodes, attributes and lists that a load makes sit side by side in memory that the document holds
// until it is cleared or destroyed; they are owned and destroyed like any other. A node makes its lists
// when they are first used. The texts of a load share large blocks: a text copied out of the document
// is an ordinary QString that stays valid (and keeps its block) for as long as it is kept. CreateNode
// hands a detached node to the caller (std::unique_ptr); FindNodes returns a list that the caller owns
// and that does not own the nodes in it. The loader raises nothing for malformed XML; misuse raises
// EArgumentOutOfRangeException and a file that cannot be opened raises EFOpenError.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

class QIODevice;

namespace qd::xml {

// An index or position outside the valid range ("Argument out of range").
class EArgumentOutOfRangeException : public std::out_of_range {
public:
    EArgumentOutOfRangeException();
};

// A file that cannot be opened: "Cannot open file "<full path>". <system text>".
class EFOpenError : public std::runtime_error {
public:
    explicit EFOpenError(const QString& message);
    QString Message() const { return QString::fromUtf8(what()); }
};

// A file that cannot be created for writing: "Cannot create file "<full path>". <system text>".
class EFCreateError : public std::runtime_error {
public:
    explicit EFCreateError(const QString& message);
    QString Message() const { return QString::fromUtf8(what()); }
};

// A set of up to eight enumeration members, stored in one byte: bit n holds the member of ordinal n.
template <typename E> class TEnumSet {
public:
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<E> members) {
        for (E m : members)
            FBits |= Bit(m);
    }
    static constexpr TEnumSet FromBits(std::uint8_t bits) {
        TEnumSet s;
        s.FBits = bits;
        return s;
    }
    constexpr bool Contains(E m) const { return (FBits & Bit(m)) != 0; }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr std::uint8_t Bits() const { return FBits; }
    constexpr void Include(E m) { FBits |= Bit(m); }
    constexpr void Exclude(E m) { FBits &= static_cast<std::uint8_t>(~Bit(m)); }
    constexpr bool operator==(const TEnumSet&) const = default;

private:
    static constexpr std::uint8_t Bit(E m) {
        return static_cast<std::uint8_t>(1u << static_cast<unsigned>(m));
    }
    std::uint8_t FBits = 0;
};

enum TXmlNodeType : std::uint8_t {
    ntElement,
    ntText,
    ntCData,
    ntProcessingInstr,
    ntComment,
    ntDocument,
    ntDocType,
    ntXmlDecl
};
// Filter of the searches; the empty set lets every type through.
using TXmlNodeTypes = TEnumSet<TXmlNodeType>;

enum TXmlAttributeType : std::uint8_t { atValue, atSingle };

enum TXmlOption : std::uint8_t {
    doNodeAutoIndent,       // consulted by nothing
    doCompact,              // write without line breaks and indentation
    doParseProcessingInstr, // a processing instruction keeps parsed attributes instead of its raw text
    doPreserveWhiteSpace,   // whitespace-only text is stored too
    doCaseInsensitive,      // names (and searched attribute values) compare ignoring case
    doWriteBOM              // UTF-8 output begins with a byte-order mark
};
using TXmlOptions = TEnumSet<TXmlOption>;

enum TExtractTextOption : std::uint8_t { etoDeleteStopChar, etoStopString };
using TExtractTextOptions = TEnumSet<TExtractTextOption>;

class TXmlDoc;
class TXmlNode;

class TXmlArena;     // where a load places its nodes, attributes and lists (XmlArena.h)
class TXmlTextStore; // where a load keeps the texts it reads (XmlTextStore.h)

// One of a node's lists, made when it is first used, so that a node without attributes or children
// carries one pointer for each instead of a list. Used with pointer syntax, as an owned list field:
// node->ChildNodes->Count(). Until the list is made the field remembers its node, whose document and
// identity the new list takes (Document, and Parent for a child list). A list that a load made sits in
// the load's arena: it is destroyed with the node, and its memory goes with the arena.
template <typename L> class TOwnedListField {
public:
    explicit TOwnedListField(TXmlNode* owner) : FBits(reinterpret_cast<std::uintptr_t>(owner) | NotMade) {}
    ~TOwnedListField() { Destroy(); }
    TOwnedListField(const TOwnedListField&) = delete;
    TOwnedListField& operator=(const TOwnedListField&) = delete;

    L* operator->() const { return get(); }
    L& operator*() const { return *get(); }
    L* get() const { return (FBits & NotMade) ? Make(nullptr) : List(); }
    // The list when it has been made, otherwise none; never makes one.
    L* Existing() const { return (FBits & NotMade) ? nullptr : List(); }
    // The number of items, without making a list for a node that has none.
    int ItemCount() const { return (FBits & NotMade) ? 0 : List()->Count(); }
    // Makes the list in the given memory (from a load's arena); only for a list not made yet.
    L* MakeIn(void* memory) const { return Make(memory); }

private:
    static constexpr std::uintptr_t NotMade = 1; // the bits hold the owning node, not a list
    static constexpr std::uintptr_t InArena = 2; // the list was placed in a load's arena
    L* List() const { return reinterpret_cast<L*>(FBits & ~(NotMade | InArena)); }
    L* Make(void* memory) const {
        TXmlNode* owner = reinterpret_cast<TXmlNode*>(FBits & ~NotMade);
        L* list = memory ? new (memory) L() : new L();
        L::Attach(list, owner);
        FBits = reinterpret_cast<std::uintptr_t>(list) | (memory ? InArena : 0);
        return list;
    }
    void Destroy() {
        if (FBits & NotMade)
            return;
        L* list = List();
        if (FBits & InArena) {
            list->~L();
            L::Released(list);
        } else {
            delete list;
        }
    }
    mutable std::uintptr_t FBits;
};

class TXmlAttribute {
public:
    QString Name;
    TXmlAttributeType AttributeType = atSingle;

private:
    bool FInArena = false; // next to AttributeType, in what would be padding

public:
    const QString& Value() const { return FValue; }
    void SetValue(QString value) {
        FValue = std::move(value);
        AttributeType = atValue;
    }
    // Name alone for a bare attribute; otherwise Name="escaped value".
    QString AsString() const;
    // "&" "<" ">" and the double quote as entity references, in that order.
    static QString Escape(const QString& value);

    // Heap or arena memory; delete destroys the attribute and gives heap memory back.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t, void* memory) noexcept { return memory; }
    static void operator delete(TXmlAttribute* attribute, std::destroying_delete_t);

private:
    friend class TXmlDoc;
    friend class TXmlAttributeList;
    QString FValue;
};

// An ordered list of attributes that owns them.
class TXmlAttributeList {
public:
    TXmlDoc* Document = nullptr; // whose name comparison applies; may be none

    TXmlAttributeList() = default;
    ~TXmlAttributeList() { Clear(); }
    TXmlAttributeList(const TXmlAttributeList&) = delete;
    TXmlAttributeList& operator=(const TXmlAttributeList&) = delete;

    int Count() const { return Array() ? static_cast<int>(Array()->size()) : FRunCount; }
    TXmlAttribute* Get(int index) const; // raises EArgumentOutOfRangeException
    // Appends a bare attribute of that name; duplicates are allowed.
    TXmlAttribute* Add(QString name);
    TXmlAttribute* Find(const QString& name) const;
    void Delete(const QString& name);
    void DeleteAt(int index); // raises EArgumentOutOfRangeException
    bool HasAttribute(const QString& attrName) const;
    void Clear();
    // " a="1" b" for each attribute in order; empty for an empty list.
    QString AsString() const;

private:
    friend class TXmlDoc;
    friend class TXmlNode;
    friend class TOwnedListField<TXmlAttributeList>;
    // A new list of the node; it takes over the attributes that a load left with the node itself.
    static void Attach(TXmlAttributeList* list, TXmlNode* owner);
    static void Released(TXmlAttributeList* list);

    // The attributes that a load reads from one tag lie side by side in its arena; the list then
    // refers to them as a run (the first one and their number) and needs no array of its own. The
    // first change that a run cannot take (adding or removing one) moves the list onto an array.
    using TItems = std::vector<std::unique_ptr<TXmlAttribute>>;
    static constexpr std::uintptr_t ArrayBit = 1;
    TItems* Array() const {
        return (FStorage & ArrayBit) ? reinterpret_cast<TItems*>(FStorage & ~ArrayBit) : nullptr;
    }
    TXmlAttribute* At(int index) const; // no range check
    TXmlAttribute* RunAt(int index) const;
    TItems& Items(); // the array, made from the run when there is none yet
    void ClearRun();
    // Appends an attribute a load made, extending the run when it lies right after it.
    void AppendLoaded(std::unique_ptr<TXmlAttribute> attribute);
    // Owned: the first of FRunCount attributes side by side, or (with ArrayBit) the array, which once
    // made is the list's only storage.
    std::uintptr_t FStorage = 0;
    int FRunCount = 0;
};

// An ordered list of nodes. A node's ChildNodes owns its items; the list that FindNodes returns does not.
class TXmlNodeList {
public:
    TXmlDoc* Document = nullptr;
    TXmlNode* Parent = nullptr; // given to every node added through Add

    explicit TXmlNodeList(bool ownsItems = true) : FOwnsItems(ownsItems) {}
    ~TXmlNodeList();
    TXmlNodeList(const TXmlNodeList&) = delete;
    TXmlNodeList& operator=(const TXmlNodeList&) = delete;

    bool OwnsItems() const { return FOwnsItems; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TXmlNode* Get(int index) const; // raises EArgumentOutOfRangeException
    int IndexOf(const TXmlNode* node) const;

    // Appends a node (taking ownership when the list owns its items) and sets its Parent to the list's.
    int Add(std::unique_ptr<TXmlNode> value);
    TXmlNode* Add(TXmlNodeType nodeType);
    TXmlNode* Add(const QString& name, TXmlNodeType nodeType);
    // A new node of this list's document at position (0..Count); its Parent is left none.
    TXmlNode* Insert(const QString& name, int position, TXmlNodeType nodeType);
    // Removes and destroys (when owned) the node at index / the given node.
    void Delete(int index);
    void Remove(TXmlNode* node);
    void Clear();

    TXmlNode* Find(const QString& name, TXmlNodeTypes nodeTypes = {}) const;
    TXmlNode* FindNode(const QString& name, TXmlNodeTypes nodeTypes = {}) const;
    TXmlNode* Find(const QString& name, const QString& attrName, TXmlNodeTypes nodeTypes) const;
    TXmlNode* Find(const QString& name, const QString& attrName, const QString& attrValue,
                   TXmlNodeTypes nodeTypes) const;
    std::unique_ptr<TXmlNodeList> FindNodes(const QString& name, TXmlNodeTypes nodeTypes = {}) const;
    bool HasNode(const QString& name, TXmlNodeTypes nodeTypes = {}) const;

    TXmlNode* FirstChild() const; // raises EArgumentOutOfRangeException on an empty list
    TXmlNode* NextSibling(const TXmlNode* node) const;
    TXmlNode* PreviousSibling(const TXmlNode* node) const;

private:
    friend class TXmlNode;
    friend class TXmlDoc;
    friend class TOwnedListField<TXmlNodeList>;
    static void Attach(TXmlNodeList* list, TXmlNode* owner);
    static void Released(TXmlNodeList* list);
    bool Matches(const TXmlNode* node, const QString& name, TXmlNodeTypes nodeTypes) const;
    void AppendReference(TXmlNode* node);
    // Destroys nodes with their subtrees one at a time, so that depth costs no stack; when doc is
    // given, it forgets any of them it refers to as Header or DocumentElement.
    static void FreeNodes(std::vector<TXmlNode*>&& nodes, TXmlDoc* doc);

    std::vector<TXmlNode*> FItems; // owned when FOwnsItems
    bool FOwnsItems;
};

class TXmlNode {
public:
    TOwnedListField<TXmlAttributeList> AttributeList;
    TOwnedListField<TXmlNodeList> ChildNodes;
    QString Name;
    QString Text;
    TXmlNode* Parent = nullptr;
    TXmlNodeType NodeType;

private:
    friend class TXmlDoc;
    friend class TXmlAttributeList;
    bool FInArena = false; // next to NodeType, in what would be padding
    // The attributes that a load placed right after the node, owned by the node until its attribute
    // list is made (which takes them over): most loaded elements never need a list object of their own.
    std::uint32_t FAttributeRun = 0;

public:
    explicit TXmlNode(TXmlNodeType nodeType);
    ~TXmlNode(); // frees the subtree without recursion
    TXmlNode(const TXmlNode&) = delete;
    TXmlNode& operator=(const TXmlNode&) = delete;

    TXmlDoc* Document() const { return FDocument; }
    void SetDocument(TXmlDoc* value);
    const QString& NodeName() const { return Name; }
    void SetNodeName(const QString& value) { Name = value; }
    const QString& NodeValue() const { return Text; }
    void SetNodeValue(const QString& value) { Text = value; }

    // Value of the first attribute of that name, or empty.
    QString GetAttr(const QString& attrName) const;
    QString Attributes(const QString& attrName) const { return GetAttr(attrName); }
    void SetAttr(const QString& attrName, const QString& attrValue);
    TXmlNode* SetAttribute(const QString& attrName, const QString& attrValue);
    bool HasAttribute(const QString& attrName) const;

    TXmlNode* Find(const QString& name, TXmlNodeTypes nodeTypes = {}) const;
    TXmlNode* Find(const QString& name, const QString& attrName, TXmlNodeTypes nodeTypes) const;
    TXmlNode* Find(const QString& name, const QString& attrName, const QString& attrValue,
                   TXmlNodeTypes nodeTypes) const;
    std::unique_ptr<TXmlNodeList> FindNodes(const QString& name, TXmlNodeTypes nodeTypes = {}) const;
    bool HasChild(const QString& name, TXmlNodeTypes nodeTypes = {}) const;

    TXmlNode* AddChild(const QString& name, TXmlNodeType nodeType = ntElement);
    TXmlNode* InsertChild(const QString& name, int position, TXmlNodeType nodeType = ntElement);
    TXmlNode* SetText(const QString& value);
    TXmlNode* SetNodeType(TXmlNodeType value);

    TXmlNode* FirstChild() const; // raises EArgumentOutOfRangeException without children
    TXmlNode* LastChild() const;
    TXmlNode* NextSibling() const;
    TXmlNode* PreviousSibling() const;
    bool HasChildNodes() const { return ChildNodes.ItemCount() > 0; }
    bool IsTextElement() const { return !Text.isEmpty() && !HasChildNodes(); }

    // Text := empty; all attributes and children are destroyed.
    void Clear();

    // Heap or arena memory; delete destroys the node and gives heap memory back.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t, void* memory) noexcept { return memory; }
    static void operator delete(TXmlNode* node, std::destroying_delete_t);

protected:
    TXmlDoc* FDocument = nullptr;

private:
    TXmlAttribute* RunAttribute(std::uint32_t index) const;
    // The attributes in order, from the list or from the run, without making a list.
    int AttributeCount() const;
    const TXmlAttribute* AttributeAt(int index) const;
    const TXmlAttribute* FindAttribute(const QString& attrName) const;
    void ClearAttributes();
};

// Decodes a byte stream into UTF-16 characters block by block and gives the parser look-ahead and
// reading up to stop characters or a stop string. Consumed characters are skipped with a read offset;
// the buffer is compacted only once the consumed part outweighs the rest, so reading is linear.
class TXmlStreamReader {
public:
    enum class TEncoding { Utf8, Utf16LE, Utf16BE, Ansi };

    // The stream is not owned and is read forwards from its current position.
    TXmlStreamReader(QIODevice* stream, TEncoding encoding, bool detectBOM, int bufferSize);
    ~TXmlStreamReader();
    TXmlStreamReader(const TXmlStreamReader&) = delete;
    TXmlStreamReader& operator=(const TXmlStreamReader&) = delete;

    TEncoding Encoding() const { return FEncoding; }
    bool PrepareBuffer(qsizetype count) {
        while (Buffered() < count && !FNoDataInStream)
            FillBuffer();
        return Buffered() >= count;
    }
    QString FirstChar();
    // The next character without consuming it, or QChar() at end of data.
    QChar PeekChar() { return PrepareBuffer(1) ? QChar(FBufferedData.data()[FPos]) : QChar(); }
    void IncCharPos(qsizetype count);
    bool IsUppercaseText(QStringView value);
    bool EndOfStream() {
        if (!FNoDataInStream && Buffered() == 0)
            FillBuffer();
        return FNoDataInStream && Buffered() == 0;
    }
    QString ReadText(QStringView stopChars, TExtractTextOptions options);
    // As ReadText, but a view into the buffer that stays valid until the next call on the reader.
    QStringView ReadTextView(QStringView stopChars, TExtractTextOptions options);

private:
    class TDecoder;
    // Decoded characters; room is made without filling it, since the decoder writes it right away.
    class TCharBuffer {
    public:
        char16_t* data() { return FData.get(); }
        const char16_t* data() const { return FData.get(); }
        qsizetype size() const { return FSize; }
        // Makes room for extra more characters after the current ones and returns where they go.
        char16_t* Extend(qsizetype extra);
        void SetSize(qsizetype size) { FSize = size; }
        void EraseFront(qsizetype count);

    private:
        std::unique_ptr<char16_t[]> FData;
        qsizetype FCapacity = 0;
        qsizetype FSize = 0;
    };
    qsizetype Buffered() const { return FBufferedData.size() - FPos; }
    QStringView Unconsumed() const { return QStringView(FBufferedData.data() + FPos, Buffered()); }
    qsizetype FillBuffer();     // characters added; reads until some arrive or the data ends
    QByteArrayView ReadBlock(); // the next bytes to decode (valid until the next call), empty at the end
    void Decode(QByteArrayView bytes);
    void Compact();
    void DetectEncoding(QByteArray& block);

    QIODevice* FStream;
    TEncoding FEncoding;
    bool FDetectBOM;
    bool FSkipPreamble;
    bool FNoDataInStream = false;
    qsizetype FBufferSize;
    TCharBuffer FBufferedData; // characters from FPos on are not yet consumed
    qsizetype FPos = 0;
    std::unique_ptr<TDecoder> FDecoder; // made on the first refill, once the encoding is known
    QByteArray FRead; // bytes read from the stream; those from FReadPos on are not decoded yet
    qsizetype FReadPos = 0;
};

class TXmlDoc {
public:
    QString NodeIndentStr = QStringLiteral("  ");
    QString LineBreak = QStringLiteral("\r\n");
    TXmlOptions Options{doNodeAutoIndent, doWriteBOM};

    TXmlDoc();
    virtual ~TXmlDoc();
    TXmlDoc(const TXmlDoc&) = delete;
    TXmlDoc& operator=(const TXmlDoc&) = delete;

    TXmlNodeList* ChildNodes() const { return Root->ChildNodes.get(); }
    TXmlNode* Header() const { return FHeader; }
    TXmlNode* DocumentElement() const { return FDocumentElement; }
    // For a node already in the tree (or none): only the reference is set.
    void SetDocumentElement(TXmlNode* value);
    // For a detached node: it is appended to the top-level list, which takes it over.
    void SetDocumentElement(std::unique_ptr<TXmlNode> value);

    QString Encoding() const;
    void SetEncoding(const QString& value);
    QString Version() const;
    void SetVersion(const QString& value);
    QString StandAlone() const;
    void SetStandAlone(const QString& value);
    bool PreserveWhitespace() const { return Options.Contains(doPreserveWhiteSpace); }
    void SetPreserveWhitespace(bool value);

    // The document written as XML text / the text parsed into the document.
    QString Text();
    void SetText(const QString& value);
    QString Xml() { return Text(); }
    void SetXml(const QString& value) { SetText(value); }

    void Clear();
    TXmlNode* AddChild(const QString& name, TXmlNodeType nodeType = ntElement);
    std::unique_ptr<TXmlNode> CreateNode(const QString& name, TXmlNodeType nodeType = ntElement);

    // The attribute escape, then "'" as "&apos;".
    static QString Escape(const QString& value);
    // &lt; &gt; &quot; &apos; &amp; decoded in that order; everything else stays.
    static QString Unescape(const QString& value);

    TXmlDoc& LoadFromFile(const QString& fileName, int bufferSize = 4096);
    TXmlDoc& LoadFromStream(QIODevice* stream, int bufferSize = 4096);
    void ParseAttributes(const QString& attribStr, TXmlAttributeList* attributeList);
    TXmlDoc& SaveToFile(const QString& fileName);
    TXmlDoc& SaveToStream(QIODevice* stream);

    // Names compare by the document's rule (exact, or ignoring case with doCaseInsensitive).
    bool IsSame(QStringView value1, QStringView value2) const;

protected:
    virtual void Parse(TXmlStreamReader& reader);
    virtual void ParseComment(TXmlStreamReader& reader, TXmlNode*& parent);
    virtual void ParseDocType(TXmlStreamReader& reader, TXmlNode*& parent);
    virtual void ParseProcessingInstr(TXmlStreamReader& reader, TXmlNode*& parent);
    virtual void ParseCData(TXmlStreamReader& reader, TXmlNode*& parent);
    virtual void ParseText(QStringView text, TXmlNode* parent);
    virtual TXmlNode* ParseTag(TXmlStreamReader& reader, bool withText, TXmlNode*& parent);
    virtual TXmlNode* ParseTag(QStringView tagText, TXmlNode*& parent);
    virtual void WriteDocument(QIODevice* stream, bool utf8);
    void CreateHeaderNode();
    static void ExtractText(QStringView& line, QStringView stopChars, QStringView& text,
                            TExtractTextOptions options);

    std::unique_ptr<TXmlNode> Root;
    TXmlNode* FHeader = nullptr;
    TXmlNode* FDocumentElement = nullptr;
    bool SkipIndent = false;

private:
    friend class TXmlNodeList;
    friend class TXmlNode;
    class TNameCache;
    std::unique_ptr<TXmlArena> FArena; // nodes and attributes of the current load; freed by Clear
    void ForgetNode(const TXmlNode* node);
    bool IsUtf8() const;
    TXmlNode* ParseTagText(QStringView tagText, TXmlNode*& parent, bool instruction);
    // With an arena, the attributes are placed in it (only for nodes of the document's own tree).
    // With a node of the load, the attributes go to that node, placed in the load's arena; otherwise
    // into attributeList.
    void ParseAttributesView(QStringView attribStr, TXmlAttributeList* attributeList, TXmlNode* loadedNode);
    TXmlAttribute* AddLoadedAttribute(TXmlNode* node);
    QString Intern(QStringView text);
    std::unique_ptr<TNameCache> FNames;    // shares the text of repeated names and short values in a load
    std::unique_ptr<TXmlTextStore> FTexts; // the texts of a load, side by side in shared blocks
    QString KeepText(QStringView text);
    QString KeepUnescaped(QStringView text);
    TXmlNode* AddParsedNode(TXmlNode* parent, TXmlNodeType nodeType);
};

} // namespace qd::xml
