// The size and SHA-256 check of a download, without a network: the hash against known answers, the
// hash on its own thread, and the check's rules block by block.
#include "download/IntegrityCheck.h"
#include "download/Sha256Worker.h"
#include "tests/support/TestFiles.h"

#include <QByteArray>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

using namespace qd::download;
using qd::test::RandomBytes;

namespace {

QByteArray Digest(const QByteArray& bytes) {
    const TSha256::Digest digest = TSha256::Of(bytes);
    return QByteArray(reinterpret_cast<const char*>(digest.data()), TSha256::kDigestSize);
}

// ---- SHA-256 ----

TEST(Sha256, KnownAnswers) {
    struct Case {
        QByteArray message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {QByteArray(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DigestHex(TSha256::Of(c.message)), QString::fromLatin1(c.digest))
            << c.message.left(20).constData();
        // The same in uneven pieces.
        TSha256 pieces;
        for (qsizetype at = 0, step = 1; at < c.message.size(); at += step, step = step * 3 + 1)
            pieces.Update(c.message.constData() + at,
                          static_cast<std::size_t>(std::min(step, c.message.size() - at)));
        EXPECT_EQ(DigestHex(pieces.Final()), QString::fromLatin1(c.digest));
    }
}

// ---- SHA-256 on its own thread ----

TEST(Sha256Worker, GivesTheDigestOfTheWholeStreamWhateverTheChunking) {
    struct Case {
        std::size_t chunk, depth;
        qsizetype length;
        qsizetype block; // the size the bytes come in
    };
    const Case cases[] = {
        {64, 2, 0, 1},           // nothing at all
        {64, 2, 63, 7},          // shorter than a chunk: hashed on the caller's thread
        {64, 2, 64, 64},         // exactly one chunk
        {64, 1, 6400, 1},        // a hundred chunks, one byte at a time, one waiting at most
        {64, 4, 10007, 100},     // blocks across chunk ends
        {1000, 3, 100000, 4096}, // blocks larger than a chunk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "chunk " << c.chunk << " length " << c.length);
        const QByteArray body = RandomBytes(static_cast<int>(c.length), 7);
        TSha256Worker worker(c.chunk, c.depth);
        for (qsizetype at = 0; at < body.size(); at += c.block)
            worker.Update(body.constData() + at,
                          static_cast<std::size_t>(std::min(c.block, body.size() - at)));
        EXPECT_EQ(DigestHex(worker.Final()), DigestHex(TSha256::Of(body)));
        // Final starts a new stream, and Reset forgets what came since.
        worker.Update(body.constData(), static_cast<std::size_t>(body.size()));
        worker.Reset();
        worker.Update("abc", 3);
        EXPECT_EQ(DigestHex(worker.Final()), DigestHex(TSha256::Of("abc")));
    }
}

TEST(Sha256Worker, StopsWithChunksStillWaiting) {
    const QByteArray body = RandomBytes(1 << 20, 8);
    for (int round = 0; round < 20; ++round) {
        TSha256Worker worker(1024, 8);
        worker.Update(body.constData(), static_cast<std::size_t>(body.size()));
    } // each destructor joins its thread with work still queued
}

// ---- the check, block by block ----

struct Block {
    std::int64_t offset;
    std::int64_t announced;
    qsizetype from, length; // the part of the body it carries
};

struct CheckCase {
    const char* what;
    std::int64_t size;  // expected Size, -1 for none
    bool hash;          // expect the body's SHA-256 (else none)
    std::int64_t limit; // expected Limit, -1 for none
    std::vector<Block> blocks;
    std::int64_t end;   // bytes at the end, -1: no end (the transfer failed before)
    int refusedAt;      // index of the first refused block, blocks.size() for the end, -1 for none
    const char* reason; // part of the reason
};

TEST(IntegrityCheck, RulesBlockByBlock) {
    const QByteArray body = QByteArray("0123456789abcdefghij").repeated(5); // 100 bytes
    const std::int64_t n = body.size();
    const std::vector<CheckCase> cases = {
        {"whole body in blocks", n, true, -1, {{0, n, 0, 40}, {40, n, 40, 60}}, n, -1, ""},
        {"no size announced", n, true, -1, {{0, -1, 0, 50}, {50, -1, 50, 50}}, n, -1, ""},
        {"size only", n, false, -1, {{0, n, 0, 100}}, n, -1, ""},
        {"hash only", -1, true, -1, {{0, -1, 0, 100}}, n, -1, ""},
        {"resumed: the hash goes on", n, true, -1, {{0, n, 0, 30}, {30, n, 30, 70}}, n, -1, ""},
        {"restarted: the hash starts again", n, true, -1, {{0, n, 0, 30}, {0, n, 0, 100}}, n, -1, ""},
        {"another size announced",
         n,
         true,
         -1,
         {{0, n + 1, 0, 40}},
         -1,
         0,
         "announced 101 bytes instead of 100"},
        {"a body that grows past the size",
         n,
         true,
         -1,
         {{0, -1, 0, 60}, {60, -1, 0, 60}},
         -1,
         1,
         "longer than 100 bytes"},
        {"a shorter body", n, true, -1, {{0, -1, 0, 60}}, 60, 1, "60 bytes instead of 100"},
        {"another body", n, true, -1, {{0, n, 0, 99}, {99, n, 0, 1}}, n, 2, "SHA-256 of the body"},
        {"a block for the wrong place", n, true, -1, {{0, n, 0, 30}, {50, n, 50, 50}}, -1, 1, "wrong place"},
        {"past the limit", -1, false, 64, {{0, -1, 0, 64}, {64, -1, 64, 1}}, -1, 1, "longer than 64 bytes"},
        {"within the limit", -1, false, 64, {{0, -1, 0, 64}}, 64, -1, ""},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        TExpectedBody expected;
        expected.Size = c.size;
        expected.Limit = c.limit;
        if (c.hash)
            expected.Sha256 = Digest(body);
        TIntegrityCheck check(expected);
        int refused = -1;
        for (std::size_t i = 0; i < c.blocks.size() && refused < 0; ++i) {
            const Block& b = c.blocks[i];
            if (!check.CheckBlock(b.offset, b.announced, body.constData() + b.from,
                                  static_cast<std::size_t>(b.length)))
                refused = static_cast<int>(i);
        }
        if (refused < 0 && c.end >= 0 && !check.CheckEnd(c.end))
            refused = static_cast<int>(c.blocks.size());
        EXPECT_EQ(refused, c.refusedAt) << check.Reason();
        EXPECT_EQ(check.Refused(), c.refusedAt >= 0);
        EXPECT_NE(check.Reason().find(c.reason), std::string::npos) << check.Reason();
        // Once refused, always refused.
        if (check.Refused()) {
            EXPECT_FALSE(check.CheckBlock(0, -1, body.constData(), 1));
            EXPECT_FALSE(check.CheckEnd(n));
        }
    }
}

} // namespace
