#include "platform/shared_library.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace lodexa {
namespace {

// A library found by its soname gives its functions; a missing library or function gives null
// and says which, without ending the program.
TEST(SharedLibrary, FunctionsOfALoadedLibraryAndWhatIsMissing) {
  TSharedLibrary z("libz.so.1");
  ASSERT_TRUE(z.Loaded()) << z.Problem();
  decltype(&::zlibVersion) version = nullptr;
  ASSERT_TRUE(z.Find(version, "zlibVersion")) << z.Problem();
  EXPECT_STREQ(version(), zlibVersion());  // the very library the program links

  decltype(&::zlibVersion) none = nullptr;
  EXPECT_FALSE(z.Find(none, "noSuchFunctionAnywhere"));
  EXPECT_EQ(none, nullptr);
  EXPECT_NE(z.Problem().find("noSuchFunctionAnywhere"), std::string::npos) << z.Problem();

  TSharedLibrary missing("liblodexa-no-such-library.so.9");
  EXPECT_FALSE(missing.Loaded());
  EXPECT_EQ(missing.Symbol("zlibVersion"), nullptr);
  EXPECT_NE(missing.Problem().find("liblodexa-no-such-library.so.9"), std::string::npos) << missing.Problem();
}

}  // namespace
}  // namespace lodexa
