// The tool's text conversions: what reaches the library as a path must be
// exactly what the user typed, or refused.
#include <gtest/gtest.h>

#include <string>

#include "Text.h"

namespace rvo::fwunpack {
namespace {

TEST(FwunpackText, StrictUtf8AcceptsEveryValidFormAndNothingElse) {
    const struct {
        std::string utf8;
        std::optional<std::u16string> utf16;
    } cases[] = {
        {"", u""},
        {"a/b c.pkg", u"a/b c.pkg"},
        {"\xc3\xa4", u"\u00e4"},
        {"\xe2\x82\xac", u"\u20ac"},
        {"\xef\xbf\xbf", u"\uffff"},
        {"\xf0\x9f\x98\x80", u"\U0001F600"},  // a surrogate pair in UTF-16
        {"\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
        {"\xc0\xaf", std::nullopt},           // overlong '/'
        {"\xe0\x80\xaf", std::nullopt},       // overlong '/'
        {"\xf0\x80\x80\xaf", std::nullopt},   // overlong '/'
        {"\xed\xa0\x80", std::nullopt},       // a surrogate code point
        {"\xf4\x90\x80\x80", std::nullopt},   // above U+10FFFF
        {"\xf8\x88\x80\x80\x80", std::nullopt},
        {"\xe2\x82", std::nullopt},           // cut off
        {"a\x80" "b", std::nullopt},          // stray continuation byte
        {"\xc3" "a", std::nullopt},           // lead byte without continuation
        {"caf\xe9", std::nullopt},            // Latin-1
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << testing::PrintToString(c.utf8);
}

TEST(FwunpackText, JsonStringEscapesWhatJsonRequiresAndKeepsLoneSurrogates) {
    const std::u16string text = u"a\"b\\c\n\x01\u00e4\U0001F600";
    EXPECT_EQ(JsonString(text), "\"a\\\"b\\\\c\\n\\u0001\xc3\xa4\xf0\x9f\x98\x80\"");
    const char16_t lone[] = {u'x', 0xD800, u'y', 0};
    EXPECT_EQ(JsonString(lone), "\"x\\ud800y\"");
}

}  // namespace
}  // namespace rvo::fwunpack
