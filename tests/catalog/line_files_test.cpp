/*
 * Checks line-based files from both sides, reading and writing, against three layouts: plain text,
 * text inside one zlib stream, and an extended volume, which is a readable header, the bytes 00 00
 * 01 and then a zlib stream. The reading tests mostly assemble raw bytes in a temporary folder and
 * compare the decoded UTF-8 lines, so the layout is pinned down independently of the writer. The
 * later tests cover damaged input, early stops, block borders, commit behaviour and field
 * escaping.
 */
#include "catalog/line_files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>

#include "test_util.h"

namespace lodexa {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A std::string rather than a literal, so that + with the literals below concatenates.
const std::string kBom = "\xEF\xBB\xBF";

// compress2 takes the buffer's capacity in size and returns the written length there. Without the
// final resize, unused zero bytes would follow the stream, and the reader rejects bytes after its
// end.
std::string Zlib(std::string_view text, int level = 1) {
  uLongf size = compressBound(text.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                      text.size(), level),
            Z_OK);
  out.resize(size);
  return out;
}

// Without a result pointer, a failed load fails the test here; with one, the caller judges the
// outcome itself.
std::vector<std::string> Load(const std::string& path, TLoadLinesResult* result = nullptr) {
  std::vector<std::string> lines;
  TLoadLinesResult r = LoadLinesFromFile(path, lines);
  if (result) *result = r;
  else EXPECT_TRUE(r.Ok) << r.Error;
  return lines;
}

using Lines = std::vector<std::string>;

TEST(LoadLinesFromFile, Utf8WithBomAnyLineEnd) {
  TempDir dir;
  WriteFile(dir / "a.txt", kBom + "one\r\ntwo\nthree\rfour\r\n");
  EXPECT_EQ(Load(dir / "a.txt"), (Lines{"one", "two", "three", "four"}));
  // An empty line in the middle counts, and so does a last line without a line end, whereas the
  // closing CR LF above adds no fifth line.
  WriteFile(dir / "b.txt", kBom + "one\r\n\r\nlast");
  EXPECT_EQ(Load(dir / "b.txt"), (Lines{"one", "", "last"}));
}

TEST(LoadLinesFromFile, EmptyFileHasNoLines) {
  TempDir dir;
  WriteFile(dir / "e.txt", "");
  EXPECT_TRUE(Load(dir / "e.txt").empty());
  WriteFile(dir / "bom.txt", kBom);
  EXPECT_TRUE(Load(dir / "bom.txt").empty());
  // Two of the three mark bytes are not a mark, so they stay as the content of one line.
  WriteFile(dir / "b2.txt", "\xEF\xBB");
  EXPECT_EQ(Load(dir / "b2.txt").size(), 1u);
}

TEST(LoadLinesFromFile, Utf16LittleEndian) {
  TempDir dir;
  std::string bytes = "\xFF\xFE";
  // U+1F600 takes two UTF-16 units, which must be joined into one four-byte UTF-8 sequence.
  std::u16string text = u"caf\u00e9\r\n\U0001F600x\r\nend";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  WriteFile(dir / "w.txt", bytes);
  EXPECT_EQ(Load(dir / "w.txt"), (Lines{"caf\xC3\xA9", "\xF0\x9F\x98\x80x", "end"}));
}

TEST(LoadLinesFromFile, AnsiWithoutBomIsWindows1252UnlessUtf8) {
  TempDir dir;
  // The encoding is chosen per line: E9 alone is invalid UTF-8 and is converted, while C3 AF on
  // the next line is valid and must not be encoded a second time.
  WriteFile(dir / "a.txt", "caf\xE9\r\nna\xC3\xAFve\r\n");
  EXPECT_EQ(Load(dir / "a.txt"), (Lines{"caf\xC3\xA9", "na\xC3\xAFve"}));
}

TEST(LoadLinesFromFile, WholeFileZlib) {
  TempDir dir;
  WriteFile(dir / "z.bin", Zlib(kBom + "alpha\r\nbeta\r\n"));
  TLineFileKind kind;
  Lines lines;
  auto r = ForEachLineInFile(dir / "z.bin", [&](std::string_view l) { lines.emplace_back(l); return true; }, &kind);
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(kind, TLineFileKind::WholeZlib);
  EXPECT_EQ(lines, (Lines{"alpha", "beta"}));
}

