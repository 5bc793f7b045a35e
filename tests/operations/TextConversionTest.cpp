// The tool's text conversions: what reaches the library as a path must be
// exactly what the user typed, and what is shown must be the same name.
#include <gtest/gtest.h>

#include <string>

#include "operations/TextConversion.h"

namespace rvo::operations {
namespace {

// Arguments are bytes: valid UTF-8 is decoded, every other byte is carried
// as U+DC80..U+DCFF, and display gives the same bytes back.
TEST(FwunpackText, ArgumentsDecodeAsUtf8AndCarryOtherBytesEscaped) {
    const struct {
        std::string bytes;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"a/b c.pkg", u"a/b c.pkg"},
        {"\xc3\xa4", u"\u00e4"},
        {"\xef\xbf\xbf", u"\uffff"},
        {"\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
        {"\xc0\xaf", u"\xdcc0\xdcaf"},                      // overlong '/'
        {"\xed\xa0\x80", u"\xdced\xdca0\xdc80"},            // a surrogate code point
        {"\xf8\x88\x80\x80\x80", u"\xdcf8\xdc88\xdc80\xdc80\xdc80"},
        {"a\x80" "b", u"a\xdc80" u"b"},                     // stray continuation byte
        {"caf\xe9", u"caf\xdce9"},                          // Latin-1
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BytesToUtf16(c.bytes), c.utf16) << testing::PrintToString(c.bytes);
        EXPECT_EQ(ToUtf8(c.utf16), c.bytes) << testing::PrintToString(c.bytes);
    }
    const char16_t lone[] = {u'x', 0xDC41, 0xD800, 0};  // no byte of a name
    EXPECT_EQ(ToUtf8(lone), "x\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(FwunpackText, JsonStringEscapesWhatJsonRequiresAndKeepsLoneSurrogates) {
    const std::u16string text = u"a\"b\\c\n\x01\x1f \u00e4\U0001F600";
    EXPECT_EQ(JsonString(text), "\"a\\\"b\\\\c\\n\\u0001\\u001f \xc3\xa4\xf0\x9f\x98\x80\"");
    const char16_t lone[] = {u'x', 0xD800, u'y', 0xDCFF, 0};
    EXPECT_EQ(JsonString(lone), "\"x\\ud800y\\udcff\"");
    const char16_t edges[] = {0xDC00, 0xDFFF, 0xDBFF, 0};  // each alone
    EXPECT_EQ(JsonString(edges), "\"\\udc00\\udfff\\udbff\"");
    EXPECT_EQ(JsonString(u"\U0001F600"), "\"\xf0\x9f\x98\x80\"");  // a pair that opens the text
}

}  // namespace
}  // namespace rvo::operations
