#include "core/Hash.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

TEST(Md5, Rfc1321Vectors) {
    const std::pair<std::string, std::string> table[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    };
    for (const auto& [input, digest] : table) {
        EXPECT_EQ(md5String(input), digest) << input;
        EXPECT_EQ(md5Data(toBytes(input)), digest) << input;
    }
    EXPECT_EQ(md5String(std::string("abc\0def", 7)), "900150983cd24fb0d6963f7d28e17f72") << "stops at NUL";
    EXPECT_NE(md5Data(toBytes(std::string("abc\0def", 7))), md5String("abc"));
}

TEST(Md5, FilesAreStreamed) {
    const TempFolder folder;
    const std::string bytes(1025, 'x');
    EXPECT_EQ(md5File(folder.write("1025", bytes)), md5Data(toBytes(bytes)));
    EXPECT_EQ(md5File(folder.write("empty", "")), md5String(""));
    EXPECT_FALSE(md5File("/nonexistent/file"));
}

TEST(ClipHash, OnlyLowerCaseHexOf32) {
    EXPECT_TRUE(isClipHash("0123456789abcdef0123456789abcdef"));
    for (const char* bad : {"", "ABC", "0123456789ABCDEF0123456789abcdef", "0123456789abcdef0123456789abcde",
                            "0123456789abcdef0123456789abcdef0", "../3456789abcdef0123456789abcdef"}) {
        EXPECT_FALSE(isClipHash(bad)) << bad;
    }
}

}  // namespace
}  // namespace tessaly
