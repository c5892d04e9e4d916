// Replays the fuzz target on the kept crash inputs (every option byte) and on the golden inputs.
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void Replay(const QString& directory, const QStringList& patterns, int selectorStep) {
    const QFileInfoList files = QDir(directory).entryInfoList(patterns, QDir::Files, QDir::Name);
    for (const QFileInfo& info : files) {
        QFile file(info.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << info.filePath().toStdString();
        const QByteArray content = file.readAll();
        for (int selector = 0; selector < 256; selector += selectorStep) {
            const QByteArray input = char(selector) + content;
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.constData()),
                                   static_cast<std::size_t>(input.size()));
        }
    }
}

} // namespace

TEST(XmlFuzzReplay, KeptCrashInputs) {
    Replay(QD_XML_FUZZ_REGRESSIONS, {"*"}, 1);
}

TEST(XmlFuzzReplay, GoldenInputsWithManyOptionSets) {
    Replay(QD_XML_GOLDEN, {"*.xml"}, 13);
}
