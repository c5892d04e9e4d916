/*
 * Builds the in-memory build catalogue from an XML document and picks out the entries the list
 * shows. Both fill functions load a document and pass it to one walk. The walk goes from the
 * document element to products, then versions, then editions. Each DEMO or FULL edition becomes
 * one table slot, in document order, and takes the version numbers of its parent. ListedEntries
 * then filters the filled slots by processor, edition and, if asked, integrity data.
 */
#include "app/Catalogue.h"

#include "xml/XmlDoc.h"

#include <QBuffer>
#include <QFileInfo>

#include <memory>

namespace qd::app {
using namespace qd::xml;

// Telling a missing attribute apart from an empty one is left to callers; both come back as an
// empty string.
QString ReadAttr(const TXmlNode* node, const QString& attrName) {
    return node->HasAttribute(attrName) ? node->GetAttr(attrName) : QString();
}

namespace {

void FillFromDocument(const TXmlDoc& document, const QString& software, TKAUpdateSWTable& table,
                      std::int32_t& count, QString* expires) {
    // count and expires are reset before the document is checked, so a document without the
    // expected root yields zero entries rather than the previous ones.
    count = 0;
    if (expires) {
        expires->clear();
    }
    const TXmlNode* root = document.ChildNodes()->FindNode(QStringLiteral("KalvarionUpdater"), {ntElement});
    if (!root) {
        return;
    }
    // Only a well-formed Expires value is passed on; a malformed one leaves *expires empty, which
    // the expiry check treats as undated.
    if (expires && ParseCatalogueTime(ReadAttr(root, QStringLiteral("Expires")))) {
        *expires = ReadAttr(root, QStringLiteral("Expires"));
    }
    const QString product = AsciiUpper(software);
    for (int p = 0; p < root->ChildNodes->Count(); ++p) {
        const TXmlNode* productNode = root->ChildNodes->Get(p);
        // Product element names are compared in ASCII upper case, so "quendrel" matches
        // "Quendrel".
        if (AsciiUpper(productNode->Name) != product) {
            continue;
        }
        for (int v = 0; v < productNode->ChildNodes->Count(); ++v) {
            const TXmlNode* version = productNode->ChildNodes->Get(v);
            // Missing or malformed version numbers become 0 rather than skipping the version.
            const std::int32_t major = SafeStrToInt(ReadAttr(version, QStringLiteral("Major")), 0);
            const std::int32_t minor = SafeStrToInt(ReadAttr(version, QStringLiteral("Minor")), 0);
            const std::int32_t release = SafeStrToInt(ReadAttr(version, QStringLiteral("Release")), 0);
            const std::int32_t build = SafeStrToInt(ReadAttr(version, QStringLiteral("Build")), 0);
            for (int e = 0; e < version->ChildNodes->Count(); ++e) {
                const TXmlNode* edition = version->ChildNodes->Get(e);
                const QString kind = AsciiUpper(edition->Name);
                // Children that are neither DEMO nor FULL do not use up a table slot.
                if (kind != QLatin1String("DEMO") && kind != QLatin1String("FULL")) {
                    continue;
                }
                // The table holds 501 editions; any further ones are ignored.
                if (count >= kCatalogueCapacity) {
                    return;
                }
                // Slots are overwritten in place; slots at or past the final count keep whatever
                // an earlier fill left in them.
                TKAUpdateSW& entry = table[static_cast<std::size_t>(count)];
                entry.VMajor = major;
                entry.VMinor = minor;
                entry.VRelease = release;
                entry.VBuild = build;
                entry.Demo = kind == QLatin1String("DEMO");
                // Any CPU value other than X64, including a missing one, marks an x32 build.
                entry.isX64 = AsciiUpper(ReadAttr(edition, QStringLiteral("CPU"))) == QLatin1String("X64");
                entry.Link = ReadAttr(edition, QStringLiteral("Link"));
                entry.Size = ParseBuildSize(ReadAttr(edition, QStringLiteral("Size")));
                entry.Sha256 = ParseSha256(ReadAttr(edition, QStringLiteral("Sha256")));
                ++count;
            }
        }
    }
}

} // namespace

void FillCatalogueFromXML(const QString& fileName, const QString& software, TKAUpdateSWTable& table,
                          std::int32_t& count, QString* expires) {
    // A missing file returns before anything is reset, so the previous table and count stay in
    // effect.
    if (!QFileInfo::exists(fileName)) {
        return;
    }
    auto document = std::make_unique<TXmlDoc>();
    document->LoadFromFile(fileName, 4096);
    FillFromDocument(*document, software, table, count, expires);
}

void FillCatalogueFromBytes(const QByteArray& bytes, const QString& software, TKAUpdateSWTable& table,
                            std::int32_t& count, QString* expires) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    auto document = std::make_unique<TXmlDoc>();
    document->LoadFromStream(&buffer, 4096);
    FillFromDocument(*document, software, table, count, expires);
}

std::vector<int> ListedEntries(const TKAUpdateSWTable& table, std::int32_t count, bool is64, bool demo,
                               bool requireIntegrity) {
    std::vector<int> listed;
    for (std::int32_t i = 0; i < count && i < kCatalogueCapacity; ++i) {
        const TKAUpdateSW& entry = table[static_cast<std::size_t>(i)];
        // Size 0 counts as present; only the -1 of an absent or malformed Size fails. An entry
        // with Size 1200 and an empty Sha256 is listed only when requireIntegrity is false.
        const bool checkable = entry.Size >= 0 && !entry.Sha256.isEmpty();
        if (entry.isX64 == is64 && entry.Demo == demo && (checkable || !requireIntegrity)) {
            listed.push_back(i);
        }
    }
    return listed;
}

} // namespace qd::app
