// Signature verification of the catalogue: Ed25519 against RFC 8032's test vectors, the strict base64
// of keys and .sig files, the signature and expiry verdicts and their texts, and the build's keys.
#include "app/CatalogueTrust.h"
#include "tools/catalogue-sign/CatalogueSigning.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace qd::app;

namespace {

// fromHex skips characters that are not hexadecimal digits.
QByteArray Hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text));
}

// RFC 8032, section 7.1: Ed25519 test vectors (TEST 1, 2, 3 and TEST SHA(abc)).
struct Rfc8032Vector {
    const char* name;
    // All three fields are hexadecimal text, turned into bytes by Hex; the message may be empty.
    const char* publicKey;
    const char* message;
    const char* signature;
};

// Known vectors: each signature must verify under its own key and message exactly as given.
const Rfc8032Vector kRfc8032[] = {
    {"TEST 1", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f"
     "0595bbe24655141438e7a100b"},
    {"TEST 2", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2ea"
     "eb4302aeeb00d291612bb0c00"},
    {"TEST 3", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e"
     "9716ed28dc027beceea1ec40a"},
    {"TEST SHA(abc)", "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179"
     "c138ac17ad9bef1177331a704"},
};

// Toggles the lowest bit of one byte, so 0x41 becomes 0x40. The array is taken by value, so the
// caller's bytes are unchanged.
QByteArray Flipped(QByteArray bytes, qsizetype at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

// Each vector verifies, and then every single change to the message, signature or key, and every
// wrong length, is refused.
TEST(Ed25519, Rfc8032VectorsVerify) {
    for (const Rfc8032Vector& v : kRfc8032) {
        SCOPED_TRACE(v.name);
        const QByteArray key = Hex(v.publicKey);
        const QByteArray message = Hex(v.message);
        const QByteArray signature = Hex(v.signature);
        ASSERT_EQ(key.size(), 32);
        ASSERT_EQ(signature.size(), 64);
        EXPECT_TRUE(VerifyEd25519(key, message, signature));
        // Any change refuses it: the message, either half of the signature, the key.
        EXPECT_FALSE(VerifyEd25519(key, message + 'x', signature));
        // The empty message has no byte to flip; the appended 'x' above covers it.
        if (!message.isEmpty()) {
            EXPECT_FALSE(VerifyEd25519(key, Flipped(message, 0), signature));
        }
        // The first and last bytes fall in the two 32-byte halves of the signature.
        EXPECT_FALSE(VerifyEd25519(key, message, Flipped(signature, 0)));
        EXPECT_FALSE(VerifyEd25519(key, message, Flipped(signature, 63)));
        EXPECT_FALSE(VerifyEd25519(Flipped(key, 5), message, signature));
        // Wrong lengths never verify.
        EXPECT_FALSE(VerifyEd25519(key.left(31), message, signature));
        EXPECT_FALSE(VerifyEd25519(key + '\0', message, signature));
        EXPECT_FALSE(VerifyEd25519(key, message, signature.left(63)));
        EXPECT_FALSE(VerifyEd25519(key, message, signature + '\0'));
    }
    // A vector's signature with another vector's key.
    EXPECT_FALSE(
        VerifyEd25519(Hex(kRfc8032[1].publicKey), Hex(kRfc8032[0].message), Hex(kRfc8032[0].signature)));
}

// Accepted text uses only the standard alphabet, in whole groups of four with = padding, no
// whitespace, and zero bits after the last byte. "AB==" would decode to one byte, but 'B' leaves a
// set bit beyond it.
TEST(Base64, OnlyTheStandardTextWithPaddingIsAccepted) {
    struct Case {
        QByteArray text;
        bool valid;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"", true, ""},
        {"AAAA", true, QByteArray(3, '\0')},
        {"AAA=", true, QByteArray(2, '\0')},
        {"AA==", true, QByteArray(1, '\0')},
        {"+/+/", true, Hex("fbffbf")},
        {"AAA", false, {}}, // padding left out
        {"AA=", false, {}},
        {"AB==", false, {}}, // bits after the last byte
        {"-_-_", false, {}}, // the URL alphabet
        {"AAAA\n", false, {}},
        {" AAAA", false, {}},
        {"AA AA", false, {}},
        {"AA==AAAA", false, {}},
        {"A===", false, {}},
    };
    for (const Case& c : cases) {
        // Rejected text yields no value at all, never partial bytes.
        const std::optional<QByteArray> decoded = DecodeBase64(c.text);
        EXPECT_EQ(decoded.has_value(), c.valid) << c.text.constData();
        // Bytes are compared only where a value was both expected and returned, so a wrong verdict
        // is reported once.
        if (decoded && c.valid) {
            EXPECT_EQ(*decoded, c.bytes) << c.text.constData();
        }
    }
}

