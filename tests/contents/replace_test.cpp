/*
 * Runs search and replace at three levels: on one line, on one file and on a list of files. The
 * line tests compare the changed text with a table or with a slow model of the whole-word rule.
 * The file tests write exact bytes into a temporary folder, run the replace and compare the bytes,
 * the folder's listing, the messages and the counters. Hooks steer a run from inside: a fixed
 * clock makes backup names predictable, and a step callback alters the folder between the scan,
 * the backup and the write. The list tests add the question, the summary and the ways to stop.
 */
#include "contents/replace.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace lodexa {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Unscoped on purpose of use: the case tables name the modes bare. The Case suffix means case
// sensitive; without it letters fold.
enum Mode { Plain, PlainCase, Words, WordsCase, Regex, RegexCase };

// Turns a mode into the three flags of a request. Words and regular expression exclude each other
// here, and the two plain modes leave both off.
TReplaceRequest Request(Mode mode, std::string text, std::string replacement) {
  TReplaceRequest s;
  s.Text = std::move(text);
  s.Replacement = std::move(replacement);
  s.CaseSensitive = mode == PlainCase || mode == WordsCase || mode == RegexCase;
  s.WholeWords = mode == Words || mode == WordsCase;
  s.RegularExpression = mode == Regex || mode == RegexCase;
  return s;
}

