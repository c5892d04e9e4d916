#include "xml/XmlScan.h"

#include <string_view>

namespace qd::xml {

// The five entity references, decoded in one pass from left to right. This gives what five replace-all
// passes (&lt; &gt; &quot; &apos;, then &amp;) give: the references cannot overlap, a decoded character
// is never part of a reference, and "&amp;" decoded last is never read again ("&amp;lt;" gives "&lt;").
qsizetype UnescapeInto(QStringView text, char16_t* out) {
    const char16_t* p = text.utf16();
    const char16_t* end = p + text.size();
    char16_t* const start = out;
    const auto follows = [&](const char16_t* at, std::u16string_view tail) {
        return static_cast<size_t>(end - at) >= tail.size() && std::equal(tail.begin(), tail.end(), at);
    };
    const char16_t* amp = FindChar(p, end, u'&');
    while (amp != end) {
        out = std::copy(p, amp, out);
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
            p += 4;
        }
        *out++ = decoded;
        amp = FindChar(p, end, u'&');
    }
    out = std::copy(p, end, out);
    return out - start;
}

QString UnescapeView(QStringView text) {
    if (FindChar(text.utf16(), text.utf16() + text.size(), u'&') == text.utf16() + text.size())
        return text.toString();
    QString result(text.size(), Qt::Uninitialized);
    result.truncate(UnescapeInto(text, reinterpret_cast<char16_t*>(result.data())));
    return result;
}

} // namespace qd::xml