// A signature file is the 88-character base64 of exactly 64 bytes, optionally followed by a single
// line feed. Other line ends, leading or trailing text, and other byte counts are refused.
TEST(SignatureFile, IsTheBase64OfSixtyFourBytesAndAtMostOneLineFeed) {
    const QByteArray signature = Hex(kRfc8032[0].signature);
    const QByteArray text = signature.toBase64();
    // 64 bytes make 21 full groups of three plus one byte, so 22 groups of four characters, 88 in
    // all.
    ASSERT_EQ(text.size(), 88);
    EXPECT_EQ(ParseSignatureFile(text), signature);
    EXPECT_EQ(ParseSignatureFile(text + '\n'), signature);
    for (const QByteArray& bad :
         {text + "\n\n", text + "\r\n", "\n" + text, text + ' ', text.left(87), signature.left(63).toBase64(),
          (signature + 'x').toBase64(), QByteArray()}) {
        EXPECT_FALSE(ParseSignatureFile(bad).has_value()) << bad.constData();
    }
}

// QD_TEST_KEYS_DIR is a build definition naming the folder of test key pairs; name picks one pair.
QString KeyFile(const char* name) {
    return QStringLiteral(QD_TEST_KEYS_DIR "/%1").arg(QLatin1String(name));
}

QString PublicKey(const char* name) {
    QFile file(KeyFile(name) + QStringLiteral(".pub"));
    // EXPECT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromLatin1(file.readAll()).trimmed();
}

// Signs with the pair's private key through the signing tool's code and returns the .sig file
// text. A failed signing is recorded, and an empty signature is formatted instead.
QByteArray SignatureFile(const char* key, const QByteArray& bytes) {
    QString error;
    const std::optional<QByteArray> signature =
        qd::signing::Sign(KeyFile(key) + QStringLiteral(".pem"), bytes, &error);
    EXPECT_TRUE(signature) << error.toStdString();
    return qd::signing::SignatureFileText(signature.value_or(QByteArray()));
}

TEST(CatalogueSignature, Verdicts) {
    const QByteArray catalogue = "<KalvarionUpdater Expires=\"2099-01-01T00:00:00Z\"/>\r\n";
    const QString first = PublicKey("first");
    const QString second = PublicKey("second");
    // The key derived from the private file must equal the .pub text, which ties the two files of
    // a pair together; nullptr declines the error text.
    ASSERT_EQ(qd::signing::PublicKeyOf(KeyFile("first") + QStringLiteral(".pem"), nullptr), first.toLatin1());
    const QByteArray byFirst = SignatureFile("first", catalogue);
    const QByteArray bySecond = SignatureFile("second", catalogue);
    struct Case {
        const char* what;
        QByteArray bytes;
        std::optional<QByteArray> signature;
        QStringList keys;
        TCatalogueVerdict verdict;
    };
    // Keys are tried in turn, and malformed ones are passed over. An absent signature is
    // NoSignature, but an empty or unparseable file is BadSignature, as is an empty key list.
    // Trimming the final line feed still verifies, so SignatureFileText ends with one.
    const Case cases[] = {
        {"signed by the one key", catalogue, byFirst, {first}, TCatalogueVerdict::Trusted},
        {"signed by the first of two", catalogue, byFirst, {first, second}, TCatalogueVerdict::Trusted},
        {"signed by the second of two", catalogue, bySecond, {first, second}, TCatalogueVerdict::Trusted},
        {"without the line feed", catalogue, byFirst.chopped(1), {first}, TCatalogueVerdict::Trusted},
        {"malformed keys are passed over",
         catalogue,
         bySecond,
         {"junk", first.left(40), second},
         TCatalogueVerdict::Trusted},
        {"signed by an unknown key", catalogue, bySecond, {first}, TCatalogueVerdict::BadSignature},
        {"no signature", catalogue, std::nullopt, {first}, TCatalogueVerdict::NoSignature},
        {"an empty signature file", catalogue, QByteArray(), {first}, TCatalogueVerdict::BadSignature},
        {"not a signature",
         catalogue,
         QByteArray("not base64 at all\n"),
         {first},
         TCatalogueVerdict::BadSignature},
        {"a changed catalogue", catalogue + ' ', byFirst, {first}, TCatalogueVerdict::BadSignature},
        {"one byte changed", Flipped(catalogue, 20), byFirst, {first}, TCatalogueVerdict::BadSignature},
        {"a changed signature", catalogue, Flipped(byFirst, 10), {first}, TCatalogueVerdict::BadSignature},
        {"no keys at all", catalogue, byFirst, {}, TCatalogueVerdict::BadSignature},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VerifyCatalogueSignature(c.bytes, c.signature, c.keys), c.verdict) << c.what;
    }
}

