/*
 * Implements the in-memory XML tree: attributes, child lists, nodes and the document that owns
 * them. Nodes and attributes built by a load live in the document's arena, and the attributes laid
 * out directly after their node form a run counted by the node itself. When the node's attribute
 * list is attached it takes that run over, and any change the run cannot express turns it into a
 * heap vector of owning pointers. Destroying deletes send each object back to the arena or the
 * heap by its FInArena flag. Subtrees are freed with a worklist, telling the document about each
 * node so its header and document element pointers are cleared when those nodes go.
 */
#include "xml/XmlDoc.h"

#include "xml/XmlArena.h"
#include "xml/XmlNameCache.h"
#include "xml/XmlScan.h"
#include "xml/XmlTextStore.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>

namespace qd::xml {

// ---------------------------------------------------------------------------------------------------
// Exceptions

EArgumentOutOfRangeException::EArgumentOutOfRangeException() : std::out_of_range("Argument out of range") {}

EFOpenError::EFOpenError(const QString& message) : std::runtime_error(message.toStdString()) {}

EFCreateError::EFCreateError(const QString& message) : std::runtime_error(message.toStdString()) {}

// ---------------------------------------------------------------------------------------------------
// Attributes

void* TXmlAttribute::operator new(std::size_t size) {
    return ::operator new(size);
}

// FInArena is read before the destructor runs, because the object cannot be read after it. Arena
// objects go back to TXmlArena with their size, and heap objects go to the global operator delete
// that matches operator new above.
void TXmlAttribute::operator delete(TXmlAttribute* attribute, std::destroying_delete_t) {
    const bool inArena = attribute->FInArena;
    attribute->~TXmlAttribute();
    if (inArena)
        TXmlArena::Release(attribute, sizeof(TXmlAttribute));
    else
        ::operator delete(attribute);
}

// The list takes over a run of attributes placed right after its owner. FStorage points at the
// first one and FRunCount takes the count, while the node's count drops to zero so the node and
// the list never both delete the run.
void TXmlAttributeList::Attach(TXmlAttributeList* list, TXmlNode* owner) {
    list->Document = owner->Document();
    if (owner->FAttributeRun > 0) {
        list->FStorage = reinterpret_cast<std::uintptr_t>(owner->RunAttribute(0));
        list->FRunCount = static_cast<int>(std::exchange(owner->FAttributeRun, 0));
    }
}

// Returns the list's memory to the arena with the size it was allocated with.
void TXmlAttributeList::Released(TXmlAttributeList* list) {
    TXmlArena::Release(list, sizeof(TXmlAttributeList));
}

// Valid only while FStorage holds a run pointer without ArrayBit. Run attributes are contiguous,
// so index 2 lies at first + 2 * sizeof(TXmlAttribute). std::launder is needed because the objects
// were constructed in raw bytes.
TXmlAttribute* TXmlAttributeList::RunAt(int index) const {
    std::byte* first = reinterpret_cast<std::byte*>(FStorage);
    return std::launder(
        reinterpret_cast<TXmlAttribute*>(first + static_cast<size_t>(index) * sizeof(TXmlAttribute)));
}

// No bounds check; Get is the checked form.
TXmlAttribute* TXmlAttributeList::At(int index) const {
    const TItems* items = Array();
    return items ? (*items)[static_cast<size_t>(index)].get() : RunAt(index);
}

// Turns a run into a heap vector on first need. Each run attribute becomes a unique_ptr whose
// destroying delete later returns it to the arena. The extra reserved slot lets the push_back that
// usually follows (Add, AppendLoaded) avoid reallocating. For example, a run of 3 gives a vector
// of capacity 4 holding those three.
TXmlAttributeList::TItems& TXmlAttributeList::Items() {
    if (TItems* items = Array())
        return *items;
    auto items = std::make_unique<TItems>();
    items->reserve(static_cast<size_t>(FRunCount) + 1);
    for (int i = 0; i < FRunCount; ++i)
        items->emplace_back(RunAt(i)); // no reallocation: room was made above
    // The vector's address is tagged with ArrayBit so Array() can tell it from a run pointer.
    // FStorage owns the vector from here on, hence the release.
    FStorage = reinterpret_cast<std::uintptr_t>(items.release()) | ArrayBit;
    FRunCount = 0;
    return *Array();
}

// Only a run is deleted here. Once a vector exists, its unique_ptrs own the attributes and Clear
// deletes them with it.
void TXmlAttributeList::ClearRun() {
    if (Array())
        return;
    const int count = std::exchange(FRunCount, 0);
    for (int i = 0; i < count; ++i)
        delete RunAt(i);
    FStorage = 0;
}

// After ClearRun, Array() is either the vector or null, and deleting null does nothing.
void TXmlAttributeList::Clear() {
    ClearRun();
    delete Array();
    FStorage = 0;
}

// The run grows only while there is no vector, the attribute is arena-placed, and it is either the
// first or lies exactly one slot past the last. With a run of 2 starting at A, an attribute at A +
// 2 * sizeof(TXmlAttribute) makes it 3. One from a new arena chunk forces the vector.
void TXmlAttributeList::AppendLoaded(std::unique_ptr<TXmlAttribute> attribute) {
    if (!Array() && attribute->FInArena && (FRunCount == 0 || attribute.get() == RunAt(FRunCount))) {
        if (FRunCount == 0)
            FStorage = reinterpret_cast<std::uintptr_t>(attribute.get());
        ++FRunCount;
        attribute.release(); // owned by the run now
        return;
    }
    Items().push_back(std::move(attribute));
}

// Throws EArgumentOutOfRangeException for a negative index or one at or past Count().
TXmlAttribute* TXmlAttributeList::Get(int index) const {
    if (index < 0 || index >= Count())
        throw EArgumentOutOfRangeException();
    return At(index);
}

// Always heap-allocated, so adding converts any run to the vector form. The returned pointer stays
// owned by the list.
TXmlAttribute* TXmlAttributeList::Add(QString name) {
    auto attribute = std::make_unique<TXmlAttribute>();
    attribute->Name = std::move(name);
    TItems& items = Items();
    items.push_back(std::move(attribute));
    return items.back().get();
}

// The first match wins, so a duplicate name hides later ones. Names are compared
// case-insensitively when the document has doCaseInsensitive, and exactly when the list has no
// document.
TXmlAttribute* TXmlAttributeList::Find(const QString& name) const {
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        TXmlAttribute* attribute = At(i);
        if (Document ? Document->IsSame(attribute->Name, name) : attribute->Name == name)
            return attribute;
    }
    return nullptr;
}

