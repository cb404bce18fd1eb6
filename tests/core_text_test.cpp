// The narrow-path conversion of the A exports (UTF-8 into 256 wide
// characters), the UTF-8 conversion of the tool and the tests, and the file
// sharing rules that writers and readers of this library keep between each
// other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/wide_path.h"
#include "platform/platform.h"
#include "support/test_files.h"

namespace {

using kiv::core::kWidePathChars;
using kiv::core::WidePath;

// Byte strings that are not UTF-8, refused by every strict conversion.
struct NotUtf8 {
    const char* what;
    std::string text;
};
const NotUtf8 kNotUtf8[] = {
    {"lone continuation byte", "a\x80z"},
    {"truncated sequence", "a\xE2\x82"},
    {"overlong encoding of '/'", "\xC0\xAF"},
    {"surrogate", "\xED\xA0\x80"},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
    {"invalid lead byte", "\xFF"},
};

#if defined(_WIN32)
// On Windows the narrow form is the system code page: every byte string
// converts, only a path that does not fit is refused.
TEST(WidenPath, ConvertsTheSystemCodePage) {
    const std::string utf8 = "/tmp/\xC3\xA9t\xC3\xA9-\xE2\x82\xAC.raw";  // é, €
    const std::string narrow = kiv::test::Narrow(utf8);
    if (narrow.empty()) GTEST_SKIP() << "the system code page lacks \"\xC3\xA9\" or \"\xE2\x82\xAC\"";
    const WidePath wide(narrow.c_str());
    ASSERT_TRUE(wide.ok());
    EXPECT_EQ(std::wstring(wide.get()), L"/tmp/\u00E9t\u00E9-\u20AC.raw");
}

TEST(WidenPath, RefusesNullAndTooLong) {
    EXPECT_FALSE(WidePath(nullptr).ok());
    EXPECT_FALSE(WidePath(std::string(256, 'a').c_str()).ok());
    EXPECT_FALSE(WidePath(std::string(300, 'a').c_str()).ok());
    wchar_t out[kWidePathChars];
    EXPECT_EQ(kiv::os::WidenPath(std::string(255, 'a').c_str(), out, kWidePathChars), 256u);
    EXPECT_EQ(out[255], L'\0');
}

TEST(NarrowPath, RefusesWhatCannotBeEncoded) {
    char out[64];
    const wchar_t surrogate[] = {L'a', static_cast<wchar_t>(0xD800), 0};
    EXPECT_EQ(kiv::os::NarrowPath(surrogate, out, sizeof out), static_cast<size_t>(-1));
    EXPECT_EQ(kiv::os::NarrowPath(L"\U0001F4F7", out, sizeof out), static_cast<size_t>(-1)) << "no code page has it";
    EXPECT_EQ(kiv::os::NarrowPath(L"abc", out, sizeof out), 3u);
    EXPECT_EQ(kiv::os::NarrowPath(L"abcdef", out, 4), static_cast<size_t>(-1));
}
#else
TEST(WidenPath, ConvertsUtf8) {
    const char* narrow = "/tmp/\xC3\xA9t\xC3\xA9-\xE2\x82\xAC-\xF0\x9F\x93\xB7.raw";  // é, €, camera emoji
    const WidePath wide(narrow);
    ASSERT_TRUE(wide.ok());
    EXPECT_EQ(std::wstring(wide.get()), L"/tmp/\u00E9t\u00E9-\u20AC-\U0001F4F7.raw");
}

TEST(WidenPath, RefusesNullInvalidAndTooLong) {
    for (const NotUtf8& c : kNotUtf8) EXPECT_FALSE(WidePath(c.text.c_str()).ok()) << c.what;
    EXPECT_FALSE(WidePath(std::string(256, 'a').c_str()).ok());
    EXPECT_FALSE(WidePath(std::string(300, 'a').c_str()).ok());
    EXPECT_FALSE(WidePath(nullptr).ok());

    wchar_t out[kWidePathChars];
    EXPECT_EQ(kiv::os::WidenPath(std::string(255, 'a').c_str(), out, kWidePathChars), 256u);
    EXPECT_EQ(out[255], L'\0');
    // The buffer counts characters, not bytes: 200 two-byte characters fit.
    std::string twoByte;
    for (int i = 0; i < 200; ++i) twoByte += "\xC3\xA9";
    EXPECT_TRUE(WidePath(twoByte.c_str()).ok());
}

TEST(NarrowPath, RefusesWhatCannotBeEncoded) {
    char out[64];
    const wchar_t surrogate[] = {L'a', static_cast<wchar_t>(0xD800), 0};
    EXPECT_EQ(kiv::os::NarrowPath(surrogate, out, sizeof out), static_cast<size_t>(-1));
    const wchar_t tooLarge[] = {static_cast<wchar_t>(0x110000), 0};
    EXPECT_EQ(kiv::os::NarrowPath(tooLarge, out, sizeof out), static_cast<size_t>(-1));
    EXPECT_EQ(kiv::os::NarrowPath(L"\u00E9", out, sizeof out), 2u);
    EXPECT_EQ(kiv::os::NarrowPath(L"abcdef", out, 4), static_cast<size_t>(-1));
}
#endif

// The UTF-8 conversion that the tool and the tests share with the library:
// strict on every platform, whatever the system's narrow encoding is.
TEST(Utf8ToWide, ConvertsValidTextAndRefusesTheRest) {
    std::wstring wide;
    ASSERT_TRUE(kiv::os::Utf8ToWide("/tmp/\xC3\xA9t\xC3\xA9-\xE2\x82\xAC-\xF0\x9F\x93\xB7.raw", &wide));
    EXPECT_EQ(wide, L"/tmp/\u00E9t\u00E9-\u20AC-\U0001F4F7.raw");
    ASSERT_TRUE(kiv::os::Utf8ToWide(std::string(), &wide));
    EXPECT_TRUE(wide.empty());
    // Longer than any narrow path buffer: the conversion has no length limit.
    ASSERT_TRUE(kiv::os::Utf8ToWide(std::string(5000, 'a'), &wide));
    EXPECT_EQ(wide.size(), 5000u);

    std::vector<NotUtf8> refused(std::begin(kNotUtf8), std::end(kNotUtf8));
    refused.push_back({"NUL inside", std::string("a\0b", 3)});
    for (const NotUtf8& c : refused) {
        wide = L"left over";
        EXPECT_FALSE(kiv::os::Utf8ToWide(c.text, &wide)) << c.what;
        EXPECT_TRUE(wide.empty()) << c.what;
    }
}

TEST(FileSharing, WriterExcludesReadersAndReadersShare) {
    kiv::test::TempDir dir;
    const std::wstring path = kiv::test::Wide(dir.File("shared.raw"));

    kiv::os::File* writer = kiv::os::CreateForWrite(path.c_str(), false);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(kiv::os::OpenForRead(path.c_str()), nullptr) << "a reader opened a file held by a writer";
    EXPECT_EQ(kiv::os::CreateForWrite(path.c_str(), false), nullptr) << "a second writer opened the file";
    ASSERT_EQ(kiv::os::Write(writer, "abcd", 4), 4u);
    ASSERT_TRUE(kiv::os::Close(writer));

    kiv::os::File* a = kiv::os::OpenForRead(path.c_str());
    kiv::os::File* b = kiv::os::OpenForRead(path.c_str(), true);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr) << "readers must share the file";
    // A writer cannot take (or truncate) a file that readers hold.
    EXPECT_EQ(kiv::os::CreateForWrite(path.c_str(), false), nullptr);
    EXPECT_EQ(kiv::test::ReadFileBytes(dir.File("shared.raw")).size(), 4u);
    kiv::os::Close(a);
    kiv::os::Close(b);
}

TEST(FileSharing, PathThatCannotBeEncodedFailsLikeAMissingFile) {
    const wchar_t bad[] = {L'/', L't', L'm', L'p', L'/', static_cast<wchar_t>(0xDC00), 0};
    EXPECT_EQ(kiv::os::CreateForWrite(bad, false), nullptr);
    EXPECT_EQ(kiv::os::OpenForRead(bad), nullptr);
}

}  // namespace
