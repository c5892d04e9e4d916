// catalogue-sign end to end: key pairs, signatures, the verify verdicts and the hash attributes, and
// signatures that the openssl command makes and checks the same way.
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolRun Tool(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QProcess process;
    process.start(program, args);
    process.write(input);
    process.closeWriteChannel();
    ToolRun run;
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

ToolRun Sign(const QStringList& args) {
    return Tool(QStringLiteral(QD_CATALOGUE_SIGN_PATH), args);
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class CatalogueSign : public ::testing::Test {
protected:
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void Keygen(const char* name) {
        const ToolRun run = Sign({"keygen", Path(name) + ".pem", Path(name) + ".pub"});
        ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    }
    QTemporaryDir dir;
};

TEST_F(CatalogueSign, KeygenWritesAPrivatePemAndAOneLinePublicKey) {
    const ToolRun run = Sign({"keygen", Path("k.pem"), Path("k.pub")});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(Path("k.pem")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const QByteArray pem = ReadAll(Path("k.pem"));
    EXPECT_TRUE(pem.startsWith("-----BEGIN PRIVATE KEY-----\n")) << pem.constData();
    const QByteArray body = pem.split('\n').value(1);
    ASSERT_FALSE(body.isEmpty());
    EXPECT_FALSE(run.out.contains(body)) << "the private key was printed";
    EXPECT_FALSE(run.err.contains(body)) << "the private key was printed";
    const QByteArray pub = ReadAll(Path("k.pub"));
    ASSERT_EQ(pub.size(), 45);
    EXPECT_TRUE(pub.endsWith('\n'));
    EXPECT_EQ(QByteArray::fromBase64(pub.trimmed()).size(), 32);

    // An existing private key is never replaced.
    const ToolRun again = Sign({"keygen", Path("k.pem"), Path("other.pub")});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(ReadAll(Path("k.pem")), pem);
    EXPECT_FALSE(QFile::exists(Path("other.pub")));
}

TEST_F(CatalogueSign, SignAndVerifyGiveOneLineVerdicts) {
    Keygen("k");
    Keygen("other");
    struct Case {
        const char* what;
        QByteArray catalogue;
        const char* key;   // verify with this public key
        bool sign;         // sign (with k) before verifying
        QByteArray change; // appended to the catalogue after signing
        int exitCode;
        const char* line;
    };
    const QByteArray dated =
        "<KalvarionUpdater Expires=\"2099-12-31T00:00:00Z\"><Quendrel/></KalvarionUpdater>\n";
    const Case cases[] = {
        {"good", dated, "k", true, "", 0,
         "the signature verifies; the catalogue expires 2099-12-31T00:00:00Z"},
        {"no signature", dated, "k", false, "", 1, "no signature file"},
        {"changed after signing", dated, "k", true, " ", 1, "the signature does not match the key"},
        {"another key", dated, "other", true, "", 1, "the signature does not match the key"},
        {"expired", "<KalvarionUpdater Expires=\"2020-01-01T00:00:00Z\"/>", "k", true, "", 1,
         "signed, but past its expiry time 2020-01-01T00:00:00Z"},
        {"undated", "<KalvarionUpdater/>", "k", true, "", 1, "signed, but without an Expires time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString catalogue = Path("Quendrel-9-Minor-0.xml");
        QFile::remove(catalogue + ".sig");
        WriteFile(catalogue, c.catalogue);
        if (c.sign) {
            const ToolRun signing = Sign({"sign", Path("k.pem"), catalogue});
            ASSERT_EQ(signing.exitCode, 0) << signing.err.constData();
            const QByteArray sig = ReadAll(catalogue + ".sig");
            EXPECT_EQ(sig.size(), 89);
            EXPECT_EQ(QByteArray::fromBase64(sig.trimmed()).size(), 64);
        }
        WriteFile(catalogue, c.catalogue + c.change);
        const ToolRun verify = Sign({"verify", Path(c.key) + ".pub", catalogue});
        EXPECT_EQ(verify.exitCode, c.exitCode);
        const QByteArray said = verify.out + verify.err;
        EXPECT_EQ(said.count('\n'), 1) << said.constData();
        EXPECT_TRUE(said.contains(c.line)) << said.constData();
    }
}

TEST_F(CatalogueSign, HashPrintsTheSizeAndSha256Attributes) {
    const QByteArray bytes = QByteArray("installer").repeated(300000);
    WriteFile(Path("setup.exe"), bytes);
    const ToolRun run = Sign({"hash", Path("setup.exe")});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(run.out, "Size=\"2700000\" Sha256=\"" +
                           QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + "\"\n");
    EXPECT_EQ(Sign({"hash", Path("missing.exe")}).exitCode, 1);
}

TEST_F(CatalogueSign, UsageErrors) {
    for (const QStringList& args : {QStringList{}, QStringList{"sign", "only-one"}, QStringList{"hash"},
                                    QStringList{"keygen", "a", "b", "c"}, QStringList{"frobnicate", "x"}}) {
        EXPECT_EQ(Sign(args).exitCode, 2) << args.join(' ').toStdString();
    }
    EXPECT_EQ(Sign({"sign", Path("missing.pem"), Path("missing.xml")}).exitCode, 1);
}

TEST_F(CatalogueSign, SignaturesAgreeWithTheOpensslCommand) {
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    ASSERT_FALSE(openssl.isEmpty()) << "the openssl command is missing (scripts/install-deps installs it)";
    Keygen("k");
    const QString catalogue = Path("c.xml");
    WriteFile(catalogue, "<KalvarionUpdater Expires=\"2099-12-31T00:00:00Z\"/>\n");
    ASSERT_EQ(Tool(openssl, {"pkey", "-in", Path("k.pem"), "-pubout", "-out", Path("k.pub.pem")}).exitCode,
              0);

    // Ours, checked by openssl.
    ASSERT_EQ(Sign({"sign", Path("k.pem"), catalogue}).exitCode, 0);
    WriteFile(Path("c.sig.bin"), QByteArray::fromBase64(ReadAll(catalogue + ".sig").trimmed()));
    const ToolRun checked = Tool(openssl, {"pkeyutl", "-verify", "-pubin", "-inkey", Path("k.pub.pem"),
                                           "-rawin", "-in", catalogue, "-sigfile", Path("c.sig.bin")});
    EXPECT_EQ(checked.exitCode, 0) << checked.out.constData() << checked.err.constData();

    // openssl's, checked by us (with a key openssl made).
    ASSERT_EQ(Tool(openssl, {"genpkey", "-algorithm", "ed25519", "-out", Path("o.pem")}).exitCode, 0);
    const ToolRun der = Tool(openssl, {"pkey", "-in", Path("o.pem"), "-pubout", "-outform", "DER"});
    ASSERT_EQ(der.exitCode, 0);
    WriteFile(Path("o.pub"), der.out.right(32).toBase64() + "\n");
    ASSERT_EQ(Tool(openssl, {"pkeyutl", "-sign", "-inkey", Path("o.pem"), "-rawin", "-in", catalogue, "-out",
                             Path("o.sig.bin")})
                  .exitCode,
              0);
    WriteFile(catalogue + ".sig", ReadAll(Path("o.sig.bin")).toBase64() + "\n");
    const ToolRun ours = Sign({"verify", Path("o.pub"), catalogue});
    EXPECT_EQ(ours.exitCode, 0) << ours.err.constData();
    EXPECT_EQ(Sign({"verify", Path("k.pub"), catalogue}).exitCode, 1);
}

} // namespace
