// The reader's character scans against plain loops, at every length and hit position around the widths
// that the vector scans work in (8 and 16 characters), with and without the wanted characters.
#include "xml/XmlScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace qd::xml;

namespace {

const char16_t* PlainFind(const char16_t* p, const char16_t* end, char16_t a, char16_t b) {
    return std::find_if(p, end, [&](char16_t c) { return c == a || c == b; });
}

} // namespace

TEST(XmlScan, FindsTheFirstStopAtEveryPositionAndLength) {
    // Characters that hold a stop's code in their high byte catch a compare of bytes instead of
    // characters.
    const std::u16string filler = u"a\u3c00b\u2200'x>\u3d00";
    for (int length = 0; length <= 40; ++length) {
        for (int first = -1; first < length; ++first) {
            for (int second = -1; second < length; ++second) {
                std::u16string text;
                for (int i = 0; i < length; ++i)
                    text += filler[static_cast<size_t>(i) % filler.size()];
                if (first >= 0)
                    text[static_cast<size_t>(first)] = u'<';
                if (second >= 0)
                    text[static_cast<size_t>(second)] = u'"';
                const char16_t* p = text.data();
                const char16_t* end = p + text.size();
                ASSERT_EQ(FindChar(p, end, u'<'), PlainFind(p, end, u'<', u'<')) << length << " " << first;
                ASSERT_EQ(FindEither(p, end, u'<', u'"'), PlainFind(p, end, u'<', u'"'))
                    << length << " " << first << " " << second;
                // From an offset, so that the loads are not aligned with the text's start.
                if (length > 3) {
                    ASSERT_EQ(FindEither(p + 3, end, u'"', u'<'), PlainFind(p + 3, end, u'"', u'<'))
                        << length;
                }
            }
        }
    }
}

TEST(XmlScan, WhitespaceIsSpaceLineFeedCarriageReturnAndTabOnly) {
    for (char16_t c = 0; c < 0x200; ++c) {
        const bool blank = c == u' ' || c == u'\n' || c == u'\r' || c == u'\t';
        EXPECT_EQ(IsBlank(QChar(c)), blank) << int(c);
        const QString text = QStringLiteral(" \t\r\n") + QChar(c) + QStringLiteral(" ");
        EXPECT_EQ(IsAllWhitespace(text), blank) << int(c);
    }
    EXPECT_TRUE(IsAllWhitespace(QString()));
}