// A run cannot lose one element, so the list is converted to a vector first. Only the first
// matching attribute is removed, and a missing name is a no-op.
void TXmlAttributeList::Delete(const QString& name) {
    const TXmlAttribute* found = Find(name);
    if (!found)
        return;
    TItems& items = Items();
    items.erase(std::find_if(items.begin(), items.end(), [&](const auto& a) { return a.get() == found; }));
}

// The index is checked before any conversion, so a bad index leaves a run untouched.
void TXmlAttributeList::DeleteAt(int index) {
    if (index < 0 || index >= Count())
        throw EArgumentOutOfRangeException();
    TItems& items = Items();
    items.erase(items.begin() + index);
}

bool TXmlAttributeList::HasAttribute(const QString& attrName) const {
    return Find(attrName) != nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Node list

void TXmlNodeList::Attach(TXmlNodeList* list, TXmlNode* owner) {
    // Parent is what Add copies into every node it takes.
    list->Document = owner->Document();
    list->Parent = owner;
}

void TXmlNodeList::Released(TXmlNodeList* list) {
    TXmlArena::Release(list, sizeof(TXmlNodeList));
}

// Only owning lists free nodes. A list made by FindNodes holds references that still belong to
// their real parents.
TXmlNodeList::~TXmlNodeList() {
    if (FOwnsItems)
        FreeNodes(std::move(FItems), nullptr);
}

// A worklist instead of recursion keeps stack use flat for deep trees. Each node is forgotten by
// the document, if one is given, and its children are moved into the worklist before the node
// goes. For example, [A] with A's children [B, C] becomes [B, C] by swap; then C and B are freed.
void TXmlNodeList::FreeNodes(std::vector<TXmlNode*>&& nodes, TXmlDoc* doc) {
    std::vector<TXmlNode*> pending = std::move(nodes);
    while (!pending.empty()) {
        // The node is destroyed at the end of this iteration, after its children have been moved
        // out.
        std::unique_ptr<TXmlNode> node(pending.back());
        pending.pop_back();
        if (doc)
            doc->ForgetNode(node.get());
        if (TXmlNodeList* list = node->ChildNodes.Existing()) {
            // The node's own destructor must find no children to free. The children of the last node
            // pending (the document element, say) are taken over whole: no second array for them.
            std::vector<TXmlNode*>& children = list->FItems;
            if (pending.empty()) {
                pending.swap(children);
            } else {
                pending.insert(pending.end(), children.begin(), children.end());
                children.clear();
            }
        }
    }
}

TXmlNode* TXmlNodeList::Get(int index) const {
    if (index < 0 || index >= Count())
        throw EArgumentOutOfRangeException();
    return FItems[static_cast<size_t>(index)];
}

// Linear search by pointer identity; returns -1 when the node is absent.
int TXmlNodeList::IndexOf(const TXmlNode* node) const {
    const auto it = std::find(FItems.begin(), FItems.end(), node);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

// Takes ownership and sets the node's Parent to this list's owner. Returns the new index, for
// example 2 for a list that held two items. Non-owning lists refuse, since they would never free
// the node.
int TXmlNodeList::Add(std::unique_ptr<TXmlNode> value) {
    if (!FOwnsItems)
        throw std::logic_error("TXmlNodeList::Add: this list does not own its items");
    FItems.push_back(value.get()); // on failure value still owns the node and destroys it
    TXmlNode* node = value.release();
    node->Parent = Parent;
    return Count() - 1;
}

TXmlNode* TXmlNodeList::Add(TXmlNodeType nodeType) {
    auto node = std::make_unique<TXmlNode>(nodeType);
    TXmlNode* raw = node.get();
    Add(std::move(node));
    // Runs after Add so the node and any lists it already has follow this list's document.
    raw->SetDocument(Document);
    return raw;
}

TXmlNode* TXmlNodeList::Add(const QString& name, TXmlNodeType nodeType) {
    TXmlNode* node = Add(nodeType);
    node->Name = name;
    return node;
}

// Neither ownership nor Parent changes; FindNodes uses this for its result lists.
void TXmlNodeList::AppendReference(TXmlNode* node) {
    FItems.push_back(node);
}

// Position may equal Count() to append. Parent is left to the caller, and InsertChild sets it. On
// a bad position the unique_ptr frees the already-built node as the exception leaves.
TXmlNode* TXmlNodeList::Insert(const QString& name, int position, TXmlNodeType nodeType) {
    if (!FOwnsItems)
        throw std::logic_error("TXmlNodeList::Insert: this list does not own its items");
    auto node = std::make_unique<TXmlNode>(nodeType);
    node->SetDocument(Document);
    node->Name = name;
    if (position < 0 || position > Count())
        throw EArgumentOutOfRangeException();
    FItems.insert(FItems.begin() + position, node.get());
    return node.release();
}

// Get throws before anything changes. The node is unlinked first, then freed with the document so
// header and document element pointers to it are cleared.
void TXmlNodeList::Delete(int index) {
    TXmlNode* node = Get(index);
    FItems.erase(FItems.begin() + index);
    if (FOwnsItems)
        FreeNodes({node}, Document);
}

// A node not in this list is ignored.
void TXmlNodeList::Remove(TXmlNode* node) {
    const int index = IndexOf(node);
    if (index >= 0)
        Delete(index);
}

// The explicit clear matters because a moved-from vector is valid but not guaranteed empty.
void TXmlNodeList::Clear() {
    std::vector<TXmlNode*> items = std::move(FItems);
    FItems.clear();
    if (FOwnsItems)
        FreeNodes(std::move(items), Document);
}

// An empty type set matches any node type.
bool TXmlNodeList::Matches(const TXmlNode* node, const QString& name, TXmlNodeTypes nodeTypes) const {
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

// The attribute value uses the same comparison rule as names, so doCaseInsensitive also makes
// values case-insensitive.
TXmlNode* TXmlNodeList::Find(const QString& name, const QString& attrName, const QString& attrValue,
                             TXmlNodeTypes nodeTypes) const {
    for (TXmlNode* node : FItems) {
        if (!Matches(node, name, nodeTypes) || !node->HasAttribute(attrName))
            continue;
        const QString value = node->GetAttr(attrName);
        if (Document ? Document->IsSame(value, attrValue) : value == attrValue)
            return node;
    }
    return nullptr;
}

// The result is made non-owning but shares the document so its lookups compare the same way.
// Destroying it never frees the nodes.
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

// Throws on an empty list via Get(0).
TXmlNode* TXmlNodeList::FirstChild() const {
    return Get(0);
}

// A null node asks for the first item. A node that is last or not in the list gives null.
TXmlNode* TXmlNodeList::NextSibling(const TXmlNode* node) const {
    if (!node)
        return FItems.empty() ? nullptr : FItems.front();
    const int index = IndexOf(node);
    if (index < 0 || index + 1 >= Count())
        return nullptr;
    return FItems[static_cast<size_t>(index) + 1];
}

// Null for the first node and for a node not in the list (IndexOf gives -1).
TXmlNode* TXmlNodeList::PreviousSibling(const TXmlNode* node) const {
    const int index = IndexOf(node);
    if (index <= 0)
        return nullptr;
    return FItems[static_cast<size_t>(index) - 1];
}

// ---------------------------------------------------------------------------------------------------
// Node

TXmlNode::TXmlNode(TXmlNodeType nodeType) : AttributeList(this), ChildNodes(this), NodeType(nodeType) {}

// The member ChildNodes is destroyed after this body and frees the subtree.
TXmlNode::~TXmlNode() {
    // ChildNodes frees the subtree without recursion.
    const std::uint32_t count = std::exchange(FAttributeRun, 0);
    for (std::uint32_t i = 0; i < count; ++i)
        delete RunAttribute(i);
}

// Run attributes lie in the arena directly after the node. Index 1 is at this + sizeof(TXmlNode) +
// sizeof(TXmlAttribute).
TXmlAttribute* TXmlNode::RunAttribute(std::uint32_t index) const {
    std::byte* after = reinterpret_cast<std::byte*>(const_cast<TXmlNode*>(this)) + sizeof(TXmlNode);
    return std::launder(reinterpret_cast<TXmlAttribute*>(after + index * sizeof(TXmlAttribute)));
}

// An attached list has already taken the run over (see Attach), so only one of the two counts is
// ever non-zero.
int TXmlNode::AttributeCount() const {
    const TXmlAttributeList* attributes = AttributeList.Existing();
    return attributes ? attributes->Count() : static_cast<int>(FAttributeRun);
}

// No bounds check.
const TXmlAttribute* TXmlNode::AttributeAt(int index) const {
    const TXmlAttributeList* attributes = AttributeList.Existing();
    return attributes ? attributes->At(index) : RunAttribute(static_cast<std::uint32_t>(index));
}

// Reads the run directly without making a list, using the same name rule as
// TXmlAttributeList::Find.
const TXmlAttribute* TXmlNode::FindAttribute(const QString& attrName) const {
    if (const TXmlAttributeList* attributes = AttributeList.Existing())
        return attributes->Find(attrName);
    for (std::uint32_t i = 0; i < FAttributeRun; ++i) {
        const TXmlAttribute* attribute = RunAttribute(i);
        if (FDocument ? FDocument->IsSame(attribute->Name, attrName) : attribute->Name == attrName)
            return attribute;
    }
    return nullptr;
}

// Both places are cleared because either one may hold attributes.
void TXmlNode::ClearAttributes() {
    const std::uint32_t count = std::exchange(FAttributeRun, 0);
    for (std::uint32_t i = 0; i < count; ++i)
        delete RunAttribute(i);
    if (TXmlAttributeList* attributes = AttributeList.Existing())
        attributes->Clear();
}

void* TXmlNode::operator new(std::size_t size) {
    return ::operator new(size);
}

void TXmlNode::operator delete(TXmlNode* node, std::destroying_delete_t) {
    const bool inArena = node->FInArena;
    node->~TXmlNode();
    if (inArena)
        TXmlArena::Release(node, sizeof(TXmlNode));
    else
        ::operator delete(node);
}

// Only the node and its existing lists are updated; child nodes keep their own document.
void TXmlNode::SetDocument(TXmlDoc* value) {
    FDocument = value;
    if (TXmlAttributeList* attributes = AttributeList.Existing())
        attributes->Document = value;
    if (TXmlNodeList* children = ChildNodes.Existing())
        children->Document = value;
}

// A missing attribute yields a null QString.
QString TXmlNode::GetAttr(const QString& attrName) const {
    const TXmlAttribute* attribute = FindAttribute(attrName);
    return attribute ? attribute->Value() : QString();
}

void TXmlNode::SetAttr(const QString& attrName, const QString& attrValue) {
    SetAttribute(attrName, attrValue);
}

// The name is reassigned so the caller's spelling wins after a case-insensitive match. For
// example, an existing "ID" set via "id" is renamed to "id". Returns this for chaining.
TXmlNode* TXmlNode::SetAttribute(const QString& attrName, const QString& attrValue) {
    TXmlAttribute* attribute = AttributeList->Find(attrName);
    if (!attribute)
        attribute = AttributeList->Add(attrName);
    attribute->Name = attrName;
    attribute->SetValue(attrValue);
    return this;
}

bool TXmlNode::HasAttribute(const QString& attrName) const {
    return FindAttribute(attrName) != nullptr;
}

// Without a child list the answer is null, and no list is made.
TXmlNode* TXmlNode::Find(const QString& name, TXmlNodeTypes nodeTypes) const {
    const TXmlNodeList* children = ChildNodes.Existing();
    return children ? children->Find(name, nodeTypes) : nullptr;
}

TXmlNode* TXmlNode::Find(const QString& name, const QString& attrName, TXmlNodeTypes nodeTypes) const {
    const TXmlNodeList* children = ChildNodes.Existing();
    return children ? children->Find(name, attrName, nodeTypes) : nullptr;
}

TXmlNode* TXmlNode::Find(const QString& name, const QString& attrName, const QString& attrValue,
                         TXmlNodeTypes nodeTypes) const {
    const TXmlNodeList* children = ChildNodes.Existing();
    return children ? children->Find(name, attrName, attrValue, nodeTypes) : nullptr;
}

std::unique_ptr<TXmlNodeList> TXmlNode::FindNodes(const QString& name, TXmlNodeTypes nodeTypes) const {
    return ChildNodes->FindNodes(name, nodeTypes);
}

bool TXmlNode::HasChild(const QString& name, TXmlNodeTypes nodeTypes) const {
    const TXmlNodeList* children = ChildNodes.Existing();
    return children && children->HasNode(name, nodeTypes);
}

TXmlNode* TXmlNode::AddChild(const QString& name, TXmlNodeType nodeType) {
    return ChildNodes->Add(name, nodeType);
}

// Insert leaves Parent unset, so it is set here.
TXmlNode* TXmlNode::InsertChild(const QString& name, int position, TXmlNodeType nodeType) {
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

// Throws both when no child list exists and when it is empty.
TXmlNode* TXmlNode::FirstChild() const {
    const TXmlNodeList* children = ChildNodes.Existing();
    if (!children)
        throw EArgumentOutOfRangeException();
    return children->FirstChild();
}

// Unlike FirstChild, an empty node gives null rather than throwing.
TXmlNode* TXmlNode::LastChild() const {
    const int count = ChildNodes.ItemCount();
    return count > 0 ? ChildNodes->Get(count - 1) : nullptr;
}

// For the document node, whose Parent is itself, IndexOf in its own children is -1, so the result
// is null.
TXmlNode* TXmlNode::NextSibling() const {
    return Parent ? Parent->ChildNodes->NextSibling(this) : nullptr;
}

TXmlNode* TXmlNode::PreviousSibling() const {
    return Parent ? Parent->ChildNodes->PreviousSibling(this) : nullptr;
}

// Name and NodeType stay; only content, attributes and children go.
void TXmlNode::Clear() {
    Text.clear();
    ClearAttributes();
    if (TXmlNodeList* children = ChildNodes.Existing())
        children->Clear();
}

// ---------------------------------------------------------------------------------------------------
// Document

TXmlDoc::TXmlDoc() : Root(std::make_unique<TXmlNode>(ntDocument)) {
    // The self-reference lets an end tag at the top level leave the parser's current parent at
    // Root. DumpDocument also reaches the root through ChildNodes()->Parent.
    Root->Parent = Root.get();
    Root->SetDocument(this);
    // A new document starts with an xml declaration carrying version "1.0" and encoding "utf-8".
    CreateHeaderNode();
}

// The pointers into the tree are cleared before it goes, and the self-link is broken. The arena is
// reset last because loaded nodes release their memory into it as they are destroyed.
TXmlDoc::~TXmlDoc() {
    FHeader = nullptr;
    FDocumentElement = nullptr;
    Root->Parent = nullptr;
    Root->ChildNodes->Document = nullptr; // nothing left to forget while the tree goes
    Root.reset();
    FArena.reset(); // after the tree, whose loaded part it holds
}

// FreeNodes calls this for each node it frees.
void TXmlDoc::ForgetNode(const TXmlNode* node) {
    if (FHeader == node)
        FHeader = nullptr;
    if (FDocumentElement == node)
        FDocumentElement = nullptr;
}

// Only records the pointer; the node is not added to the tree.
void TXmlDoc::SetDocumentElement(TXmlNode* value) {
    FDocumentElement = value;
}

// A null value clears the document element without touching the tree.
void TXmlDoc::SetDocumentElement(std::unique_ptr<TXmlNode> value) {
    TXmlNode* node = value.get();
    if (node)
        ChildNodes()->Add(std::move(value));
    FDocumentElement = node;
}

// Inserted at position 0 so the declaration precedes everything else. An existing header makes
// this a no-op.
void TXmlDoc::CreateHeaderNode() {
    if (FHeader)
        return;
    FHeader = Root->ChildNodes->Insert(QStringLiteral("xml"), 0, ntXmlDecl);
    FHeader->SetAttr(QStringLiteral("version"), QStringLiteral("1.0"));
    FHeader->SetAttr(QStringLiteral("encoding"), QStringLiteral("utf-8"));
}

// Null when there is no header. LoadFromStream treats that empty value as a request to pick UTF-8
// and detect the encoding.
QString TXmlDoc::Encoding() const {
    return FHeader ? FHeader->GetAttr(QStringLiteral("encoding")) : QString();
}

void TXmlDoc::SetEncoding(const QString& value) {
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

// "UTF-8" and "utf-8" both match. A document without a header gives false.
bool TXmlDoc::IsUtf8() const {
    return Encoding().compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0;
}

// Root->Clear removes the header too, and no new one is made here. The root node itself stays.
void TXmlDoc::Clear() {
    FDocumentElement = nullptr;
    FHeader = nullptr;
    Root->Clear();
    FArena.reset(); // whatever a load placed there was in the tree and is gone now
}

// Only the first element added while none is set becomes the document element. For example, a
// comment added first leaves it unset.
TXmlNode* TXmlDoc::AddChild(const QString& name, TXmlNodeType nodeType) {
    std::unique_ptr<TXmlNode> node = CreateNode(name, nodeType);
    TXmlNode* raw = node.get();
    ChildNodes()->Add(std::move(node));
    if (nodeType == ntElement && !FDocumentElement)
        FDocumentElement = raw;
    return raw;
}

// The node is outside the tree and owned by the caller.
std::unique_ptr<TXmlNode> TXmlDoc::CreateNode(const QString& name, TXmlNodeType nodeType) {
    auto node = std::make_unique<TXmlNode>(nodeType);
    node->Name = name;
    node->SetDocument(this);
    return node;
}

QString TXmlDoc::Unescape(const QString& value) {
    if (!value.contains(u'&'))
        return value; // shared, no copy
    return UnescapeView(value);
}

// With doCaseInsensitive, "Item" and "ITEM" are the same; otherwise they differ.
bool TXmlDoc::IsSame(QStringView value1, QStringView value2) const {
    if (Options.Contains(doCaseInsensitive))
        return value1.compare(value2, Qt::CaseInsensitive) == 0;
    return value1 == value2;
}

} // namespace qd::xml