TEST(LoadLinesFromFile, ExtendedVolumeGivesTheBodyOnly) {
  TempDir dir;
  Lines body = {"[catalog]", "|files|", "a|b|1|2013-01-01 00:00:00.000|2013-01-01 00:00:00.000|32", ""};
  ASSERT_TRUE(SaveExtendedVolume(body, dir / "v.lodexa_catalog", "|version|\r\n3\r\n|end-of-header|\r\n"));
  const std::string bytes = ReadFile(dir / "v.lodexa_catalog");
  EXPECT_EQ(bytes.substr(0, 8), "\xEF\xBB\xBF[exte");
  const std::string textPart = kBom + "[extended volume]\r\n|version|\r\n3\r\n|end-of-header|\r\n\r\n";
  EXPECT_EQ(bytes.substr(0, textPart.size()), textPart);
  EXPECT_EQ(bytes.substr(textPart.size(), 3), std::string("\0\0\x01", 3));
  // The size covers the text and the two zero bytes, but not the 01 after them.
  EXPECT_EQ(ExtendedVolume_HeaderSize(dir / "v.lodexa_catalog"), int64_t(textPart.size() + 2));
  EXPECT_EQ(ExtendedVolume_ReadHeader(dir / "v.lodexa_catalog"), "|version|\r\n3\r\n|end-of-header|\r\n");
  TLineFileKind kind;
  Lines lines;
  auto r = ForEachLineInFile(dir / "v.lodexa_catalog", [&](std::string_view l) { lines.emplace_back(l); return true; }, &kind);
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(kind, TLineFileKind::ExtendedVolume);
  // The empty last element only stands for the final line end, so it does not come back as a line.
  body.pop_back();
  EXPECT_EQ(lines, body);
}

TEST(LoadLinesFromFile, ExtendedVolumeWithUtf16Header) {
  TempDir dir;
  std::string bytes = "\xFF\xFE";
  for (char c : std::string("[extended volume]\r\nk\r\n\r\n")) {
    bytes += c;
    bytes += '\0';
  }
  // The separator stays three single bytes even after UTF-16 text. The last LF ends in a zero
  // byte, so three zeros precede the 01 here.
  bytes.append("\0\0\x01", 3);
  std::string body = "\xFF\xFE";
  for (char c : std::string("x\r\ny\r\n")) {
    body += c;
    body += '\0';
  }
  bytes += Zlib(body);
  WriteFile(dir / "w.bin", bytes);
  EXPECT_EQ(Load(dir / "w.bin"), (Lines{"x", "y"}));
  EXPECT_EQ(ExtendedVolume_ReadHeader(dir / "w.bin"), "k\r\n");
}

TEST(LoadLinesFromFile, SeparatorMissingIsReadAsText) {
  TempDir dir;
  WriteFile(dir / "s.txt", kBom + "[extended volume]\r\n|version|\r\n3\r\n");
  std::string message;
  // Size 0 means no header was found; the load below still succeeds and returns the marker as an
  // ordinary line.
  EXPECT_EQ(ExtendedVolume_HeaderSize(dir / "s.txt", &message), 0);
  EXPECT_EQ(message, "uncompressed-compressed volume separator not found in " + (dir / "s.txt"));
  EXPECT_EQ(Load(dir / "s.txt"), (Lines{"[extended volume]", "|version|", "3"}));
}

TEST(LoadLinesFromFile, SeparatorAcrossBlockBorder) {
  TempDir dir;
  // The filler makes pad the exact offset of the separator. With 9998 it occupies bytes 9998 to
  // 10000, and the expected size is 10000.
  for (int pad : {9996, 9997, 9998, 9999, 10000, 10001, 19990}) {
    std::string bytes = kBom + "[extended volume]\r\n";
    bytes += std::string(static_cast<size_t>(pad) - bytes.size(), 'x');
    bytes.append("\0\0\x01", 3);
    bytes += Zlib(kBom + "ok\r\n");
    WriteFile(dir / "b.bin", bytes);
    EXPECT_EQ(ExtendedVolume_HeaderSize(dir / "b.bin"), pad + 2) << pad;
    EXPECT_EQ(Load(dir / "b.bin"), (Lines{"ok"})) << pad;
  }
}