// Appends a zero byte to each character, which gives UTF-16 little endian without a mark. This
// holds for ASCII only: a byte of a longer UTF-8 sequence would become a unit of its own.
std::string Units16(std::string_view ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

// Sorted, because a directory iterator promises no order. Names that start with a dot are listed
// too, so comparing the whole list also catches a hidden temporary copy left behind.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// As a backup stamp this moment reads 20240131_235959_123, the text the tests below spell out. The
// 123 milliseconds leave room to count on to 124 when the name is taken.
TDateTime FixedTime() {
  TDateTimeParts p;
  p.Year = 2024, p.Month = 1, p.Day = 31, p.Hour = 23, p.Minute = 59, p.Second = 59, p.Millisecond = 123;
  return EncodeDateTime(p);
}

TEST(ReplaceLine, Modes) {
  struct Case {
    Mode M;
    const char* Text;
    const char* Replacement;
    const char* Line;
    const char* Expected;  // nullptr: the line does not change
  };
  // Some rows traced: "aa" in "aaaaa" matches at 0 and 2, and the single a left over stays, giving
  // "XXa". In word mode the line's separators count as blanks, so "hot dog" finds "hot-dog", but
  // the search text keeps its own signs, so "a+b" finds nothing. The lazy "a.+" takes just "ab" of
  // "abc", while "(b+)c" must stretch to "bbc" to reach its c. "x*" matches empty at 0, 1 and 2 of
  // "ab". A literal is split before "cat" because c would be read as one more hex digit of the
  // escape.
  const Case cases[] = {
      // Plain text: left to right, not overlapping; any letter case for every letter.
      {PlainCase, "aa", "X", "aaaaa", "XXa"},
      {PlainCase, "Cat", "dog", "cat Cat", "cat dog"},
      {Plain, "cat", "dog", "Cat CAT", "dog dog"},
      {Plain, "ä", "ae", "Ärger ärger", "aerger aerger"},
      {Plain, "straße", "x", "STRASSE", nullptr},  // case, not spelling
      {Plain, "cat", "", "concatenate", "conenate"},
      {Plain, "cat", "cat", "cat", nullptr},  // same text: no change
      // Whole words: only ASCII letters fold; the inserted text is not searched again.
      {Words, "cat", "cat cat", "x cat", "x cat cat"},
      {Words, "cat", "dog", "the cat. (cat) cats concat cat_1", "the dog. (dog) cats concat cat_1"},
      {Words, "CAT", "dog", "Cat", "dog"},
      {WordsCase, "CAT", "dog", "Cat", nullptr},
      {Words, "cat", "", "cat cat", " "},
      {Words, "cat", "dog",
       "é cat \xF0\x9F\x98\x80"
       "cat",
       "é dog \xF0\x9F\x98\x80"
       "dog"},
      {Words, "hot dog", "x", "a hot-dog", "a x"},
      {Words, "a+b", "x", "a+b", nullptr},
      // Expressions: lazy, replacement literal, every letter folds unless case sensitive.
      {Regex, "(b+)c", "$1", "abbcd", "a$1d"},
      {Regex, "b+", "X", "abbc", "aXXc"},  // lazy: one b at a time
      {Regex, "a.+", "X", "abc", "Xc"},
      {Regex, "é", "e", "É", "e"},
      {RegexCase, "é", "e", "É", nullptr},
      {Regex, "x*", "-", "ab", "-a-b-"},
      {Regex, "\\d", "#", "a1b22", "a#b##"},
  };
  for (const Case& c : cases) {
    TLineReplacer r(Request(c.M, c.Text, c.Replacement));
    ASSERT_TRUE(r.Valid());
    std::string out;
    bool changed = r.Change(c.Line, out);
    // A null expectation asks for the return value false; the output string is then merely
    // printed, not compared.
    if (c.Expected) {
      EXPECT_TRUE(changed) << c.Text << " in " << c.Line;
      EXPECT_EQ(out, c.Expected) << c.Text << " in " << c.Line;
    } else {
      EXPECT_FALSE(changed) << c.Text << " in " << c.Line << " gave " << out;
    }
  }
  // An unclosed group must show through Valid(), so a caller can test the expression before it
  // changes a line.
  EXPECT_FALSE(TLineReplacer(Request(Regex, "a(", "")).Valid());
}

// Whole words, as described step by step: the separator form of the whole changed line is made
// again after every replacement and searched from the end of the inserted text.
std::string WholeWordsStepByStep(const std::string& line, const std::string& text,
                                 const std::string& replacement, bool caseSensitive) {
  // Works on UTF-16 units, not bytes, so that a position found in the separator form can be used
  // in the line itself.
  std::u16string l = Utf8ToUnits(line), t = Utf8ToUnits(text), r = Utf8ToUnits(replacement);
  // The blank on each side is what demands a whole word. Separators inside the text are not turned
  // into blanks, so a text such as "b-a" can't match a form in which the hyphen has become a
  // blank.
  std::u16string needle = u" " + (caseSensitive ? t : FoldAsciiUnits(t)) + u" ", form;
  for (size_t from = 0;;) {
    // Made anew on each turn because the last replacement changed the line, and with it the length
    // and the word borders.
    WordSeparatorForm(l, caseSensitive, form);
    size_t f = form.find(needle, from);
    if (f == std::u16string::npos) break;
    // The form has one extra blank in front, so the needle's leading blank at f in the form stands
    // for the word's first unit at f in the line. In "x cat" the needle " cat " is found at 2 of "
    // x cat ", and the c is at 2 of the line.
    l.replace(f, t.size(), r);
    // In the line this is the first unit after the inserted text; in the form the same number is
    // the unit just before it. So a separator at the end of the inserted text can open the next
    // match, yet the inserted text itself is not replaced again. With an empty replacement the
    // search resumes at the same blank, which is how "cat cat" shrinks to one blank.
    from = f + r.size();
  }
  return UnitsToUtf8(l);
}

TEST(ReplaceLine, WholeWordsAgreeWithTheStepByStepRule) {
  // A fixed seed gives the same lines on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  // The two-byte letter is one UTF-16 unit and the four-byte character is two, so a mix-up of byte
  // and unit offsets shows. Neighbouring pieces join into longer words: "a" and "b" make "ab".
  const std::vector<std::string> pieces = {"a", "b", "ab", " ", "-", "\xC3\xA9", "\xF0\x9F\x98\x80",
                                           "A", "_"};
  const std::vector<std::string> texts = {"a", "ab", "a b", " a", "a ", "A", "b-a"};
  const std::vector<std::string> replacements = {"", "a", "a a", "-", "b ", " ab"};
  for (int i = 0; i < 20000; ++i) {
    std::string line;
    // Between 0 and 11 pieces, so empty lines are tried as well.
    for (int n = int(rng() % 12); n > 0; --n) line += pieces[rng() % pieces.size()];
    const std::string& text = texts[rng() % texts.size()];
    const std::string& replacement = replacements[rng() % replacements.size()];
    bool cs = rng() % 2;
    std::string expected = WholeWordsStepByStep(line, text, replacement, cs);
    std::string out;
    bool changed = TLineReplacer(Request(cs ? WordsCase : Words, text, replacement)).Change(line, out);
    // When Change reports no change, the line itself has to equal the model's result; the output
    // string is not looked at.
    ASSERT_EQ(changed ? out : line, expected)
        << "'" << text << "' -> '" << replacement << "' in '" << line << "'";
  }
}

TEST(ReplaceFile, EncodingsAndLineEnds) {
  struct Case {
    const char* Name;
    std::string Before;
    Mode M;
    const char* Text;
    const char* Replacement;
    std::string After;
  };
  const std::string bom = "\xEF\xBB\xBF";
  // The rules behind the rows: a changed file is written with CR LF after each line, the last one
  // included. A lone CR or LF is one break, so LF CR is two. One invalid sequence makes an
  // unmarked file a code page file, whose valid pair \xC3\xA9 then stays two separate characters.
  // A pure ASCII file that gains é gets it as UTF-8, two bytes, while the file with \xE9 gets one
  // byte. Texts with a NUL need their length given, since a plain literal would end there. "COLE"
  // is split off because C is a hex digit.
  const Case cases[] = {
      {"utf8 with LF", bom + "one cat\ntwo\n", Plain, "cat", "dog", bom + "one dog\r\ntwo\r\n"},
      {"utf8 keeps one of three empty lines", bom + "cat\n\n\n\n", Plain, "cat", "dog", bom + "dog\r\n\r\n"},
      {"utf8 bad bytes on an untouched line", bom + "x\xFF\xFEy\ncat", Plain, "cat", "dog",
       bom + "x\xFF\xFEy\r\ndog\r\n"},
      {"utf16", "\xFF\xFE" + Units16("a cat\r\nb"), Plain, "cat", "dog",
       "\xFF\xFE" + Units16("a dog\r\nb\r\n")},
      {"utf16 any script", "\xFF\xFE" + std::string("\xBA\x03\x20\x00", 4), Plain, "κ", "k",
       "\xFF\xFE" + Units16("k \r\n")},
      {"ansi letters", "caf\xE9 cat", Plain, "café", "tea", "tea cat\r\n"},
      {"ansi gains a letter", "caf\xE9 cat", Plain, "cat", "\xC3\xA9t\xC3\xA9", "caf\xE9 \xE9t\xE9\r\n"},
      {"ascii gains a letter in UTF-8", "cat", Plain, "cat", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9\r\n"},
      {"utf8 without mark stays utf8", "na\xC3\xAFve cat\r", Plain, "cat", "dog", "na\xC3\xAFve dog\r\n"},
      {"utf8 without mark keeps the other bytes", "premi\xC3\xA8re\nle caf\xC3\xA9 noir\nfin", Plain, "café",
       "th\xC3\xA9", "premi\xC3\xA8re\r\nle th\xC3\xA9 noir\r\nfin\r\n"},
      {"utf8 without mark, any case", "\xC3\x89" "COLE cat", Plain, "école", "\xC3\xA9" "cole", "\xC3\xA9" "cole cat\r\n"},
      {"invalid utf8 is ansi", "caf\xE9 \xC3\xA9 cat", Plain, "café", "tea", "tea \xC3\xA9 cat\r\n"},
      {"undefined code page bytes kept", "\x81\x8D\n\x90 cat", Plain, "cat", "dog",
       "\x81\x8D\r\n\x90 dog\r\n"},
      {"NUL is kept", std::string("a\0b cat\nz", 9), Plain, "cat", "dog",
       std::string("a\0b dog\r\nz\r\n", 12)},
      {"CR, LF and CR LF", "cat\rx\n\ny\r\n", Plain, "cat", "dog", "dog\r\nx\r\n\r\ny\r\n"},
      {"LF CR is two breaks", "cat\n\rx", Plain, "cat", "dog", "dog\r\n\r\nx\r\n"},
      {"ansi may become empty", "cat\n", Plain, "cat", "", "\r\n"},
  };
  for (const Case& c : cases) {
    // A folder for each case: with the fixed clock the backups of all cases would otherwise want
    // the same name.
    TempDir t;
    std::string path = t / "f.txt";
    WriteFile(path, c.Before);
    TScriptedPrompter prompter;
    TReplaceCounters counters;
    TReplaceHooks hooks;
    hooks.Now = FixedTime;
    EXPECT_EQ(SearchAndReplaceInFile(path, Request(c.M, c.Text, c.Replacement), counters, prompter, hooks),
              TReplaceFileResult::Replaced)
        << c.Name;
    EXPECT_EQ(ReadFile(path), c.After) << c.Name;
    // The backup has the old bytes exactly, with the old line ends, not the CR LF form written to
    // the file.
    EXPECT_EQ(ReadFile(t / "f.txt_20240131_235959_123.bak"), c.Before) << c.Name;
    // Messages[0] is read only when the check fails, that is, when there is a message to show.
    EXPECT_TRUE(prompter.Messages.empty()) << c.Name << ": " << prompter.Messages[0];
  }
}

// A CR LF whose two bytes fall into different reads is one line break, and a long file is
// processed whole.
TEST(ReplaceFile, LineBreakAcrossReads) {
  TempDir t;
  std::string path = t / "big.txt";
  std::string before(1 << 20, 'x');
  // The CR is the last byte of the first 1 MiB, at offset 1048575, and the LF appended next is the
  // first byte after it.
  before[(1 << 20) - 1] = '\r';
  before += "\ncat\n";
  WriteFile(path, before);
  TScriptedPrompter prompter;
  TReplaceCounters counters;
  ASSERT_EQ(SearchAndReplaceInFile(path, Request(Plain, "cat", "dog"), counters, prompter),
            TReplaceFileResult::Replaced);
  std::string after = ReadFile(path);
  // One byte more: the CR LF keeps its two bytes and the LF after "cat" becomes CR LF. Were the
  // split pair taken for two breaks, the file would grow by three.
  EXPECT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.substr((1 << 20) - 1), "\r\ndog\r\n");
}

TEST(ReplaceFile, BackupNameAndKeptAttributes) {
  TempDir t;
  // Any bytes in a name.
  std::string path = t / "odd\n|\xFF_";
  WriteFile(path, "cat\n");
  // A mode unlike the usual 0644, so that a file created with default rights would be noticed.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  TScriptedPrompter prompter;
  TReplaceCounters counters;
  TReplaceHooks hooks;
  hooks.Now = FixedTime;
  // Twice within the same millisecond: the second backup takes the next free name.
  ASSERT_EQ(SearchAndReplaceInFile(path, Request(Plain, "cat", "dog"), counters, prompter, hooks),
            TReplaceFileResult::Replaced);
  // The clock still gives millisecond 123, whose name the first backup holds, so this one moves on
  // to 124 instead of overwriting it.
  ASSERT_EQ(SearchAndReplaceInFile(path, Request(Plain, "dog", "eel"), counters, prompter, hooks),
            TReplaceFileResult::Replaced);
  EXPECT_EQ(ReadFile(path), "eel\r\n");
  EXPECT_EQ(ReadFile(path + "20240131_235959_123.bak"), "cat\n");  // the name already ends with "_"
  EXPECT_EQ(ReadFile(path + "20240131_235959_124.bak"), "dog\r\n");
  // Both the rewritten file and its backup must carry the mode and owner of the file as it was
  // before the first replace.
  for (const std::string& p : {path, path + "20240131_235959_123.bak"}) {
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits together with set-user, set-group
    // and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << p;
    EXPECT_EQ(st.st_uid, before.st_uid);
    EXPECT_EQ(st.st_gid, before.st_gid);
  }
  // A name that does not end in an underscore gets one before the stamp, unlike the name above.
  EXPECT_EQ(BackupFileName("/d/a.txt", FixedTime()), "/d/a.txt_20240131_235959_123.bak");
  // The counters add up over calls: each of the two replaces changed one line in one file.
  EXPECT_EQ(counters.ChangedLines, 2);
  EXPECT_EQ(counters.AffectedFiles, 2);
}

TEST(ReplaceFile, UntouchedFiles) {
  TempDir t;
  WriteFile(t / "plain.txt", "nothing here\n");
  WriteFile(t / "empty.txt", "");
  // The length 7 keeps the NUL and the "cat" after it. The search text is there, so the file is
  // passed over for being binary, not for lack of a match.
  WriteFile(t / "bin.dat", std::string("MZ\x90\0cat", 7));
  struct stat before;
  ASSERT_EQ(stat((t / "plain.txt").c_str(), &before), 0);
  TScriptedPrompter prompter;
  TReplaceCounters counters;
  std::vector<std::string> notes;
  TReplaceHooks hooks;
  hooks.Note = [&](const std::string& s) { notes.push_back(s); };
  TReplaceRequest request = Request(Plain, "cat", "dog");
  EXPECT_EQ(SearchAndReplaceInFile(t / "plain.txt", request, counters, prompter, hooks),
            TReplaceFileResult::Unchanged);
  EXPECT_EQ(SearchAndReplaceInFile(t / "empty.txt", request, counters, prompter, hooks),
            TReplaceFileResult::Unchanged);
  // A missing file and, below, a folder count as unchanged: neither gives a message or a note.
  EXPECT_EQ(SearchAndReplaceInFile(t / "gone.txt", request, counters, prompter, hooks),
            TReplaceFileResult::Unchanged);
  EXPECT_EQ(SearchAndReplaceInFile(t.Path(), request, counters, prompter, hooks),
            TReplaceFileResult::Unchanged);
  EXPECT_EQ(SearchAndReplaceInFile(t / "bin.dat", request, counters, prompter, hooks),
            TReplaceFileResult::Skipped);
  // Just the binary file is reported; the other four calls leave the list alone.
  EXPECT_EQ(notes, std::vector<std::string>{"binary file skipped: " + (t / "bin.dat")});
  EXPECT_TRUE(prompter.Messages.empty());
  struct stat after;
  ASSERT_EQ(stat((t / "plain.txt").c_str(), &after), 0);
  // A replace puts a new file in the old one's place, which would give the name another inode. The
  // same inode therefore shows that no rewrite took place, even one with equal text.
  EXPECT_EQ(after.st_ino, before.st_ino);  // not rewritten
  EXPECT_EQ(Listing(t.Path()),
            (std::vector<std::string>{"bin.dat", "empty.txt", "plain.txt"}));  // no backups
  EXPECT_EQ(counters.ChangedLines, 0);
}

// Text the file's encoding cannot hold back is not written: the file stays as it was, without a
// backup.
TEST(ReplaceFile, RefusesWhatTheEncodingCannotHold) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string Before;
    const char* Text;
    const char* Replacement;
  };
  // Each row has a match, so the refusal comes from writing the changed line back. A bad byte
  // matters just there: on a line without a match it is copied as it is, as the encoding test
  // above shows. The last row spells its length, 8, because of the zero bytes.
  const Case cases[] = {
      {"caf\xE9 a cat", "cat", "\xE2\x86\x92"},                          // an arrow in Windows-1252
      {bom + "cat \xFF", "cat", "dog"},                                  // a broken byte on the changed line
      {"\xFF\xFE" + std::string("c\0a\0t\0\x00\xD8", 8), "cat", "dog"},  // a lone surrogate
  };
  for (const Case& c : cases) {
    TempDir t;
    WriteFile(t / "f.txt", c.Before);
    TScriptedPrompter prompter;
    TReplaceCounters counters;
    EXPECT_EQ(SearchAndReplaceInFile(t / "f.txt", Request(Plain, c.Text, c.Replacement), counters, prompter),
              TReplaceFileResult::Failed);
    EXPECT_EQ(ReadFile(t / "f.txt"), c.Before);
    EXPECT_EQ(Listing(t.Path()), std::vector<std::string>{"f.txt"});
    ASSERT_EQ(prompter.Messages.size(), 1u);
    // rfind with position 0 tests whether the message starts with this text; the reason after
    // "Details: " is left open.
    EXPECT_EQ(prompter.Messages[0].rfind("Could not save file: " + (t / "f.txt") + "\r\nDetails: ", 0), 0u);
    EXPECT_EQ(counters.AffectedFiles, 0);
  }
}

