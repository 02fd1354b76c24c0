/*
 * Checks how TCommandLine drops the program name and looks up flags and name/value arguments. The
 * two lookup tests are tables: each row builds a TCommandLine from a list of strings and asks two
 * methods that must agree, the index with the yes/no answer, and the value with whether there is
 * one. Expected results are written out by hand in the rows.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace lodexa {
namespace {

TEST(CommandLine, ConstructorDropsTheProgramName) {
  // Writable arrays, because argv holds char* and a string literal does not convert to that.
  char prog[] = "lodexa", a[] = "fn=*.txt", b[] = "/search";
  char* argv[] = {prog, a, b, nullptr};
  TCommandLine cmd(3, argv);
  EXPECT_EQ(cmd.Args, (std::vector<std::string>{"fn=*.txt", "/search"}));
  // With a count of 1 the remaining entries of the same argv must be ignored, so the count decides
  // and not the closing null.
  EXPECT_TRUE(TCommandLine(1, argv).Args.empty());
}

TEST(CommandLine, ParamIdxExactFirstThenWithSlash) {
  struct Case {
    std::vector<std::string> args;
    const char* name;
    int idx;
  };
  const Case cases[] = {
      {{"search"}, "search", 0},
      {{"/search"}, "search", 0},
      {{"x", "search"}, "/search", 1},
      {{"Search"}, "search", -1},
      {{"/search"}, "Search", -1},
      {{"/ns", "ns"}, "ns", 1},  // an exact match wins over an earlier one with slash
      {{"//ns"}, "ns", -1},
      {{"ns=1"}, "ns", -1},
      {{"nsx", "xns"}, "ns", -1},
      {{}, "ns", -1},
  };
  for (const Case& c : cases) {
    TCommandLine cmd(c.args);
    EXPECT_EQ(cmd.ParamIdx(c.name), c.idx) << c.name << " in " << testing::PrintToString(c.args);
    EXPECT_EQ(cmd.IsParam(c.name), c.idx != -1) << c.name;
  }
}

TEST(CommandLine, GetParamSeparatorAndNameRules) {
  struct Case {
    std::vector<std::string> args;
    const char* name;
    const char* value;
    bool hasValue;
  };
  const Case cases[] = {
      {{"fn=*.txt"}, "fn", "*.txt", true},
      {{"/fn=*.txt"}, "fn", "*.txt", true},
      {{"fn:*.txt"}, "fn", "*.txt", true},
      {{"o:/tmp/x:y"}, "o", "/tmp/x:y", true},  // first ":" before any "="
      {{"o=c:/x"}, "o", "c:/x", true},          // "=" comes first
      {{"/o:a=b"}, "o", "a=b", true},           // ":" comes before "="
      {{"path=a=b"}, "path", "a=b", true},
      {{"fnx=1"}, "fn", "", false},  // longer name
      {{"xfn=1"}, "fn", "", false},
      {{"FN=1"}, "fn", "", false},  // case-sensitive
      {{"fn"}, "fn", "", false},    // a flag, no separator
      {{"fn="}, "fn", "", true},    // separator with empty value
      {{"a=fn:1"}, "fn", "", false},
      {{"fn=first", "fn=second"}, "fn", "first", true},
      {{"x", "/da=2013-05-14T10:00"}, "da", "2013-05-14T10:00", true},
      {{"//fn=1"}, "fn", "", false},  // only one slash is dropped
  };
  for (const Case& c : cases) {
    TCommandLine cmd(c.args);
    EXPECT_EQ(cmd.GetParam(c.name), c.value) << c.name << " in " << testing::PrintToString(c.args);
    // The value alone is ambiguous: "fn" and "fn=" both give an empty string, and only
    // HasValueParam tells them apart.
    EXPECT_EQ(cmd.HasValueParam(c.name), c.hasValue) << c.name << " in " << testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace lodexa