TEST(LoadLinesFromFile, TruncatedAndCorruptStreamsAreErrors) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\r\n";
  const std::string z = Zlib(kBom + text);
  const std::string head = kBom + "[extended volume]\r\nh\r\n\r\n" + std::string("\0\0\x01", 3);
  // The cuts fall just after the two-byte zlib header, in mid-data, and inside the closing
  // checksum. Even the last must yield no lines, although only one checksum byte is absent.
  for (size_t cut : {size_t(3), z.size() / 2, z.size() - 1}) {
    WriteFile(dir / "t.bin", head + z.substr(0, cut));
    TLoadLinesResult r;
    Lines lines = Load(dir / "t.bin", &r);
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Error.find("truncated"), std::string::npos) << r.Error;
    EXPECT_NE(r.Error.find(dir / "t.bin"), std::string::npos) << r.Error;
    EXPECT_TRUE(lines.empty());
  }
  std::string bad = z;
  bad[bad.size() / 2] ^= 0x55;
  bad[bad.size() / 2 + 1] ^= 0x55;
  WriteFile(dir / "c.bin", head + bad);
  TLoadLinesResult r;
  Load(dir / "c.bin", &r);
  EXPECT_FALSE(r.Ok);
  // Damage may surface as a decoding error or as a checksum mismatch, so the wording is left open.
  EXPECT_FALSE(r.Error.empty());
  // Trailing bytes after the stream.
  WriteFile(dir / "x.bin", head + z + "junk");
  Load(dir / "x.bin", &r);
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Error.find("unexpected bytes"), std::string::npos) << r.Error;
}

TEST(LoadLinesFromFile, MissingFileIsAnError) {
  TempDir dir;
  TLoadLinesResult r;
  Load(dir / "none", &r);
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Error.find(dir / "none"), std::string::npos);
  // A folder instead of a file must also give an error.
  Load(dir.Path(), &r);
  EXPECT_FALSE(r.Ok);
}

TEST(LoadLinesFromFile, GiganticLineIsAnError) {
  TempDir dir;
  std::string big(kMaxLineBytes + 10, 'a');
  WriteFile(dir / "g.txt", "first\n" + big);
  TLoadLinesResult r;
  Load(dir / "g.txt", &r);
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Error.find("Line 2 of"), std::string::npos) << r.Error;
  // Repeated letters compress to very little, so the limit has to apply to the inflated text, not
  // to the file size.
  WriteFile(dir / "g.bin", Zlib(big));
  Load(dir / "g.bin", &r);
  EXPECT_FALSE(r.Ok);
}

TEST(ForEachLineInFile, StopsEarly) {
  TempDir dir;
  WriteFile(dir / "a.txt", kBom + "1\r\n2\r\n3\r\n");
  int n = 0;
  // Returning false ends the reading: the second call makes n 2, the third line is never
  // delivered, and the result is still Ok.
  auto r = ForEachLineInFile(dir / "a.txt", [&](std::string_view) { return ++n < 2; });
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(n, 2);
}

TEST(ForEachLineInFile, CrLfSplitAcrossChunks) {
  // Lines whose CR LF falls on every possible border of the 256 KB inflate block.
  TempDir dir;
  std::string text = kBom;
  std::mt19937 rng(7);
  Lines expect;
  while (text.size() < 3 * 262144 + 100) {
    std::string l(rng() % 300, 'q');
    expect.push_back(l);
    // Each line starts with "q" or its own CR, never with LF, so a lone CR cannot merge with what
    // follows into a CR LF.
    text += l + ((rng() % 3 == 0) ? "\r" : "\r\n");
  }
  WriteFile(dir / "z.bin", Zlib(text));
  EXPECT_EQ(Load(dir / "z.bin"), expect);
  WriteFile(dir / "p.txt", text);
  EXPECT_EQ(Load(dir / "p.txt"), expect);
}