// Whatever goes wrong between reading and writing, the file keeps its old text (or the other
// program's) and no temporary file stays behind.
TEST(ReplaceFile, FailuresLoseNothing) {
  // Inject gets the temporary folder's root and runs at the step At. Backup tells whether a backup
  // is expected beside the file. An empty Left means the name is gone, a third state beside a text
  // and a folder.
  struct Case {
    const char* Name;
    TReplaceStep At;
    std::function<void(const std::string& dir)> Inject;
    const char* MessageStart;
    bool Backup;
    const char* Left;  // what f.txt holds afterwards; nullptr: it is a folder
  };
  // Scanned comes after the first reading and before the backup; BackedUp comes after the backup
  // and before the file is exchanged. That order decides which message is due: a folder lost at
  // Scanned already fails the backup, the other changes fail the save.
  const Case cases[] = {
      {"folder moved away", TReplaceStep::Scanned,
       [](const std::string& dir) { fs::rename(dir + "/sub", dir + "/moved"); }, "Could not backup file ",
       false, nullptr},
      {"file replaced by a folder", TReplaceStep::BackedUp,
       [](const std::string& dir) {
         fs::remove(dir + "/sub/f.txt");
         fs::create_directory(dir + "/sub/f.txt");
       },
       "Could not save file: ", true, nullptr},
      {"changed by another program", TReplaceStep::BackedUp,
       [](const std::string& dir) { WriteFile(dir + "/sub/f.txt", "theirs cat\n"); },
       "Could not save file: ", true, "theirs cat\n"},
      {"file vanishes", TReplaceStep::BackedUp,
       [](const std::string& dir) { fs::remove(dir + "/sub/f.txt"); }, "Could not save file: ", true, ""},
      {"file grows", TReplaceStep::Scanned,
       [](const std::string& dir) {
         // Appending leaves the 8 bytes already scanned as they were, so comparing only the known
         // part would miss the change. The backup must still hold just those 8 bytes.
         FILE* f = std::fopen((dir + "/sub/f.txt").c_str(), "ab");
         std::fputs("more cat\n", f);
         std::fclose(f);
       },
       "Could not save file: ", true, "one cat\nmore cat\n"},
      {"file shrinks", TReplaceStep::BackedUp,
       [](const std::string& dir) { truncate((dir + "/sub/f.txt").c_str(), 3); }, "Could not save file: ", true,
       "one"},
  };
  for (const Case& c : cases) {
    TempDir t;
    const std::string path = t / "sub/f.txt";
    WriteFile(path, "one cat\n");
    TScriptedPrompter prompter;
    TReplaceCounters counters;
    TReplaceHooks hooks;
    hooks.Now = FixedTime;
    // Called from within the replace, so the change happens while it is under way, between two of
    // its steps.
    hooks.OnStep = [&](TReplaceStep step, const std::string&) {
      if (step == c.At) c.Inject(t.Path());
    };
    EXPECT_EQ(SearchAndReplaceInFile(path, Request(Plain, "cat", "dog"), counters, prompter, hooks),
              TReplaceFileResult::Failed)
        << c.Name;
    ASSERT_EQ(prompter.Messages.size(), 1u) << c.Name;
    EXPECT_EQ(prompter.Messages[0].rfind(c.MessageStart + path, 0), 0u)
        << c.Name << ": " << prompter.Messages[0];
    EXPECT_EQ(counters.AffectedFiles, 0) << c.Name;
    // Needs its own checks: the folder "sub" is gone, and listing it below would throw. Its file
    // is looked for under the new name instead.
    if (std::string(c.Name) == "folder moved away") {
      EXPECT_FALSE(fs::exists(t / "sub")) << "a folder moved away is not made again";
      EXPECT_EQ(ReadFile(t / "moved/f.txt"), "one cat\n");
      EXPECT_EQ(Listing(t / "moved"), std::vector<std::string>{"f.txt"});
      continue;
    }
    // Built in sorted order, as Listing returns it: "f.txt" is a prefix of the backup's name and
    // so comes first.
    std::vector<std::string> expected = {"f.txt"};
    if (c.Backup) expected.push_back("f.txt_20240131_235959_123.bak");
    if (c.Left && !*c.Left) expected.erase(expected.begin());  // vanished
    EXPECT_EQ(Listing(t / "sub"), expected) << c.Name;
    if (c.Backup) {  // the file as it was read
      EXPECT_EQ(ReadFile(t / "sub/f.txt_20240131_235959_123.bak"), "one cat\n") << c.Name;
    }
    if (!c.Left) {
      EXPECT_TRUE(fs::is_directory(path)) << c.Name;
    } else if (*c.Left) {
      EXPECT_EQ(ReadFile(path), c.Left) << c.Name;
    }
  }
}

