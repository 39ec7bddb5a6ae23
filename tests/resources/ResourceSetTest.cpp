/*
 * Checks lookups in the test_fixture resource set: files open by their full relative path,
 * directories are recognised with or without a trailing slash, and a path that is no file raises
 * ENOENT.
 */
#include "resources/ResourceSet.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

TESSALY_RESOURCE_SET(test_fixture)

using tessaly::resources::resourceSet_test_fixture;

TEST(ResourceSet, OpensCompiledFilesByPath) {
    const auto& set = resourceSet_test_fixture();
    EXPECT_EQ(set.open("fixtures/hello.txt").view(), "hello\nworld\n");
    EXPECT_EQ(set.open("fixtures/deeper/empty.txt").size(), 0u);
    EXPECT_TRUE(set.isDirectory("fixtures"));
    EXPECT_TRUE(set.isDirectory("fixtures/deeper/"));
    EXPECT_FALSE(set.isDirectory("fixtures/hello.txt"));
    EXPECT_FALSE(set.isFile("fixtures"));
}

TEST(ResourceSet, MissingPathRaisesNoSuchFile) {
    const auto& set = resourceSet_test_fixture();
    // A directory and the empty path fail like an absent file, and "hello.txt" shows that the
    // directory prefix is required.
    for (const char* path : {"fixtures/nothing.txt", "fixtures", "", "hello.txt"}) {
        try {
            set.open(path);
            ADD_FAILURE() << path << " opened";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), ENOENT) << path;
        }
    }
}
