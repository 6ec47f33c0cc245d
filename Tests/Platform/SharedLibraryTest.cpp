// Libraries loaded at run time: found by soname or path, their functions
// callable, and every failure told rather than crashing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "Platform/SharedLibraries/SharedLibrary.hpp"

namespace sorvenix::platform {
namespace {

TEST(SharedLibrary, LoadsByNameAndHandsOutCallableFunctions) {
  std::string why;
  const std::optional<SharedLibrary> libc = SharedLibrary::open("libc.so.6", &why);
  ASSERT_TRUE(libc) << why;
  decltype(&std::strlen) length = nullptr;
  ASSERT_TRUE(libc->bind(length, "strlen"));
  EXPECT_EQ(length("four"), 4u);
  EXPECT_EQ(libc->function<int(int)>("no_such_function_here"), nullptr);
  EXPECT_FALSE(libc->bind(length, "no_such_function_here"));
  EXPECT_EQ(length, nullptr);
}

TEST(SharedLibrary, ALibraryThatCannotBeLoadedIsToldWhy) {
  for (const std::string name : {"libsorvenix-no-such-library.so.0", "/nonexistent/folder/module.so", "/dev/null"}) {
    std::string why;
    EXPECT_FALSE(SharedLibrary::open(name, &why)) << name;
    EXPECT_NE(why.find(name), std::string::npos) << why;
  }
}

TEST(SharedLibrary, ModulesAreInLibBesideTheProgramsBinFolder) {
  const std::string path = SharedLibrary::modulePath("things");
  EXPECT_TRUE(path.ends_with("/lib/sorvenix/modules/things.so")) << path;
  // This test program is in build/bin: its modules are in build/lib.
  const std::string build = path.substr(0, path.size() - std::strlen("/lib/sorvenix/modules/things.so"));
  EXPECT_TRUE(std::filesystem::exists(build + "/bin/PlatformTests")) << build;
}

}  // namespace
}  // namespace sorvenix::platform