TEST(ReplaceFile, FullDiskLeavesTheFile) {
  TempDir t;
  const std::string path = t / "f.txt";
  const std::string before = "cat " + std::string(4096, 'x') + "\n";
  WriteFile(path, before);
  TScriptedPrompter prompter;
  TReplaceCounters counters;
  TReplaceHooks hooks;
  hooks.Now = FixedTime;
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past the size limit raises SIGXFSZ, which by default ends the process. Ignored, it
  // lets the write fail with EFBIG, which stands in for a full disk.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  hooks.OnStep = [&](TReplaceStep step, const std::string&) {
    // The limit waits for the backup, which at 4101 bytes could not be written under it.
    if (step != TReplaceStep::BackedUp) return;
    struct rlimit small = saved;
    // Only the soft limit is lowered; the hard one stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &small);
  };
  TReplaceFileResult r =
      SearchAndReplaceInFile(path, Request(Plain, "cat", "dog"), counters, prompter, hooks);
  // Put back before the checks, because the limit and the signal setting apply to the whole test
  // process and would spoil later tests that write files.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(r, TReplaceFileResult::Failed);
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(ReadFile(t / "f.txt_20240131_235959_123.bak"), before);
  EXPECT_EQ(Listing(t.Path()), (std::vector<std::string>{"f.txt", "f.txt_20240131_235959_123.bak"}));
  ASSERT_EQ(prompter.Messages.size(), 1u);
  EXPECT_EQ(prompter.Messages[0], "Could not save file: " + path + "\r\nDetails: " + std::strerror(EFBIG));
}

