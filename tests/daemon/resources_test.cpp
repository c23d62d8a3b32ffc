// Dalmere's resources, read from the built executable as a data file.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

// MAKELANGID packs LANG_CHINESE and SUBLANG_CHINESE_SIMPLIFIED into 0x0804, the value the version
// resource's translation entry is expected to hold below. Every resource lookup in this fixture
// asks for exactly this language.
const WORD kChinesePrc = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

class DalmereResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = testsupport::BuildDirectory() + "daemon\\Dalmere.exe";
        // LOAD_LIBRARY_AS_DATAFILE maps the file only so its resources can be looked up, so none
        // of its code runs. An ASSERT failure in SetUp skips the test body, for example when the
        // build output is missing.
        module_ = LoadLibraryExA(path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(nullptr, module_);
    }
    void TearDown() override
    {
        // TearDown still runs after a failed load in SetUp, so it must not free a null handle.
        if (module_ != nullptr)
            FreeLibrary(module_);
    }

    // The resource's bytes in Chinese (PRC); empty when there is none in that language.
    std::string Resource(const char* type, WORD id)
    {
        // Because the language is given explicitly, a resource that exists only in another
        // language returns an empty string. The tests' non-empty checks then fail.
        HRSRC found = FindResourceExA(module_, type, MAKEINTRESOURCEA(id), kChinesePrc);
        if (found == nullptr)
            return std::string();
        // The locked pointer is valid only while module_ stays loaded, so the bytes are copied
        // into the returned string.
        const char* data = static_cast<const char*>(LockResource(LoadResource(module_, found)));
        return std::string(data, SizeofResource(module_, found));
    }

    std::string path_;
    HMODULE module_ = nullptr;
};

// Reads the little-endian fields of a resource in order.
class Reader {
public:
    // Only a reference is kept, so the string must outlive the Reader. Each test keeps its data in
    // the same scope.
    explicit Reader(const std::string& data) : data_(data) {}
    template <typename T>
    T Next()
    {
        T value = T();
        // A read past the end yields a zero value but still advances offset_. A truncated resource
        // therefore shows up as failed expectations rather than as a read outside the string.
        if (offset_ + sizeof(T) <= data_.size())
            memcpy(&value, data_.data() + offset_, sizeof(T));
        offset_ += sizeof(T);
        return value;
    }
    std::u16string NextText()
    {
        std::u16string text;
        // The zero terminator is consumed and not stored. The offset check also ends the loop once
        // reads run past the data.
        for (char16_t c = Next<char16_t>(); c != 0 && offset_ <= data_.size(); c = Next<char16_t>())
            text += c;
        return text;
    }

private:
    const std::string& data_;
    size_t offset_ = 0;
};

TEST_F(DalmereResources, AboutBoxIsAClassicTemplateWithoutControls)
{
    const std::string data = Resource(RT_DIALOG, 100);
    ASSERT_FALSE(data.empty());
    Reader reader(data);
    // A classic DLGTEMPLATE starts with the style, then the extended style, then the control
    // count, then x, y, cx and cy in dialog units.
    EXPECT_EQ(DWORD(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT),
              reader.Next<DWORD>());
    EXPECT_EQ(0u, reader.Next<DWORD>());  // extended style
    EXPECT_EQ(0, reader.Next<WORD>());    // controls
    const short frame[] = {0, 0, 235, 55};
    for (short expected : frame)
        EXPECT_EQ(expected, reader.Next<short>());
    EXPECT_EQ(0, reader.Next<WORD>());  // no menu
    EXPECT_EQ(0, reader.Next<WORD>());  // the system's dialog class
    // The title is a zero-terminated UTF-16 string. DS_SETFONT is why a point size and a face name
    // follow it.
    EXPECT_EQ(u"关于 HMKeyDaemon", reader.NextText());
    EXPECT_EQ(9, reader.Next<WORD>());
    EXPECT_EQ(u"宋体", reader.NextText());
}

TEST_F(DalmereResources, MainDialogIsAnExtendedTemplateWithoutControls)
{
    const std::string data = Resource(RT_DIALOG, 102);
    ASSERT_FALSE(data.empty());
    Reader reader(data);
    // In DLGTEMPLATEEX, version 1 followed by 0xFFFF marks the extended form. The extended style
    // then comes before the style, which is the reverse of the classic order.
    EXPECT_EQ(1, reader.Next<WORD>());       // version
    EXPECT_EQ(0xFFFF, reader.Next<WORD>());  // extended form
    EXPECT_EQ(0u, reader.Next<DWORD>());     // help id
    EXPECT_EQ(DWORD(WS_EX_APPWINDOW), reader.Next<DWORD>());
    EXPECT_EQ(DWORD(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT),
              reader.Next<DWORD>());
    // Control count.
    EXPECT_EQ(0, reader.Next<WORD>());
    const short frame[] = {0, 0, 278, 64};
    for (short expected : frame)
        EXPECT_EQ(expected, reader.Next<short>());
    EXPECT_EQ(0, reader.Next<WORD>());
    EXPECT_EQ(0, reader.Next<WORD>());
    EXPECT_EQ(u"HMKeyDaemon", reader.NextText());
    EXPECT_EQ(9, reader.Next<WORD>());   // points
    EXPECT_EQ(0, reader.Next<WORD>());   // weight
    EXPECT_EQ(0, reader.Next<BYTE>());   // italic
    EXPECT_EQ(1, reader.Next<BYTE>());   // DEFAULT_CHARSET
    EXPECT_EQ(u"宋体", reader.NextText());
}