TEST(ForEachLineInFile, LargeCompressedBodiesOnTheHelperThread) {
  // More than 1 MB of compressed body: inflated on a helper thread.
  TempDir dir;
  std::mt19937_64 rng(3);
  std::string text = kBom;
  Lines expect;
  while (text.size() < 6u << 20) {
    std::string l;
    // Random digits compress poorly, which keeps the stream above the 1 MB asserted below.
    for (int k = 0; k < 4; ++k) l += std::to_string(rng());
    expect.push_back(l);
    text += l + "\r\n";
  }
  const std::string z = Zlib(text);
  ASSERT_GT(z.size(), 1u << 20);
  const std::string head = kBom + "[extended volume]\r\nh\r\n\r\n" + std::string("\0\0\x01", 3);
  WriteFile(dir / "big.bin", head + z);
  EXPECT_EQ(Load(dir / "big.bin"), expect);
  size_t n = 0;
  // Stopping after 1000 lines leaves most of the body unread, and the call must still return
  // cleanly.
  auto r = ForEachLineInFile(dir / "big.bin", [&](std::string_view) { return ++n < 1000; });
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(n, 1000u);
  WriteFile(dir / "cut.bin", head + z.substr(0, z.size() - 1000));
  TLoadLinesResult cut;
  // The cut lies near the end, so many lines can be decoded before the error, yet none may be
  // returned.
  EXPECT_TRUE(Load(dir / "cut.bin", &cut).empty());
  EXPECT_NE(cut.Error.find("truncated"), std::string::npos) << cut.Error;
  WriteFile(dir / "whole.bin", z);
  EXPECT_EQ(Load(dir / "whole.bin"), expect);
}

TEST(TLineFileWriter, NothingAppearsWithoutCommit) {
  TempDir dir;
  WriteFile(dir / "old.bin", "old");
  for (bool compress : {false, true}) {
    {
      TLineFileWriter w;
      ASSERT_TRUE(compress ? w.OpenExtendedVolume(dir / "old.bin", "h\r\n") : w.OpenPlain(dir / "old.bin"));
      for (int i = 0; i < 300000; ++i) w.WriteLine("some line of text " + std::to_string(i));
    }  // destroyed without Commit
    EXPECT_EQ(ReadFile(dir / "old.bin"), "old");
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
    // One file means that the abandoned writer left no temporary file beside the old one.
    EXPECT_EQ(files, 1u);
  }
  TLineFileWriter w;
  ASSERT_TRUE(w.OpenExtendedVolume(dir / "new.bin", "h\r\n"));
  for (int i = 0; i < 300000; ++i) w.WriteLine(std::to_string(i));
  // The writer is still alive when new.bin is read, so Commit itself must complete the file, not
  // the destructor.
  ASSERT_TRUE(w.Commit());
  Lines lines;
  ASSERT_TRUE(LoadLinesFromFile(dir / "new.bin", lines).Ok);
  ASSERT_EQ(lines.size(), 300000u);
  EXPECT_EQ(lines.back(), "299999");
}

TEST(FieldEscape, RoundTripsAnyBytes) {
  const std::vector<std::string> samples = {
      "plain",        "a|b",         "cr\rlf\nboth\r\n", std::string("nul\0x", 5), "tab\t",
      "bad\xFF\xFEutf", "\xC3\xA9t\xC3\xA9", "\xEF\x80\xBC literal U+F03C", "\xC3",         "trail\xE2\x82",
      " lead and trail ", ""};
  for (const auto& s : samples) {
    const std::string e = EscapeField(s);
    EXPECT_TRUE(IsValidUtf8(e)) << s;
    EXPECT_EQ(e.find('|'), std::string::npos);
    EXPECT_EQ(e.find('\r'), std::string::npos);
    EXPECT_EQ(e.find('\n'), std::string::npos);
    EXPECT_EQ(UnescapeField(e), s);
    // FieldIsPlain must be true exactly when escaping changes nothing.
    EXPECT_EQ(FieldIsPlain(s), e == s) << s;
  }
  // "|" is 7C and becomes U+F07C, the bytes EF 81 BC. The literal is split because "b" would
  // otherwise be read as another hex digit.
  EXPECT_EQ(EscapeField("a|b"), "a\xEF\x81\xBC" "b");
  std::mt19937 rng(1);
  for (int i = 0; i < 2000; ++i) {
    std::string s(rng() % 12, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    EXPECT_EQ(UnescapeField(EscapeField(s)), s);
  }
}

}  // namespace
}  // namespace lodexa