TEST(ReplaceFile, ReadOnlyAndLinks) {
  TempDir t;
  WriteFile(t / "ro.txt", "cat\n");
  // The folder itself stays writable, so exchanging the file by name would be possible in spite of
  // this mode. The expected message shows that the file's own mode is respected.
  ASSERT_EQ(chmod((t / "ro.txt").c_str(), 0444), 0);
  WriteFile(t / "real.txt", "cat\n");
  // The target is relative and so is resolved from the link's own folder.
  ASSERT_EQ(symlink("real.txt", (t / "link.txt").c_str()), 0);
  TScriptedPrompter prompter;
  TReplaceCounters counters;
  TReplaceHooks hooks;
  hooks.Now = FixedTime;
  EXPECT_EQ(SearchAndReplaceInFile(t / "ro.txt", Request(Plain, "cat", "dog"), counters, prompter, hooks),
            TReplaceFileResult::Failed);
  EXPECT_EQ(ReadFile(t / "ro.txt"), "cat\n");
  ASSERT_EQ(prompter.Messages.size(), 1u);
  EXPECT_EQ(prompter.Messages[0],
            "Could not save file: " + (t / "ro.txt") + "\r\nDetails: the file is read-only");
  // A link is never followed: neither it nor the file it names changes, and the message says why.
  EXPECT_EQ(SearchAndReplaceInFile(t / "link.txt", Request(Plain, "cat", "dog"), counters, prompter, hooks),
            TReplaceFileResult::Failed);
  EXPECT_TRUE(fs::is_symlink(t / "link.txt"));
  EXPECT_EQ(ReadFile(t / "real.txt"), "cat\n");
  // Neither refusal leaves a backup or a temporary file.
  EXPECT_EQ(Listing(t.Path()), (std::vector<std::string>{"link.txt", "real.txt", "ro.txt"}));
  ASSERT_EQ(prompter.Messages.size(), 2u);
  EXPECT_EQ(prompter.Messages[1], "Could not save file: " + (t / "link.txt") +
                                      "\r\nDetails: it is a symbolic link, which is not followed");
}

