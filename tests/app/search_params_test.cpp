/*
 * Checks the text form of a search: writing a form's fields as named sections, reading such text
 * back into a form, and building it from command-line switches. The writers give a list of lines,
 * a CR LF text or a one-line "|||" text; ApplySearchParameters reads the multi-line text, and
 * GenerateStringFromCommandLineParameters makes text for that same reader. Several tests go the
 * full way round, from a form or switches to text and back into a form. Values that the reader
 * would trim or take for a header travel in an escaped form that starts with "[=]".
 */
#include "app/search_params.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/line_file.h"
#include "base/text.h"
#include "test_util.h"

namespace lodexa {
namespace {

// Handed in as the current date, so the results of the date fallback do not depend on the clock.
// It is a whole number, hence the time 00:00:00 in the expected texts.
constexpr TDateTime kToday = 41500;  // 2013-08-14

// Each line followed by CR LF, as the multi-line text is written.
std::string Text(const std::vector<std::string>& lines) {
  // The last line gets its line end too, and an empty list gives an empty text.
  std::string t;
  for (const std::string& l : lines) t += l + "\r\n";
  return t;
}

// A literal that cannot be read is reported as a failure, but the test goes on with whatever v
// holds.
TDateTime At(const char* text) {
  TDateTime v = 0;
  EXPECT_TRUE(StrToDateTimeX(text, v)) << text;
  return v;
}

// The two date switches differ, and so do the two regular expression switches, so mixing up the
// members of a pair shows. SizeTo needs more than 32 bits.
TSearchFormState FilledForm() {
  TSearchFormState f;
  f.Filename = "*.mp3; *.wma";
  f.Directory = "/home/u/music; -/home/u/music/old";
  f.Contents = "needle";
  f.SizeFrom = 1500;
  f.SizeTo = 12345678901;
  f.SizeUnit = "kb";
  f.DateMode = 1;
  f.DateAfter = At("2013-05-14 09:31:05");
  f.DateBefore = At("2014-01-02");
  f.DateAfterEnabled = true;
  f.DateBeforeEnabled = false;
  f.Recursive = false;
  f.FilenameRegex = true;
  f.ContentsRegex = false;
  return f;
}

// Dates are compared as printed text, the form in which they are saved, so two values that print
// alike count as equal. A new form field has to be added here by hand, or the tests that rely on
// this helper will pass over it.
void ExpectSameForm(const TSearchFormState& a, const TSearchFormState& b) {
  EXPECT_EQ(a.Filename, b.Filename);
  EXPECT_EQ(a.Directory, b.Directory);
  EXPECT_EQ(a.Contents, b.Contents);
  EXPECT_EQ(a.SizeFrom, b.SizeFrom);
  EXPECT_EQ(a.SizeTo, b.SizeTo);
  EXPECT_EQ(a.SizeUnit, b.SizeUnit);
  EXPECT_EQ(a.DateMode, b.DateMode);
  EXPECT_EQ(DateTimeToStrX(a.DateAfter), DateTimeToStrX(b.DateAfter));
  EXPECT_EQ(DateTimeToStrX(a.DateBefore), DateTimeToStrX(b.DateBefore));
  EXPECT_EQ(a.DateAfterEnabled, b.DateAfterEnabled);
  EXPECT_EQ(a.DateBeforeEnabled, b.DateBeforeEnabled);
  EXPECT_EQ(a.Recursive, b.Recursive);
  EXPECT_EQ(a.FilenameRegex, b.FilenameRegex);
  EXPECT_EQ(a.ContentsRegex, b.ContentsRegex);
}

// Lines are trimmed before they are judged, so an indented header or one with trailing blanks
// still counts. An empty section and a missing one both give an empty string, so a caller cannot
// tell them apart.
TEST(GetIniSectionInternal, CollectsTheNamedSection) {
  // clang-format off
  const std::vector<std::string> lines = {
      "[filename]", "  *.txt  ", "",
      "[path]", "/a", "   ", "/b",
      "[empty]",
      "[Path]", "/upper",
      "[late]", "[other]", "x", "[late]", "value",
      "[rep]", "one", "[rep]", "two", "[x]", "[rep]", "three",
      "  [indented]", "in",
      "[trail]  ", "t"};
  // clang-format on
  struct Case {
    // For "rep", "one" and "two" are collected across the repeated header, [x] ends the search,
    // and "three" is never reached. For "late", [other] comes while nothing has been collected, so
    // the search goes on to the second [late] and finds "value".
    const char* section;
    const char* value;
  };
  const Case cases[] = {
      {"filename", "*.txt"}, {"path", "/a\r\n/b"},  // blank lines skipped, the rest joined with CR LF
      {"Path", "/upper"},                           // case-sensitive
      {"empty", ""},         {"missing", ""},
      {"late", "value"},      // a closing header before anything was collected does not stop
      {"rep", "one\r\ntwo"},  // a repeated header continues; the next other header stops
      {"indented", "in"},    {"trail", "t"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetIniSectionInternal(lines, c.section), c.value) << c.section;
}

TEST(SearchParametersText, WritesTheFourteenSectionsInOrder) {
  // clang-format off
  const std::vector<std::string> expected = {
      "[filename]", "*.mp3; *.wma",
      "[path]", "/home/u/music; -/home/u/music/old",
      "[file_contents]", "needle",
      "[min_size]", "1500",
      "[max_size]", "12345678901",
      "[size_units]", "kb",
      "[date_type]", "1",
      "[date_after]", "2013-05-14 09:31:05.000",
      "[date_before]", "2014-01-02 00:00:00.000",
      "[date_after_enabled]", "1",
      "[date_before_enabled]", "0",
      "[scan_subdirectories]", "0",
      "[filename_regular_expression]", "1",
      "[contents_regular_expression]", "0"};
  // clang-format on
  const TSearchFormState form = FilledForm();
  // Both dates are written even though the second is switched off; the separate enabled sections
  // carry the switches.
  EXPECT_EQ(GetFormSearchParametersSl(form), expected);
  EXPECT_EQ(GetFormSearchParametersText(form), Text(expected));
  // Every CR LF turns into "|||", the one after the last value included, which is why the text
  // ends with the separator.
  EXPECT_EQ(GetFormSearchParameters_s(form), ReplaceAll(Text(expected), "\r\n", "|||"));
  EXPECT_TRUE(EndsWith(GetFormSearchParameters_s(form), "[contents_regular_expression]|||0|||"));
}

TEST(SearchParametersText, SavedFileLoadsBackIntoTheSameFields) {
  test::TempDir dir;
  const std::string path = dir / "music.lodexa";
  const TSearchFormState saved = FilledForm();
  ASSERT_TRUE(SaveLinesToFile(GetFormSearchParametersSl(saved), path));

  std::vector<std::string> lines;
  ASSERT_TRUE(LoadTextLines(path, lines));
  TSearchFormState loaded;  // the defaults differ from the saved form in every field
  // Join puts CR LF only between lines, so the last section has to be read without a line end
  // after its value.
  ApplySearchParameters(loaded, Join(lines, "\r\n"), kToday);
  ExpectSameForm(loaded, saved);
  // The number is stored as typed with its unit beside it, not multiplied out to 1536000 bytes.
  EXPECT_EQ(loaded.SizeFrom, 1500);
  EXPECT_EQ(loaded.SizeUnit, "kb");
}

TEST(ApplySearchParameters, EmptyTextResetsEveryField) {
  TSearchFormState form = FilledForm();
  // FilledForm leaves these two switches off, so they are turned on here to give the reset
  // something to clear.
  form.ContentsRegex = true;
  form.DateBeforeEnabled = true;
  ApplySearchParameters(form, "", kToday);
  TSearchFormState expected;
  // Empty text does not simply restore a default form: the dates go to the given day, and
  // subdirectories are off because no section turns them on.
  expected.DateAfter = expected.DateBefore = kToday;
  expected.Recursive = false;
  ExpectSameForm(form, expected);
}

TEST(ApplySearchParameters, MissingSwitchSectionsAreOff) {
  TSearchFormState form;
  form.Recursive = true;
  ApplySearchParameters(
      form,
      Text({"[filename]", "*.log", "[date_after_enabled]", "1", "[filename_regular_expression]", "yes"}),
      kToday);
  EXPECT_EQ(form.Filename, "*.log");
  EXPECT_FALSE(form.Recursive);  // no "[scan_subdirectories]"
  EXPECT_TRUE(form.DateAfterEnabled);
  EXPECT_FALSE(form.FilenameRegex);  // only "1" switches on
}

// The unit takes the spelling of the combo entry, not of the text. An unknown unit leaves the
// field empty, while an empty or missing section falls back to bytes.
TEST(ApplySearchParameters, SizeUnitMatchesAComboEntryWithoutCase) {
  struct Case {
    std::vector<std::string> lines;
    const char* unit;
  };
  const Case cases[] = {
      {{"[size_units]", "kb"}, "kb"},       {{"[size_units]", "KB"}, "kb"},
      {{"[size_units]", "mb"}, "MB"},       {{"[size_units]", "Gb"}, "GB"},
      {{"[size_units]", "BYTES"}, "bytes"}, {{"[size_units]", "TB"}, ""},  // no entry selected
      {{"[size_units]", ""}, "bytes"},      {{"[min_size]", "5"}, "bytes"},
  };
  for (const Case& c : cases) {
    TSearchFormState form;
    // Starts from a unit that none of the fallbacks give, so a field left untouched does not pass
    // for one.
    form.SizeUnit = "GB";
    ApplySearchParameters(form, Text(c.lines), kToday);
    EXPECT_EQ(form.SizeUnit, c.unit) << testing::PrintToString(c.lines);
  }
}

TEST(ApplySearchParameters, SizesAreWholeNumbersOrZero) {
  struct Case {
    const char* text;
    int64_t size;
  };
  // The whole text has to be a number, so "10mb" and "1.5" give 0 instead of 10 and 1. A negative
  // number is kept, and one past the largest 64-bit value gives 0 instead of being clamped.
  const Case cases[] = {{"1500", 1500},
                        {"  42 ", 42},
                        {"", 0},
                        {"abc", 0},
                        {"10mb", 0},
                        {"1.5", 0},
                        {"-3", -3},
                        {"9223372036854775807", INT64_MAX},
                        {"9223372036854775808", 0}};
  for (const Case& c : cases) {
    TSearchFormState form;
    // A start value other than 0 proves that a 0 was really written by the call.
    form.SizeFrom = form.SizeTo = 77;
    ApplySearchParameters(form, Text({"[min_size]", c.text, "[max_size]", c.text}), kToday);
    EXPECT_EQ(form.SizeFrom, c.size) << c.text;
    EXPECT_EQ(form.SizeTo, c.size) << c.text;
  }
}

TEST(ApplySearchParameters, DateModeOutsideTheEntriesIsModified) {
  struct Case {
    const char* text;
    int mode;
  };
  // Numbers other than 0 and 1 fall back to 0, even one too large for an int, and so does an empty
  // value. Text that is no number is a different matter and throws, as the next test shows.
  const Case cases[] = {{"0", 0}, {"1", 1}, {"2", 0}, {"-1", 0}, {"", 0}, {"99999999999", 0}};
  for (const Case& c : cases) {
    TSearchFormState form;
    form.DateMode = 1;
    ApplySearchParameters(form, Text({"[date_type]", c.text}), kToday);
    EXPECT_EQ(form.DateMode, c.mode) << c.text;
  }
}

// Fields are applied one after another without a rollback, so an exception leaves the form partly
// changed: the new name, sizes and unit stand beside the old date mode, dates and switches. A
// caller that must keep the old form whole has to work on a copy.
TEST(ApplySearchParameters, DateModeThatIsNotANumberStopsAfterTheEarlierFields) {
  TSearchFormState form = FilledForm();
  const TSearchFormState before = form;
  const std::string text =
      Text({"[filename]", "*.log", "[min_size]", "7", "[size_units]", "MB", "[date_type]", "created",
            "[date_after]", "2020-01-01", "[scan_subdirectories]", "1"});
  EXPECT_THROW(ApplySearchParameters(form, text, kToday), std::invalid_argument);
  // Set before the failure.
  EXPECT_EQ(form.Filename, "*.log");
  // The text has no [path] and no [max_size], yet these are cleared as well, because a missing
  // section is applied as an empty value.
  EXPECT_EQ(form.Directory, "");
  EXPECT_EQ(form.SizeFrom, 7);
  EXPECT_EQ(form.SizeTo, 0);
  EXPECT_EQ(form.SizeUnit, "MB");
  // Not reached.
  EXPECT_EQ(form.DateMode, before.DateMode);
  // The text does hold a new date and a 1 for subdirectories, but both come after the date mode in
  // the order of reading.
  EXPECT_EQ(form.DateAfter, before.DateAfter);
  EXPECT_EQ(form.Recursive, before.Recursive);
}

// An empty date falls back to today on its own and leaves the other one alone, unlike an
// unreadable date. A T between date and time and a time without seconds are both accepted, and the
// printed result shows no fraction: 05.250 comes back as 05.000.
TEST(ApplySearchParameters, DatesReadBackOrFallBackToToday) {
  struct Case {
    const char* after;
    const char* before;
    const char* expectAfter;
    const char* expectBefore;
  };
  const Case cases[] = {
      {"2013-05-14 09:31:05.250", "2013-06-01T10:00", "2013-05-14 09:31:05.000", "2013-06-01 10:00:00.000"},
      {"2013-05-14", "", "2013-05-14 00:00:00.000", "2013-08-14 00:00:00.000"},
      {"", "", "2013-08-14 00:00:00.000", "2013-08-14 00:00:00.000"},
      // One unreadable date puts both on today.
      {"2013-05-14", "2013-02-30", "2013-08-14 00:00:00.000", "2013-08-14 00:00:00.000"},
      {"yesterday", "2013-06-01", "2013-08-14 00:00:00.000", "2013-08-14 00:00:00.000"},
  };
  for (const Case& c : cases) {
    TSearchFormState form;
    ApplySearchParameters(form, Text({"[date_after]", c.after, "[date_before]", c.before}), kToday);
    EXPECT_EQ(DateTimeToStrX(form.DateAfter), c.expectAfter) << c.after << " / " << c.before;
    EXPECT_EQ(DateTimeToStrX(form.DateBefore), c.expectBefore) << c.after << " / " << c.before;
  }
}

// Values that the section reader or the one-line forms would otherwise change: each survives the
// multi-line text, the "|||" form of the catalogs and the "[-]" form of the history file.
TEST(SearchParametersText, AnyTextValueSurvivesEveryForm) {
  // Each value would break some form if written raw. "a|||b" would split into two lines, and "ends
  // with |" followed by the separator gives four bars, of which the first three would be taken as
  // the line end, moving the last bar to the next line.
  const std::vector<std::string> values = {
      "[0-9]{4}", "[draft", "  [x]", " size_t ", "\ttab\t", "a|||b", "ends with |", "||", "x[-]y",
      "[=]literal marker", "100%25 sure %", "[", " ", "two\r\nlines", "[filename]", "plain *.txt", ""};
  for (const std::string& v : values) {
    TSearchFormState form = FilledForm();
    form.Filename = v;
    form.Directory = v;
    form.Contents = v;
    const std::string text = GetFormSearchParametersText(form);
    const std::string piped = GetFormSearchParameters_s(form);
    // The history form is built here from the multi-line text, so a value such as "x[-]y" must
    // already be escaped in that text.
    const std::string history = ReplaceAll(text, "\r\n", "[-]");
    EXPECT_EQ(piped.find("\r"), std::string::npos) << v;
    for (const std::string& back :
         {text, ReplaceAll(piped, "|||", "\r\n"), ReplaceAll(history, "[-]", "\r\n")}) {
      TSearchFormState read;
      ApplySearchParameters(read, back, kToday);
      // A field holds one line: a value with a line break comes back as one line.
      const std::string expected = v == "two\r\nlines" ? "two; lines" : v;
      EXPECT_EQ(read.Filename, expected) << "[" << v << "]";
      EXPECT_EQ(read.Directory, expected) << "[" << v << "]";
      EXPECT_EQ(read.Contents, v == "two\r\nlines" ? "two lines" : v) << "[" << v << "]";
      // The other fields are not disturbed by the value.
      EXPECT_EQ(read.SizeFrom, 1500) << v;
      EXPECT_EQ(read.SizeUnit, "kb") << v;
      EXPECT_TRUE(read.DateAfterEnabled) << v;
    }
  }
}

TEST(SearchParametersText, OrdinaryValuesAreWrittenAsBefore) {
  // Only values that need it get the exact form, so earlier versions read the files as they did.
  for (const char* v : {"*.mp3; *.wma", "/home/u/music; -/home/u/music/old", "needle", "a[0-9]", "x|y"})
    EXPECT_EQ(EncodeParameterValue(v), v);
  // The blanks at both ends are written as %20, since the reader would trim them away.
  EXPECT_EQ(EncodeParameterValue(" size_t "), "[=]%20size_t%20");
  // After the marker, %5B and %5D turn back into brackets. "%zz" is not hexadecimal and "%4" is
  // cut short, so both stay as they stand.
  EXPECT_EQ(DecodeParameterLine("[=]%5B0-9%5D%zz%4"), "[0-9]%zz%4");
}

TEST(ApplySearchParameters, FilesWrittenBeforeReadAsTheyDid) {
  // Trimmed values, a bracketed line as a header, blank lines: the reading of older files.
  TSearchFormState form;
  ApplySearchParameters(form,
                        Text({"[filename]", "  *.txt  ", "", "[path]", "/a", "[unknown]", "x",
                              "[file_contents]", "\tword "}),
                        kToday);
  EXPECT_EQ(form.Filename, "*.txt");
  // The [unknown] header ends the path section even though no field uses it, so "x" does not
  // become a second directory.
  EXPECT_EQ(form.Directory, "/a");
  EXPECT_EQ(form.Contents, "word");
}

TEST(ApplySearchParameters, ValueOnSeveralLinesBecomesOneLine) {
  TSearchFormState form;
  // CR LF, a lone LF and a lone CR all end a line here, and one text may mix them.
  ApplySearchParameters(
      form, "[filename]\r\n*.txt\r\n*.log\r\n[path]\n/a\n\n  /b  \n[file_contents]\rhello\rworld\r", kToday);
  EXPECT_EQ(form.Filename, "*.txt; *.log");
  EXPECT_EQ(form.Directory, "/a; /b");
  EXPECT_EQ(form.Contents, "hello world");
}

// Supplies the path for command lines that name none, in place of the real list of drives.
std::string Drives() { return "/; /home"; }

TEST(GenerateStringFromCommandLineParameters, BuildsSectionsFromSwitches) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;  // empty: no text
  };
  const std::vector<std::string> none;
  // A leading slash is optional, and a value may follow "=" or ":". Where two switches compete,
  // filename wins over file, and scan_subdirectories=yes wins over ns. A path alone, ns alone or a
  // size of 0 asks for no search and gives no text. Dates are passed on as typed, while sizes are
  // worked out in bytes: 10mb becomes 10 * 1048576 = 10485760.
  const Case cases[] = {
      {{}, none},
      {{"/ns"}, none},  // defaults plus "0" for subdirectories: still nothing asked for
      {{"path=/x"}, none},
      {{"min_size=0"}, none},
      {{"fn=*.log"},
       {"[filename]", "*.log", "[path]", "/; /home", "[size_units]", "bytes", "[scan_subdirectories]", "1"}},
      {{"min_size=10mb"},
       {"[path]", "/; /home", "[min_size]", "10485760", "[size_units]", "bytes", "[scan_subdirectories]",
        "1"}},
      {{"/filename=a", "file=b"},
       {"[filename]", "a", "[path]", "/; /home", "[size_units]", "bytes", "[scan_subdirectories]", "1"}},
      {{"filename_regex=^a.*z$", "path:/data", "ns"},
       {"[filename]", "^a.*z$", "[filename_regular_expression]", "1", "[path]", "/data", "[size_units]",
        "bytes", "[scan_subdirectories]", "0"}},
      {{"contents=foo", "contents_regex=b.r"},
       {"[path]", "/; /home", "[file_contents]", "foo", "[file_contents]", "b.r",
        "[contents_regular_expression]", "1", "[size_units]", "bytes", "[scan_subdirectories]", "1"}},
      {{"dt=c", "da=2013-05-14", "db=2013-06-01T12:00", "scan_subdirectories=yes", "ns"},
       {"[path]", "/; /home", "[size_units]", "bytes", "[date_type]", "1", "[date_after]", "2013-05-14",
        "[date_after_enabled]", "1", "[date_before]", "2013-06-01T12:00", "[date_before_enabled]", "1",
        "[scan_subdirectories]", "1"}},
      {{"date_type=m", "fn=x"},
       {"[filename]", "x", "[path]", "/; /home", "[size_units]", "bytes", "[scan_subdirectories]", "1"}},
  };
  for (const Case& c : cases) {
    const std::string expected = c.lines.empty() ? std::string() : Text(c.lines);
    EXPECT_EQ(GenerateStringFromCommandLineParameters(TCommandLine(c.args), Drives), expected)
        << testing::PrintToString(c.args);
  }
}

TEST(GenerateStringFromCommandLineParameters, ValuesStartingWithABracketOrWithBlanksSurvive) {
  // Left raw, a value like " size_t " would lose its blanks and a bracketed one could be read as a
  // header, so the generated text is sent through the real reader and the form is compared with
  // what was typed.
  const struct {
    std::vector<std::string> args;
    std::string filename, contents;
    bool filenameRegex, contentsRegex;
  } cases[] = {
      {{"filename_regex=[0-9]{4}", "path=/usr"}, "[0-9]{4}", "", true, false},
      {{"fn=[draft", "path=/usr"}, "[draft", "", false, false},
      {{"contents_regex=[Qq]ueue", "path=/usr"}, "", "[Qq]ueue", false, true},
      {{"contents= size_t ", "path=/usr"}, "", " size_t ", false, false},
      {{"filename_regex=[", "path=/usr"}, "[", "", true, false},
  };
  for (const auto& c : cases) {
    TCommandLine cmd(c.args);
    const std::string text = GenerateStringFromCommandLineParameters(cmd, [] { return "/"; });
    // Stops at an empty text, which the reader would otherwise accept as a form full of resets.
    ASSERT_FALSE(text.empty()) << c.args[0];
    TSearchFormState form;
    ApplySearchParameters(form, text, kToday);
    EXPECT_EQ(form.Filename, c.filename) << c.args[0];
    EXPECT_EQ(form.Contents, c.contents) << c.args[0];
    EXPECT_EQ(form.Directory, "/usr") << c.args[0];
    EXPECT_EQ(form.FilenameRegex, c.filenameRegex) << c.args[0];
    EXPECT_EQ(form.ContentsRegex, c.contentsRegex) << c.args[0];
  }
}

TEST(GenerateStringFromCommandLineParameters, SizesFromFreeText) {
  struct Case {
    const char* value;
    const char* bytes;  // nullptr: no size section
  };
  // A unit means powers of 1024 and may follow a fraction: 1.5k is 1.5 * 1024 = 1536. Text without
  // a number, zero and negative values set no bound at all, so the section is left out.
  const Case cases[] = {
      {"500k", "512000"},       {"10mb", "10485760"},        {"2g", "2147483648"}, {"1234", "1234"},
      {"1 KB", "1024"},         {"5 megabytes", "5242880"},  {"kb", nullptr},      {"0", nullptr},
      {"99999999999", "99999999999"},  // beyond 32 bits: still a bound
      {"2147483647", "2147483647"},     {"1.5k", "1536"},           {"abc", nullptr},     {"-5", nullptr}};
  for (const Case& c : cases) {
    const std::string text = GenerateStringFromCommandLineParameters(
        TCommandLine({std::string("max_size=") + c.value, "fn=x"}), Drives);
    EXPECT_EQ(GetIniSectionInternal(SplitTextLines(text), "max_size"), c.bytes ? c.bytes : "") << c.value;
    // The size is already in bytes, so the unit has to say bytes whatever the user typed, or the
    // reader's form would scale it a second time.
    EXPECT_EQ(GetIniSectionInternal(SplitTextLines(text), "size_units"), "bytes") << c.value;
  }
}

TEST(GenerateStringFromCommandLineParameters, DefaultsOnlyKeptWhenAsked) {
  int calls = 0;
  auto drives = [&calls] {
    ++calls;
    return std::string("/");
  };
  // With the last argument true, the same path=/x that gives no text in the table above is written
  // out with its defaults.
  EXPECT_EQ(GenerateStringFromCommandLineParameters(TCommandLine({"path=/x"}), drives, true),
            Text({"[path]", "/x", "[size_units]", "bytes", "[scan_subdirectories]", "1"}));
  EXPECT_EQ(calls, 0);  // nothing to replace
  EXPECT_EQ(GenerateStringFromCommandLineParameters(TCommandLine({"ns"}), drives, true),
            Text({"[path]", "/", "[size_units]", "bytes", "[scan_subdirectories]", "0"}));
  // The callback is asked only when no path was given, so the first call left the count at 0 and
  // this one raised it to 1.
  EXPECT_EQ(calls, 1);
}

TEST(GenerateStringFromCommandLineParameters, AppliedTextStartsTheAskedSearch) {
  const std::string text = GenerateStringFromCommandLineParameters(
      TCommandLine({"fn=*.log", "min_size=1k", "dt=c", "da=2013-05-14", "ns"}), Drives);
  TSearchFormState form;
  ApplySearchParameters(form, text, kToday);
  EXPECT_EQ(form.Filename, "*.log");
  EXPECT_EQ(form.Directory, "/; /home");
  EXPECT_EQ(form.SizeFrom, 1024);
  EXPECT_EQ(form.SizeUnit, "bytes");
  EXPECT_EQ(form.DateMode, 1);
  EXPECT_EQ(DateTimeToStrX(form.DateAfter), "2013-05-14 00:00:00.000");
  EXPECT_TRUE(form.DateAfterEnabled);
  EXPECT_FALSE(form.DateBeforeEnabled);
  // No db switch means no [date_before] section, so the date falls back to the given day and its
  // switch stays off.
  EXPECT_EQ(form.DateBefore, kToday);
  EXPECT_FALSE(form.Recursive);
}

}  // namespace
}  // namespace lodexa