TEST_F(DalmereResources, AboutItemTextIsString101)
{
    // Strings lie in blocks of 16: string 101 is the sixth of block 7.
    const std::string data = Resource(RT_STRING, 101 / 16 + 1);
    ASSERT_FALSE(data.empty());
    Reader reader(data);
    std::u16string text;
    // Each block entry is a WORD length followed by that many UTF-16 units, with no terminator; an
    // unused entry has length zero. Since 101 % 16 = 5, the loop runs six times and text ends up
    // holding the entry at index 5.
    for (int index = 0; index <= 101 % 16; ++index) {
        text.clear();
        for (WORD length = reader.Next<WORD>(); length > 0; --length)
            text += reader.Next<char16_t>();
    }
    EXPECT_EQ(u"关于 HMKeyDaemon(&A)...", text);
}

TEST_F(DalmereResources, IconIsOne32By32SixteenColourImage)
{
    const std::string data = Resource(RT_GROUP_ICON, 129);
    ASSERT_FALSE(data.empty());
    Reader reader(data);
    // The group header is a reserved word, a type (1 for icons) and an entry count. The first
    // entry then gives width, height, colour count and a reserved byte.
    EXPECT_EQ(0, reader.Next<WORD>());
    EXPECT_EQ(1, reader.Next<WORD>());  // icons
    EXPECT_EQ(1, reader.Next<WORD>());  // one image
    EXPECT_EQ(32, reader.Next<BYTE>());
    EXPECT_EQ(32, reader.Next<BYTE>());
    EXPECT_EQ(16, reader.Next<BYTE>());
    EXPECT_EQ(0, reader.Next<BYTE>());
    EXPECT_EQ(1, reader.Next<WORD>());  // planes
    EXPECT_EQ(4, reader.Next<WORD>());  // bits per pixel
}

TEST_F(DalmereResources, VersionIs3200InChinese)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path_.c_str(), &handle);
    ASSERT_GT(size, 0u);
    // The buffer is sized from the first call, as GetFileVersionInfoA expects.
    std::string info(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path_.c_str(), 0, size, &info[0]));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // Querying the root "\\" returns the VS_FIXEDFILEINFO block.
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(MAKELONG(2, 3), fixed->dwFileVersionMS);
    EXPECT_EQ(0u, fixed->dwFileVersionLS);
    EXPECT_EQ(MAKELONG(2, 3), fixed->dwProductVersionMS);
    EXPECT_EQ(0u, fixed->dwProductVersionLS);
    EXPECT_EQ(DWORD(VFT_APP), fixed->dwFileType);
    EXPECT_EQ(DWORD(VOS__WINDOWS32), fixed->dwFileOS);

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    // Four bytes is exactly one pair of WORDs, a language and a code page; 1200 is the UTF-16 code
    // page.
    ASSERT_EQ(4u, length);
    EXPECT_EQ(0x0804, translation[0]);
    EXPECT_EQ(1200, translation[1]);

    const struct {
        const char* name;
        const char* value;
    } strings[] = {
        {"CompanyName", "Helmark"},  {"FileDescription", "Kaldron"},
        {"InternalName", "Kaldron"}, {"ProductName", "Kaldron"},
        {"FileVersion", "3, 2, 0, 0"}, {"ProductVersion", "3, 2, 0, 0"},
        {"Comments", ""},            {"LegalTrademarks", ""},
        {"PrivateBuild", ""},        {"SpecialBuild", ""},
    };
    for (const auto& entry : strings) {
        // SCOPED_TRACE names the failing entry, since all entries share one loop.
        SCOPED_TRACE(entry.name);
        char* value = nullptr;
        // The sub-block name is the language and code page in hex: 0804 and 1200 = 0x04B0 give
        // 080404b0.
        const std::string key = std::string("\\StringFileInfo\\080404b0\\") + entry.name;
        ASSERT_TRUE(VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&value),
                                   &length));
        EXPECT_STREQ(entry.value, value);
    }
}

}  // namespace