// A link put in place of a found file (or of its folder) while the replace runs must not lead the
// write outside: the file outside keeps its text, and nothing is left behind in either folder.
TEST(ReplaceFile, LinksSwappedInAreNotFollowed) {
  struct Case {
    const char* Name;
    TReplaceStep At;
    bool FolderLink;  // the folder, not the file, becomes a link
  };
  const Case cases[] = {
      {"file before the backup", TReplaceStep::Scanned, false},
      {"file before the write", TReplaceStep::BackedUp, false},
      {"folder before the write", TReplaceStep::BackedUp, true},
  };
  for (const Case& c : cases) {
    TempDir t;
    const std::string path = t / "tree/f.txt";
    WriteFile(path, "one cat\n");
    WriteFile(t / "outside/secret.txt", "cat secret\n");
    TScriptedPrompter prompter;
    TReplaceCounters counters;
    TReplaceHooks hooks;
    hooks.Now = FixedTime;
    hooks.OnStep = [&](TReplaceStep step, const std::string&) {
      if (step != c.At) return;
      if (c.FolderLink) {
        // The name "tree" now leads to the outside folder, and the file there is renamed to f.txt.
        // The old path thus reaches an existing file with a match in it, which a write going by
        // the path alone would change.
        fs::rename(t / "tree", t / "tree.old");
        fs::create_directory_symlink(t / "outside", t / "tree");
        fs::rename(t / "outside/secret.txt", t / "outside/f.txt");
      } else {
        fs::remove(path);
        fs::create_symlink(t / "outside/secret.txt", path);
      }
    };
    TReplaceFileResult r = SearchAndReplaceInFile(path, Request(Plain, "cat", "dog"), counters, prompter, hooks);
    const std::string outside = c.FolderLink ? t / "outside/f.txt" : t / "outside/secret.txt";
    EXPECT_EQ(ReadFile(outside), "cat secret\n") << c.Name;
    // One entry, the outside file: neither a backup nor a temporary copy was made through the
    // link.
    EXPECT_EQ(Listing(t / "outside").size(), 1u) << c.Name;
    if (c.FolderLink) {
      // The folder the name leads to is no longer the one that was read: nothing is written, the
      // real folder keeps the old text and its backup, and no temporary file.
      EXPECT_EQ(r, TReplaceFileResult::Failed) << c.Name;
      EXPECT_EQ(ReadFile(t / "tree.old/f.txt"), "one cat\n");
      // The backup was made before the swap and moved along with the folder.
      EXPECT_EQ(Listing(t / "tree.old"), (std::vector<std::string>{"f.txt", "f.txt_20240131_235959_123.bak"}));
      EXPECT_EQ(prompter.Messages,
                std::vector<std::string>{"Could not save file: " + path + "\r\nDetails: the folder was moved or replaced"});
      continue;
    }
    EXPECT_EQ(r, TReplaceFileResult::Failed) << c.Name;
    ASSERT_EQ(prompter.Messages.size(), 1u) << c.Name;
    EXPECT_EQ(prompter.Messages[0], "Could not save file: " + path + "\r\nDetails: the file was changed by another program");
    // The backup is expected in both file cases, also where the link was put in before the backup
    // step.
    EXPECT_EQ(Listing(t / "tree"), (std::vector<std::string>{"f.txt", "f.txt_20240131_235959_123.bak"})) << c.Name;
    EXPECT_EQ(counters.AffectedFiles, 0) << c.Name;
    // The link is still a link: the new text was not put in its place either.
    EXPECT_TRUE(fs::is_symlink(path)) << c.Name;
  }
}

