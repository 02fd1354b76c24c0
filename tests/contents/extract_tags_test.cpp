/*
 * Checks the text made from ID3v2, ID3v1 with Lyrics3, and ASF tags. Small builders assemble the
 * binary layouts from the inside out: numbers and strings, then frames, fields or objects, then a
 * whole tag or file. The wrappers V2, V1 and AsfOf put the bytes in a memory source and call one
 * reader, and Line picks a single line out of the result. Many byte strings hold zeros, so their
 * literals need the `s` suffix; without it they would end at the first zero.
 */
#include "contents/extract_tags.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lodexa {
namespace {

using namespace std::string_literals;

// ---- ID3v2 bytes ----------------------------------------------------------------------------

std::string Be(uint32_t v, int bytes) {
  // Most significant byte first, keeping only the low `bytes` bytes: Be(200, 3) gives 00 00 C8.
  std::string s;
  for (int i = bytes - 1; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
  return s;
}

// Seven bits per byte with the top bit clear, so 200 (1 * 128 + 72) becomes 00 00 01 48. Values
// from 2^28 up do not fit and lose their high bits.
std::string Syncsafe(uint32_t v) {
  return {char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
}

// Version 2 has a three-letter id, a three-byte size and no flags, 6 bytes in all. The later
// versions have a 10-byte header with two flag bytes; version 3 writes the size as a plain number
// and version 4 as a syncsafe one. `id` must have the length that fits the version.
std::string Frame(int major, const std::string& id, const std::string& content) {
  if (major == 2) return id + Be(uint32_t(content.size()), 3) + content;
  return id + (major == 3 ? Be(uint32_t(content.size()), 4) : Syncsafe(uint32_t(content.size()))) + "\0\0"s +
         content;
}

// The stored size counts the frames and the padding but not this 10-byte header. The zero after
// the major version is the revision.
std::string Tag(int major, const std::string& frames, size_t padding = 0, int flags = 0) {
  return "ID3"s + char(major) + '\0' + char(flags) + Syncsafe(uint32_t(frames.size() + padding)) + frames +
         std::string(padding, '\0');
}

// Encoding 1: UTF-16 little-endian with its byte-order mark, ended by a zero unit.
std::string Utf16(const std::u16string& s, bool bigEndian = false) {
  // The byte-order mark follows the same order as the units, so the result describes itself. In
  // COMM-like frames each string carries its own mark.
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : s) {
    char lo = char(c & 0xFF), hi = char(c >> 8);
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out + "\0\0"s;
}

std::string V2(const std::string& bytes) {
  TMemorySource src(bytes.data(), bytes.size());
  return Id3v2Text(src, ".mp3");
}

// The label is looked for right after a line end, so the very first line of a text cannot be found
// this way. Only the start of the line is compared, and the first match wins. A missing line gives
// "<no Genre>" or the like, which cases can name as their expected value. The last line has no
// line end after it and is taken up to the end of the text.
std::string Line(const std::string& text, const std::string& label) {
  size_t at = text.find("\r\n" + label);
  if (at == std::string::npos) return "<no " + label + ">";
  at += 2;
  size_t end = text.find("\r\n", at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST(Id3v2Text, Version23AllFieldsInTheirExactForm) {
  // "\0" and "1999" are separate literals because "\01999" would be read as the octal escape \01
  // followed by "999". The frames also cover text after an inner zero, blanks at the ends, "3/12"
  // for a track, and a genre number in parentheses.
  std::string frames = Frame(3, "TIT2", "\0Caf\xE9 "s) + Frame(3, "TPE1", "\x01"s + Utf16(u"\u00DCmlaut")) +
                       Frame(3, "TALB", "\0Album\0junk"s) + Frame(3, "TRCK", "\0 3/12"s) +
                       Frame(3, "TYER",
                             "\0"
                             "1999"s) +
                       Frame(3, "TCON", "\0(17)Rock"s) +
                       Frame(3, "COMM",
                             "\0eng"
                             "desc\0The comment"s) +
                       Frame(3, "TCOM", "\0Composer X"s) + Frame(3, "TENC", "\0Enc"s) +
                       Frame(3, "TCOP", "\0(c) 2000"s) + Frame(3, "TLAN", "\0eng"s) +
                       Frame(3, "WXXX", "\0site\0http://example.org"s);
  std::string tag = Tag(3, frames, 40);
  std::string file = tag + std::string(1000, '\xFF');  // audio after the tag
  // The size is that of the whole tag, with its 10-byte header and the 40 bytes of padding but
  // without the 1000 bytes after it. COMM skips the language and the description, and WXXX its
  // description, before the value printed.
  EXPECT_EQ(V2(file),
            "Extension: .mp3\r\n"
            "Version : 2.3\r\n"
            "Size : " +
                std::to_string(tag.size()) +
                " bytes\r\n"
                "Title : Caf\xC3\xA9\r\n"
                "Artist : \xC3\x9Cmlaut\r\n"
                "Album : Album\r\n"
                "Track : 3\r\n"
                "Year : 1999\r\n"
                "Genre : Rock\r\n"
                "Comment : The comment\r\n"
                "Composer : Composer X\r\n"
                "Encoder : Enc\r\n"
                "Copyright : (c) 2000\r\n"
                "Language : eng\r\n"
                "Link : http://example.org");
}

TEST(Id3v2Text, Version22NamesAndFallbackFrames) {
  // The description "d" and the comment "note" each bring a byte-order mark and an ending zero
  // unit, so the reader has to skip the first string in whole units to reach the second. TOA and
  // TOR stand in for the absent artist and year frames.
  std::string frames = Frame(2, "TT2", "\0"s) + Frame(2, "TT1", "\0Group title"s) +
                       Frame(2, "TOA", "\0Orig"s) +
                       Frame(2, "TOR",
                             "\0"
                             "1987-05"s) +
                       Frame(2, "TCO", "\0Jazz"s) +
                       Frame(2, "COM", "\x01XXX"s + Utf16(u"d") + Utf16(u"note")) + Frame(2, "TRK", "\0x"s);
  std::string text = V2(Tag(2, frames));
  EXPECT_EQ(Line(text, "Version"), "Version : 2.2");
  EXPECT_EQ(Line(text, "Title"), "Title : Group title");  // TT2 empty: TT1
  EXPECT_EQ(Line(text, "Artist"), "Artist : Orig");
  EXPECT_EQ(Line(text, "Year"), "Year : 1987");  // first 4 characters of TOR
  EXPECT_EQ(Line(text, "Genre"), "Genre : Jazz");
  EXPECT_EQ(Line(text, "Comment"), "Comment : note");
  EXPECT_EQ(Line(text, "Track"), "Track : 0");  // not a number
}

TEST(Id3v2Text, Version24SyncsafeFrameSizesAndEncodings) {
  // A frame of 200 bytes: read as a plain number its size would be 0x148 and the next frame lost.
  std::string frames = Frame(4, "TIT2", "\0"s + std::string(199, 't')) + Frame(4, "TPE1", "\0Artist"s) +
                       Frame(4, "TALB", "\x03Utf8 album"s) +  // encoding 3 is not taken
                       Frame(4, "TDRC",
                             "\0"
                             "2004-01-01"s);
  // The title frame's size bytes are 01 48. Finding the artist behind it proves that they were
  // decoded as 200 and not as 328.
  std::string text = V2(Tag(4, frames));
  EXPECT_EQ(Line(text, "Title"), "Title : " + std::string(199, 't'));
  EXPECT_EQ(Line(text, "Artist"), "Artist : Artist");
  EXPECT_EQ(Line(text, "Album"), "Album : ");
  EXPECT_EQ(Line(text, "Year"), "Year : 2004");
}

TEST(Id3v2Text, TagLimitsAndEndOfFrames) {
  struct Case {
    const char* What;
    std::string Bytes;
    std::string Label, Expected;
  };
  // The content is 601 bytes with the encoding byte. Of the 500 that count, one is that byte,
  // which leaves 499 letters.
  std::string title600 = Frame(3, "TIT2", "\0"s + std::string(600, 'x'));
  // The cut-off tag is 22 bytes long by its header but only 14 are present, so the size is given
  // as 0. In the footer case the frame takes 12 bytes, and 12 + 20 gives 32. In the FF case both
  // U+00FF and U+01FF have the low byte FF, so both vanish and "abc" remains. A title of blanks
  // counts as empty, which is why "Second" is taken and "Third" is never needed.
  std::vector<Case> cases = {
      {"at most 500 bytes of a frame", Tag(3, title600), "Title", "Title : " + std::string(499, 'x')},
      {"padding ends the frames",
       Tag(3, Frame(3, "TALB", "\0A"s) + "\0\0\0\0"s + Frame(3, "TIT2", "\0Late"s)), "Title", "Title : "},
      {"a tag larger than the file has size 0 and no fields", Tag(3, Frame(3, "TIT2", "\0T"s)).substr(0, 14),
       "Size", "Size : 0 bytes"},
      {"footer flag adds 20", Tag(4, Frame(4, "TIT2", "\0T"s), 0, 0x10) + std::string(40, '\0'), "Size",
       "Size : 32 bytes"},
      {"unknown version: no fields", Tag(5, Frame(3, "TIT2", "\0T"s)), "Title", "Title : "},
      {"the first non-empty frame counts",
       Tag(3, Frame(3, "TIT2", "\0 "s) + Frame(3, "TIT2", "\0Second"s) + Frame(3, "TIT2", "\0Third"s)),
       "Title", "Title : Second"},
      {"only the text after the last parenthesis", Tag(3, Frame(3, "TCON", "\0(12)"s)), "Genre", "Genre : "},
      {"a unit whose low byte is FF is dropped",
       Tag(3, Frame(3, "TIT2", "\x01"s + Utf16(u"a\u00FFb\u01FFc"))), "Title", "Title : abc"},
      {"a big-endian mark is read big-endian", Tag(3, Frame(3, "TIT2", "\x01"s + Utf16(u"Big", true))),
       "Title", "Title : Big"},
      {"a surrogate pair is one character", Tag(3, Frame(3, "TIT2", "\x01"s + Utf16(u"\U0001F600"))), "Title",
       "Title : \xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(Line(V2(c.Bytes), c.Label), c.Expected) << c.What;
  // A wrong marker gives no text at all, while an unknown version still gives the version line,
  // only with its fields empty.
  EXPECT_EQ(V2("ID2"s + std::string(20, '\0')), "");
  EXPECT_EQ(Line(V2(Tag(5, "")), "Version"), "Version : 2.5");
}

// ---- ID3v1 and Lyrics3 ----------------------------------------------------------------------

std::string Pad(const std::string& s, size_t n) { return (s + std::string(n, '\0')).substr(0, n); }

// The fields add up to 128 bytes: 3 + 30 + 30 + 30 + 4 + 30 + 1. Pad cuts or fills each one, so a
// long title cannot shift those after it. The comment is passed at full width because its last two
// bytes decide the version and the track.
std::string V1Tag(const std::string& title, const std::string& comment30, int genre,
                  const std::string& year = "2001") {
  return "TAG" + Pad(title, 30) + Pad("Artist", 30) + Pad("Album", 30) + Pad(year, 4) + Pad(comment30, 30) +
         char(genre);
}

std::string V1(const std::string& bytes) {
  TMemorySource src(bytes.data(), bytes.size());
  return Id3v1Text(src, ".mp3");
}

TEST(Id3v1Text, Version11ExactText) {
  // Byte 28 of the comment is zero and byte 29 is 7, which makes this version 1.1 with track 7.
  std::string comment = Pad("Nice", 28) + '\0' + char(7);
  // The 500 bytes in front show that the tag is looked for at the end of the input. The title byte
  // E9 comes out as the two UTF-8 bytes C3 A9.
  EXPECT_EQ(V1(std::string(500, 'a') + V1Tag("Title \xE9", comment, 17)),
            "Extension: .mp3\r\nTagVersion :  1.1\r\nTitle :  Title \xC3\xA9\r\nArtist :  Artist\r\n"
            "Album :  Album\r\nTrack :  7\r\nYear :  2001\r\nGenre: Rock\r\nComment :  Nice");
}

TEST(Id3v1Text, VersionTrackAndGenreRules) {
  struct Case {
    const char* What;
    std::string Comment30;
    int Genre;
    std::string Version, Track, Genreline, Comment;
  };
  // The last two comment bytes decide. A space counts as blank just as zero does, so " A" means
  // version 1.1 with track 65, the code of "A". Two zeros stay version 1.0 with track 0. Genre 147
  // is the last one with a name; 148 and 255 leave out the genre line.
  std::vector<Case> cases = {
      {"30-byte comment: 1.0", std::string(30, 'c'), 0, "1.0", "0", "Genre: Blues", std::string(30, 'c')},
      {"blank then non-blank: 1.1", Pad("c", 28) + " A", 147, "1.1", "65", "Genre: Synthpop", "c"},
      {"zero then zero: 1.0", Pad("c", 30), 148, "1.0", "0", "<no Genre>", "c"},
      {"genre 255: no genre line", Pad("c", 28) + '\0' + '\x02', 255, "1.1", "2", "<no Genre>", "c"},
  };
  for (const Case& c : cases) {
    std::string text = V1(V1Tag("T", c.Comment30, c.Genre));
    EXPECT_EQ(Line(text, "TagVersion"), "TagVersion :  " + c.Version) << c.What;
    EXPECT_EQ(Line(text, "Track"), "Track :  " + c.Track) << c.What;
    EXPECT_EQ(Line(text, "Genre"), c.Genreline) << c.What;
    EXPECT_EQ(Line(text, "Comment"), "Comment :  " + c.Comment) << c.What;
  }
  // First an input one byte shorter than a tag, then one of exactly 128 bytes whose marker is
  // wrong.
  EXPECT_EQ(V1(std::string(127, 'x')), "");
  EXPECT_EQ(V1("TAX" + std::string(125, 'x')), "");
}

std::string Lyrics3(const std::string& fields) {
  // The six-digit size covers "LYRICSBEGIN" and the fields, but neither itself nor the end marker.
  // With 9 bytes of fields it is 11 + 9, written "000020". A reader goes back from the end marker
  // by that amount to find the start.
  std::string block = "LYRICSBEGIN" + fields;
  char size[8];
  std::snprintf(size, sizeof size, "%06zu", block.size());
  return block + size + "LYRICS200";
}

// A three-letter name, the data length in five digits, then the data: "IND" with "110" gives
// "IND00003110".
std::string LyricsField(const std::string& name, const std::string& data) {
  char len[8];
  std::snprintf(len, sizeof len, "%05zu", data.size());
  return name + len + data;
}

TEST(Id3v1Text, Lyrics3FieldsOverrideTheTag) {
  // IND and LYR must be stepped over by their lengths for the later fields to be found. EAL comes
  // after the unknown XYZ to show that reading stops there.
  std::string fields =
      LyricsField("IND", "110") + LyricsField("ETT", "A title longer than thirty characters") +
      LyricsField("LYR", "[00:01]la la") + LyricsField("EAR", "Long Artist") +
      LyricsField("INF", "Info text") + LyricsField("XYZ", "?") + LyricsField("EAL", "Not read");
  // The lyrics block has to end exactly where the 128-byte tag begins; that is where its end
  // marker is expected.
  std::string text = V1("audio" + Lyrics3(fields) + V1Tag("Short", "c", 1));
  EXPECT_EQ(Line(text, "Title"), "Title :  A title longer than thirty characters");
  EXPECT_EQ(Line(text, "Artist"), "Artist :  Long Artist");
  EXPECT_EQ(Line(text, "Comment"), "Comment :  Info text");
  EXPECT_EQ(Line(text, "Album"), "Album :  Album");  // after the unknown field nothing is read
  EXPECT_EQ(text.find("la la"), std::string::npos);

  // A size that does not lead to "LYRICSBEGIN": the block is not read.
  std::string broken = Lyrics3(LyricsField("ETT", "X"));
  // The end marker is 9 bytes long, so the tenth byte from the end is the last digit of the size.
  // "000020" becomes "000029", which points 9 bytes too far back, and the title falls back to the
  // one in the tag.
  broken[broken.size() - 10] = '9';
  EXPECT_EQ(Line(V1("audio" + broken + V1Tag("Short", "c", 1)), "Title"), "Title :  Short");
}

// Checks both ends of the table, the step from 79 to 80 where the original ID3v1 list ends and its
// extensions begin, and nullptr just outside at -1 and 148.
TEST(Id3v1Text, GenreList) {
  EXPECT_STREQ(Id3v1GenreName(0), "Blues");
  EXPECT_STREQ(Id3v1GenreName(79), "Hard Rock");
  EXPECT_STREQ(Id3v1GenreName(80), "Folk");
  EXPECT_STREQ(Id3v1GenreName(147), "Synthpop");
  EXPECT_EQ(Id3v1GenreName(148), nullptr);
  EXPECT_EQ(Id3v1GenreName(-1), nullptr);
}

// ---- ASF ------------------------------------------------------------------------------------

std::string Guid(const char* text) {  // "75B22630-668E-11CF-A6D9-00AA0062CE6C"
  // The first three groups are stored with their bytes reversed and the last eight bytes in
  // written order: 75B22630-668E-11CF-A6D9 starts 30 26 B2 75 8E 66 CF 11 A6 D9. The text must
  // hold 32 hex digits, as there is no check for fewer.
  std::string hex;
  for (const char* p = text; *p; ++p)
    if (*p != '-') hex += *p;
  auto byte = [&](size_t i) { return char(std::stoi(hex.substr(2 * i, 2), nullptr, 16)); };
  std::string g;
  for (int i : {3, 2, 1, 0, 5, 4, 7, 6}) g += byte(size_t(i));
  for (int i = 8; i < 16; ++i) g += byte(size_t(i));
  return g;
}

// Least significant byte first, as ASF stores its numbers: Le(44100, 4) gives 44 AC 00 00.
std::string Le(uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xFF);
  return s;
}

// The stored size covers the whole object: 16 bytes of GUID, 8 of the size itself, and the body.
std::string Object(const char* guid, const std::string& body) {
  return Guid(guid) + Le(body.size() + 24, 8) + body;
}

// Unlike Utf16 there is no byte-order mark, since ASF text is little-endian by definition. The
// ending zero unit is included, so lengths taken from the result count it.
std::string Wide(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += Le(c, 2);
  return out + "\0\0"s;
}

// The defaults describe a stream the reader accepts, with 16000 bytes per second matching 128000
// bits. A test changes one field and leaves the rest valid, so a refusal can be traced to that
// field.
struct AsfParams {
  uint32_t MaxBitRate = 128000;
  uint16_t Channels = 2;
  uint32_t SampleRate = 44100;
  uint32_t ByteRate = 16000;
  bool Stream = true;
};

std::string Asf(const AsfParams& p, size_t fileSize) {
  // The fillers matter only for their lengths: 16 + 8 + 48 + 4 puts the bit rate at byte 76 of the
  // body.
  std::string fileProps =
      std::string(16, 'F') + Le(fileSize, 8) + std::string(48, '\0') + Le(0, 4) + Le(p.MaxBitRate, 4);
  // An 18-byte wave format block. It starts at byte 54 of the stream properties below, after two
  // GUIDs and 22 bytes of other fields.
  std::string wave = Le(0x161, 2) + Le(p.Channels, 2) + Le(p.SampleRate, 4) + Le(p.ByteRate, 4) + Le(0, 2) +
                     Le(16, 2) + Le(0, 2);
  std::string streamProps = Guid("F8699E40-5B4D-11CF-A8FD-00805F5C442B") + std::string(16, '\0') + Le(0, 8) +
                            Le(wave.size(), 4) + Le(0, 4) + Le(1, 2) + Le(0, 4) + wave;
  std::string t = Wide(u"Plain title"), a = Wide(u"Author"), c = Wide(u""), d = Wide(u"Description");
  // Five lengths come first, then the strings in the same order. The fifth length is 0 and has no
  // string, and the empty third string still takes 2 bytes for its zero unit.
  std::string content =
      Le(t.size(), 2) + Le(a.size(), 2) + Le(c.size(), 2) + Le(d.size(), 2) + Le(0, 2) + t + a + c + d;
  auto descriptor = [](const std::u16string& name, int type, const std::string& value) {
    std::string n = Wide(name);
    return Le(n.size(), 2) + n + Le(type, 2) + Le(value.size(), 2) + value;
  };
  // The leading 6 must equal the number of descriptors that follow. " WM/Year " and "WM/TITLE"
  // check that blanks around a name and its letter case do not matter. WM/TrackNumber holds the
  // number 9, while the expected track is the 7 from WM/Track.
  std::string ext = Le(6, 2) + descriptor(u"WM/AlbumTitle", 0, Wide(u"The Album")) +
                    descriptor(u" WM/Year ", 0, Wide(u"2010")) + descriptor(u"WM/Track", 0, Wide(u"7")) +
                    descriptor(u"WM/Genre", 0, Wide(u"Ambient")) +
                    descriptor(u"WM/TITLE", 0, Wide(u"Ext title")) +
                    descriptor(u"WM/TrackNumber", 3, Le(9, 4));
  std::string objects = Object("8CABDCA1-A947-11CF-8EE4-00C00C205365", fileProps) +
                        (p.Stream ? Object("B7DC0791-A9B7-11CF-8EE6-00C00C205365", streamProps) : "") +
                        Object("75B22633-668E-11CF-A6D9-00AA0062CE6C", content) +
                        Object("D2D0A440-E307-11D2-97F0-00A0C95EA850", ext);
  // Has to agree with the objects joined above, one fewer when the stream object is left out.
  int count = p.Stream ? 4 : 3;
  // The header object is 30 bytes before its children: 16 of GUID, 8 of size, 4 of count and 2
  // more. The stored size counts them too.
  std::string header = Guid("75B22630-668E-11CF-A6D9-00AA0062CE6C") + Le(30 + objects.size(), 8) +
                       Le(count, 4) + "\x01\x02" + objects;
  // Zeros fill the file up to `fileSize`. A header already longer than that is not cut, so pass a
  // size larger than the header, about 600 bytes with the defaults.
  if (header.size() < fileSize) header += std::string(fileSize - header.size(), '\0');
  return header;
}

std::string AsfOf(const std::string& bytes) {
  TMemorySource src(bytes.data(), bytes.size());
  return AsfText(src, ".wma");
}

TEST(AsfText, ExactText) {
  // The duration is the file size over the byte rate: 24000 / 16000 is 1.500. The title comes from
  // the extended object and replaces "Plain title", while the author and the description have no
  // extended value and are kept.
  EXPECT_EQ(AsfOf(Asf({}, 24000)),
            "Extension: .wma\r\nChannelMode : Stereo\r\nSampleRate : 44100 hz\r\nDuration : 1.500 sec.\r\n"
            "BitRate : 128 kbit\r\nTitle : Ext title\r\nArtist : Author\r\nAlbum : The Album\r\nTrack : 7\r\n"
            "Year : 2010\r\nGenre : Ambient\r\nComment : Description");
  // Under a second: no digit before the point, rounded to three places.
  AsfParams mono;
  mono.Channels = 1;
  // 700 / 16000 is 0.04375, rounded to .044.
  std::string text = AsfOf(Asf(mono, 700));
  EXPECT_EQ(Line(text, "Duration"), "Duration : .044 sec.");
  EXPECT_EQ(Line(text, "ChannelMode"), "ChannelMode : Mono");
}

TEST(AsfText, ValuesOutOfRangeGiveNoText) {
  struct Case {
    const char* What;
    AsfParams P;
  };
  // Returns the defaults with one change applied, so each case shows just what differs.
  auto with = [](auto change) {
    AsfParams p;
    change(p);
    return p;
  };
  // The values sit just outside the accepted range where it has an edge: 7999 fails here while
  // 8000 passes below. A byte rate of 40000 is the same speed as a bit rate of 320000, and both
  // are refused.
  std::vector<Case> cases = {
      {"sample rate 7999", with([](AsfParams& p) { p.SampleRate = 7999; })},
      {"sample rate 96001", with([](AsfParams& p) { p.SampleRate = 96001; })},
      {"three channels", with([](AsfParams& p) { p.Channels = 3; })},
      {"bit rate 320000", with([](AsfParams& p) { p.MaxBitRate = 320000; })},
      {"bit rate 0", with([](AsfParams& p) { p.MaxBitRate = 0; })},
      {"byte rate 40000", with([](AsfParams& p) { p.ByteRate = 40000; })},
      {"no audio stream", with([](AsfParams& p) { p.Stream = false; })},
  };
  for (const Case& c : cases) EXPECT_EQ(AsfOf(Asf(c.P, 5000)), "") << c.What;
  AsfParams edge;
  edge.SampleRate = 8000;
  EXPECT_NE(AsfOf(Asf(edge, 5000)), "");
  EXPECT_EQ(AsfOf("not an asf file at all, but long enough to be read"), "");
}

// Every prefix of valid tags read without a fault (the sanitizer build checks the reads).
TEST(TagReaders, TruncatedInputIsSafe) {
  // All three inputs go through all three readers at each length from 0 to the full size, so cuts
  // fall inside markers, sizes and text, and readers also meet formats that are not theirs. The
  // returned text is ignored in the loop.
  std::string v2 = Tag(3, Frame(3, "TIT2", "\x01"s + Utf16(u"Title")) + Frame(3, "COMM", "\0eng\0c"s));
  std::string v1 = "x" + Lyrics3(LyricsField("ETT", "T")) + V1Tag("T", "c", 1);
  std::string asf = Asf({}, 1000);
  for (const std::string* bytes : {&v2, &v1, &asf}) {
    for (size_t n = 0; n <= bytes->size(); ++n) {
      TMemorySource src(bytes->data(), n);
      Id3v2Text(src, ".mp3");
      Id3v1Text(src, ".mp3");
      AsfText(src, ".wma");
    }
  }
  // Shows that the ASF sample is one the reader accepts in full, so its prefixes were cut from a
  // valid file.
  TMemorySource whole(asf.data(), asf.size());
  EXPECT_NE(AsfText(whole, ".wma"), "");
}

// Only the part after the last slash counts, so the dot in "/a.dir/" gives no extension. Of
// several dots the last one is used, and the result keeps its dot.
TEST(LowerExtension, OfTheNameOnly) {
  EXPECT_EQ(LowerExtension("/a/b/Song.MP3"), ".mp3");
  EXPECT_EQ(LowerExtension("/a.dir/noext"), "");
  EXPECT_EQ(LowerExtension("rel/x.tar.GZ"), ".gz");
}

}  // namespace
}  // namespace lodexa