// Trusted only when the expiry is strictly after now: equal to now is already Expired, and empty
// or invalid text is Undated rather than Expired.
TEST(CatalogueSignature, ExpiryVerdicts) {
    const std::int64_t now = 1801353600; // 2027-01-31T00:00:00Z
    struct Case {
        const char* expires;
        TCatalogueVerdict verdict;
    };
    const Case cases[] = {
        {"2027-01-31T00:00:01Z", TCatalogueVerdict::Trusted},
        {"2099-01-01T00:00:00Z", TCatalogueVerdict::Trusted},
        {"2027-01-31T00:00:00Z", TCatalogueVerdict::Expired},
        {"2027-01-30T23:59:59Z", TCatalogueVerdict::Expired},
        {"1970-01-01T00:00:00Z", TCatalogueVerdict::Expired},
        {"", TCatalogueVerdict::Undated},
        {"2099-01-01", TCatalogueVerdict::Undated},
        {"2099-02-30T00:00:00Z", TCatalogueVerdict::Undated},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckCatalogueExpiry(QString::fromLatin1(c.expires), now), c.verdict) << c.expires;
    }
}

// Every refusal starts with the same line. Expired adds the expiry text it is given, and Trusted
// has no text at all.
TEST(CatalogueSignature, RefusalTexts) {
    const QString first = QStringLiteral("The build catalogue could not be verified.\n");
    EXPECT_EQ(CatalogueRefusalText(TCatalogueVerdict::Trusted), QString());
    EXPECT_EQ(CatalogueRefusalText(TCatalogueVerdict::NoSignature), first + "No signature was found for it.");
    EXPECT_EQ(CatalogueRefusalText(TCatalogueVerdict::BadSignature),
              first + "Its signature does not match any trusted key.");
    EXPECT_EQ(CatalogueRefusalText(TCatalogueVerdict::Expired, QStringLiteral("2020-01-01T00:00:00Z")),
              first + "It is past its expiry time, 2020-01-01T00:00:00Z.");
    EXPECT_EQ(CatalogueRefusalText(TCatalogueVerdict::Undated), first + "It has no expiry time.");
}

TEST(CatalogueKeys, TheBuildTrustsExactlyTheConfiguredKeys) {
    // This executable links the build's own definition (app/CatalogueKeys.cpp).
    EXPECT_EQ(TrustedCatalogueKeys(),
              QStringLiteral(QD_CONFIGURED_CATALOGUE_KEYS).split(' ', Qt::SkipEmptyParts));
    // Each key must decode under the strict base64 rules to 32 bytes, the key length VerifyEd25519
    // accepts.
    for (const QString& key : TrustedCatalogueKeys()) {
        const std::optional<QByteArray> raw = DecodeBase64(key.toLatin1());
        EXPECT_TRUE(raw && raw->size() == 32) << key.toStdString();
    }
}

} // namespace