// Cancelled inside a file (on the first pass or while the new text is written): the file keeps its
// bytes, and neither a temporary file nor a backup of the unchanged file stays.
TEST(ReplaceFile, CancelInsideAFileDropsItsNewText) {
  // The first value stops at the first question, 100 stops within the first pass, and 200 stops 44
  // questions into the second pass, since 200 - 156 = 44.
  for (int cancelAfter : {1, 100, 200}) {
    TempDir t;
    std::string body;
    for (int i = 0; i < 40000; ++i) body += "cat line " + std::to_string(i) + "\n";
    WriteFile(t / "big.txt", body);
    WriteFile(t / "next.txt", "cat\n");
    TScriptedPrompter prompter;
    prompter.Answers = {TPromptAnswer::Yes};
    TReplaceHooks hooks;
    hooks.Now = FixedTime;
    int asked = 0;
    bool backedUp = false;
    hooks.OnStep = [&](TReplaceStep step, const std::string&) { backedUp |= step == TReplaceStep::BackedUp; };
    // Stays true once the count is reached, so a later question can't revive the run.
    hooks.Cancel = [&] { return ++asked >= cancelAfter; };
    TReplaceOutcome o =
        ReplaceInFiles({t / "big.txt", t / "next.txt"}, Request(Plain, "cat", "dog"), prompter, hooks);
    EXPECT_TRUE(o.Stopped) << cancelAfter;
    EXPECT_EQ(o.Counters.AffectedFiles, 0) << cancelAfter;
    EXPECT_EQ(ReadFile(t / "big.txt"), body) << cancelAfter;
    EXPECT_EQ(ReadFile(t / "next.txt"), "cat\n") << cancelAfter;
    // With 200 a backup had been made by then, so this also shows that it is removed again.
    EXPECT_EQ(Listing(t.Path()), (std::vector<std::string>{"big.txt", "next.txt"})) << cancelAfter;
    // 40,000 lines ask 156 times per pass: 200 stops in the second pass, after the backup was made.
    EXPECT_EQ(backedUp, cancelAfter > 156) << cancelAfter;
    EXPECT_EQ(prompter.Messages, std::vector<std::string>{"No replacements were performed"});
  }
}

TEST(ReplaceFile, LongNamesGetAShortenedBackupName) {
  const TDateTime now = FixedTime();
  // The stamp has 24 bytes, and a file name may have 255 on common Linux file systems, which
  // leaves 231 for the old name. In the euro row 229 + 3 = 232 is one too many, so the whole
  // character goes and 229 bytes remain.
  const std::string stamp = "_20240131_235959_123.bak";
  struct Case {
    std::string Name;
    std::string Expected;
  };
  const std::string euro = "\xE2\x82\xAC";  // 3 bytes
  const std::vector<Case> cases = {
      {"/d/a.txt", "/d/a.txt" + stamp},
      {"/d/" + std::string(231, 'n'), "/d/" + std::string(231, 'n') + stamp},  // fits exactly
      {"/d/" + std::string(232, 'n'), "/d/" + std::string(231, 'n') + stamp},
      {"/d/" + std::string(255, 'n'), "/d/" + std::string(231, 'n') + stamp},
      // The cut would fall inside the last character: it is left out whole.
      {"/d/" + std::string(229, 'n') + euro + "x", "/d/" + std::string(229, 'n') + stamp},
      {std::string(255, 'n'), std::string(231, 'n') + stamp},
  };
  for (const Case& c : cases) {
    std::string b = BackupFileName(c.Name, now);
    EXPECT_EQ(b, c.Expected) << c.Name.size();
    // Measures only the part after the last slash, because the limit applies to a name and not to
    // the path; the last row has no slash at all.
    EXPECT_LE(b.size() - (b.rfind('/') == std::string::npos ? 0 : b.rfind('/') + 1), 255u);
  }
  // And the longest name can really be replaced.
  TempDir t;
  const std::string path = t / std::string(255, 'n');
  WriteFile(path, "cat\n");
  TScriptedPrompter prompter;
  TReplaceCounters counters;
  TReplaceHooks hooks;
  hooks.Now = FixedTime;
  EXPECT_EQ(SearchAndReplaceInFile(path, Request(Plain, "cat", "dog"), counters, prompter, hooks),
            TReplaceFileResult::Replaced);
  EXPECT_EQ(ReadFile(path), "dog\r\n");
  EXPECT_EQ(ReadFile(t / (std::string(231, 'n') + stamp)), "cat\n");
  EXPECT_TRUE(prompter.Messages.empty());
}

TEST(ReplaceFile, BreakingAHardLinkIsTold) {
  TempDir t;
  WriteFile(t / "a.txt", "cat\n");
  // Two names for one file. The replace gives a.txt a new file, so b.txt keeps the old one, and
  // the note counts 2 - 1 = 1 other name.
  ASSERT_EQ(link((t / "a.txt").c_str(), (t / "b.txt").c_str()), 0);
  TScriptedPrompter prompter;
  TReplaceCounters counters;
  TReplaceHooks hooks;
  hooks.Now = FixedTime;
  std::vector<std::string> notes;
  hooks.Note = [&](const std::string& n) { notes.push_back(n); };
  EXPECT_EQ(SearchAndReplaceInFile(t / "a.txt", Request(Plain, "cat", "dog"), counters, prompter, hooks),
            TReplaceFileResult::Replaced);
  EXPECT_EQ(ReadFile(t / "a.txt"), "dog\r\n");
  EXPECT_EQ(ReadFile(t / "b.txt"), "cat\n");
  EXPECT_EQ(notes, std::vector<std::string>{"hard link broken: " + (t / "a.txt") +
                                            " is now a file of its own; its 1 other name(s) keep the old text"});
  // A file with one name says nothing.
  notes.clear();
  // The first replace left b.txt as the sole name of the old file, so no link is broken now. It
  // still holds "cat", which makes this a real replace.
  EXPECT_EQ(SearchAndReplaceInFile(t / "b.txt", Request(Plain, "cat", "dog"), counters, prompter, hooks),
            TReplaceFileResult::Replaced);
  EXPECT_TRUE(notes.empty());
}

TEST(ReplaceOperation, MessagesQuestionAndSummary) {
  TempDir t;
  WriteFile(t / "a.txt", "cat\nx\ncat cat\n");
  WriteFile(t / "b.txt", "CAT\n");
  WriteFile(t / "c.bak", "cat\n");
  WriteFile(t / "d.txt", "dog\n");
  const std::vector<std::string> paths = {t / "a.txt", t / "b.txt", t / "c.bak", t / "d.txt"};

  TScriptedPrompter p1;
  // An empty search text ends the operation before the question is asked.
  ReplaceInFiles(paths, Request(Plain, "", "x"), p1);
  EXPECT_EQ(p1.Messages, std::vector<std::string>{"Please enter a search pattern"});
  EXPECT_TRUE(p1.Questions.empty());

  TScriptedPrompter p2;
  ReplaceInFiles({}, Request(Plain, "cat", "x"), p2);
  EXPECT_EQ(p2.Messages,
            std::vector<std::string>{"Select the files you want to perform \"search and replace\" to."});

  // No answer is scripted, and the question then counts as declined. The same path 1,234 times is
  // enough to show the thousands separator in the question.
  TScriptedPrompter p3;  // declined
  TReplaceOutcome declined =
      ReplaceInFiles(std::vector<std::string>(1234, t / "a.txt"), Request(Plain, "cat", "x"), p3);
  EXPECT_EQ(p3.Questions, std::vector<std::string>{
                              "Are you sure you want to perform replacement in 1,234 selected files?"});
  EXPECT_TRUE(p3.Messages.empty());
  EXPECT_FALSE(declined.Started);
  EXPECT_EQ(ReadFile(t / "a.txt"), "cat\nx\ncat cat\n");

  TScriptedPrompter p4;
  p4.Answers = {TPromptAnswer::Yes};
  TReplaceOutcome done = ReplaceInFiles(paths, Request(Plain, "cat", "dog"), p4);
  EXPECT_EQ(p4.Messages, std::vector<std::string>{"3 replacements in a total of 2 affected files"});
  EXPECT_EQ(ReadFile(t / "a.txt"), "dog\r\nx\r\ndog dog\r\n");
  EXPECT_EQ(ReadFile(t / "b.txt"), "dog\r\n");
  EXPECT_EQ(ReadFile(t / "c.bak"), "cat\n");  // backups are never changed
  EXPECT_EQ(done.Counters.AffectedFiles, 2);

  TScriptedPrompter p5;
  p5.Answers = {TPromptAnswer::Yes};
  // The first run left "cat" in c.bak alone, and backups are passed over, so there is nothing to
  // do.
  ReplaceInFiles(paths, Request(Plain, "cat", "dog"), p5);
  EXPECT_EQ(p5.Messages, std::vector<std::string>{"No replacements were performed"});

  TScriptedPrompter p6;  // an invalid expression ends it before anything is asked or touched
  TReplaceOutcome bad = ReplaceInFiles(paths, Request(Regex, "(", "x"), p6);
  EXPECT_TRUE(bad.Aborted);
  ASSERT_EQ(p6.Messages.size(), 1u);
  EXPECT_EQ(p6.Messages[0].rfind("Regular expression ( is not valid.\r\n", 0), 0u);
  EXPECT_TRUE(p6.Questions.empty());
}

TEST(ReplaceOperation, StopsBetweenFiles) {
  TempDir t;
  WriteFile(t / "a.txt", "cat\n");
  WriteFile(t / "b.txt", "cat\n");
  TScriptedPrompter prompter;
  prompter.Answers = {TPromptAnswer::Yes};
  TReplaceHooks hooks;
  std::vector<size_t> progress;
  // Packs both numbers into one: after file 1 of 2 the value is 1 * 10 + 2 = 12.
  hooks.Progress = [&](size_t k, size_t n) { progress.push_back(k * 10 + n); };
  // False before the first file and true once it has reported progress. Unlike Cancel, which drops
  // the file in hand, Stop keeps the finished file, and the summary counts it.
  hooks.Stop = [&] { return progress.size() == 1; };
  TReplaceOutcome o =
      ReplaceInFiles({t / "a.txt", t / "b.txt"}, Request(Plain, "cat", "dog"), prompter, hooks);
  EXPECT_TRUE(o.Stopped);
  EXPECT_EQ(progress, std::vector<size_t>{12});
  EXPECT_EQ(ReadFile(t / "a.txt"), "dog\r\n");
  EXPECT_EQ(ReadFile(t / "b.txt"), "cat\n");
  EXPECT_EQ(prompter.Messages, std::vector<std::string>{"1 replacements in a total of 1 affected files"});
}

TEST(ReplaceOperation, TemplatePanel) {
  TReplaceTemplate t;
  t.Find = "<%1>";
  t.Replace = "[%1] %1";
  // Two levels: %1^ in the value takes the sub-value first, so "v%1^-%1^" with 7 becomes "v7-7".
  // That result then fills each %1 in the find and replace texts, also where it occurs twice.
  t.Value = "v%1^-%1^";
  t.SubValue = "7";
  std::string contents, replacement;
  ApplyReplaceTemplate(t, contents, replacement);
  EXPECT_EQ(contents, "<v7-7>");
  EXPECT_EQ(replacement, "[v7-7] v7-7");
}

TEST(ReplaceOperation, FormatThousands) {
  // 999 and 1000 lie on either side of the first separator, and the minus sign is not counted as a
  // digit when the groups are made.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {-1234, "-1,234"}};
  for (const auto& [v, s] : cases) EXPECT_EQ(FormatThousands(v), s);
}

}  // namespace
}  // namespace lodexa
