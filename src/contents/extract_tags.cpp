/*
 * Builds short labelled texts, with lines parted by CR LF, from the tags of audio files: ID3v2 at
 * the start of the file, ID3v1 in its last 128 bytes, and the header objects of an ASF file. Each
 * of the three readers works on a TByteSource by offset, so memory and files are handled alike,
 * and returns an empty string when its own mark is not found. Raw strings pass through shared
 * decoders that yield UTF-8 and stop at the first zero. The path functions at the end open a file,
 * wrap it in a TFileSource and hand it to one reader along with the lower-case extension.
 */
#include "base/utf8.h"
#include "contents/extract_tags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/text.h"
#include "platform/cp1252.h"

namespace lodexa {

// A negative offset is an error (-1), while one at or past the end is a plain end of data (0).
// Otherwise the count is cut to what is left: with 100 bytes, offset 90 and n 30 copy 10. The
// subtraction cannot wrap, because the check before it has put offset below size_.
int64_t TMemorySource::ReadAt(int64_t offset, void* buf, size_t n) const {
  if (offset < 0) return -1;
  if (uint64_t(offset) >= size_) return 0;
  size_t count = std::min(n, size_ - size_t(offset));
  std::memcpy(buf, data_ + offset, count);
  return int64_t(count);
}

// The size is taken once, here, and only when fstat succeeds. WithFile closes the descriptor after
// the reader has returned, so a source must not be used beyond that.
TFileSource::TFileSource(int fd) : fd_(fd) {
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0) size_ = st.st_size;
}

// pread may deliver less than asked, so this loops until n bytes are there, the file ends or an
// error comes. An error after some bytes returns those bytes; -1 means that nothing was read.
// Callers that need a full block therefore compare the result with the count they asked for.
int64_t TFileSource::ReadAt(int64_t offset, void* buf, size_t n) const {
  size_t done = 0;
  while (done < n) {
    ssize_t got = pread(fd_, static_cast<char*>(buf) + done, n - done, off_t(offset + int64_t(done)));
    if (got < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? int64_t(done) : -1;
    }
    if (got == 0) break;
    done += size_t(got);
  }
  return int64_t(done);
}

// The result includes the dot: "/a/Song.MP3" gives ".mp3". A dot in a directory name does not
// count, so "/a.b/song" gives an empty string.
std::string LowerExtension(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < nameStart) return std::string();
  return LowerAscii(std::string_view(path).substr(dot));
}

namespace {

// clang-format off
constexpr const char* kGenres[148] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop",
    "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game",
    "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative",
    "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial",
    "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40",
    "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave",
    "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical",
    "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob",
    "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock",
    "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic",
    "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad",
    "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella", "Euro-House", "Dance Hall",
    "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie", "BritPop", "Afro-Punk", "Polsk Punk",
    "Beat", "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover", "Contemporary Christian",
    "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime", "JPop", "Synthpop"};
// clang-format on


// UTF-16 units to UTF-8 up to a zero unit. In the tag form (dropFfUnits) a unit whose low byte is
// FF is left out, which also removes a byte-order mark; a big-endian mark (FE FF) switches to
// big-endian reading for the rest.
std::string Utf16ToUtf8(const unsigned char* p, size_t bytes, size_t maxUnits, bool dropFfUnits) {
  std::string out;
  // An odd last byte is ignored, as half a unit cannot be decoded.
  size_t units = std::min(bytes / 2, maxUnits);
  bool bigEndian = false;
  if (dropFfUnits && units > 0 && p[0] == 0xFE && p[1] == 0xFF) {
    bigEndian = true;
    p += 2;
    --units;
  }
  // Captures p by reference, so it reads from behind the big-endian mark once p has been moved
  // past it.
  auto unitAt = [&](size_t i) -> uint32_t {
    return bigEndian ? (uint32_t(p[2 * i]) << 8) | p[2 * i + 1] : p[2 * i] | (uint32_t(p[2 * i + 1]) << 8);
  };
  for (size_t i = 0; i < units; ++i) {
    uint32_t u = unitAt(i);
    if (u == 0) break;
    // A little-endian mark (bytes FF FE) reads as the unit FEFF, whose low byte is FF, so it is
    // dropped here; so is U+00FF. In big-endian text only the mark itself is dropped, by the next
    // test.
    if (dropFfUnits && !bigEndian && (u & 0xFF) == 0xFF) continue;
    if (bigEndian && u == 0xFEFF) continue;
    // A high and a low surrogate join into one code point: D83D DE00 gives 10000 + (3D << 10) +
    // 200 = 1F600 (hex). The extra ++i steps over the low half.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      uint32_t lo = unitAt(i + 1);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++i;
        continue;
      }
    }
    // A surrogate without its partner, including one whose partner lies beyond maxUnits, becomes
    // the replacement character, since UTF-8 has no valid form for it.
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
    AppendUtf8(out, u);
  }
  return out;
}

// Bytes of the ANSI code page up to the first NUL.
std::string AnsiToUtf8(const unsigned char* p, size_t n) {
  const void* nul = std::memchr(p, 0, n);
  if (nul) n = size_t(static_cast<const unsigned char*>(nul) - p);
  return Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(p), n));
}

// Where a terminated string of the given encoding ends: the offset just after its terminator
// (one zero byte, or a zero unit at an even offset), or n when there is none.
size_t SkipTerminated(const unsigned char* p, size_t n, int encoding) {
  if (encoding == 0) {
    const void* nul = std::memchr(p, 0, n);
    return nul ? size_t(static_cast<const unsigned char*>(nul) - p) + 1 : n;
  }
  // Steps by whole units, so two zero bytes that belong to neighbouring units are not taken for
  // the end: 41 00 00 01 holds no terminator.
  for (size_t i = 0; i + 1 < n; i += 2)
    if (p[i] == 0 && p[i + 1] == 0) return i + 2;
  return n;
}

// Any encoding but 0 is read as UTF-16; FrameValue lets only 0 and 1 through.
std::string DecodeTagText(const unsigned char* p, size_t n, int encoding) {
  return encoding == 0 ? AnsiToUtf8(p, n) : Utf16ToUtf8(p, n, SIZE_MAX, true);
}

// The first `count` characters of a UTF-8 text.
std::string FirstChars(const std::string& s, size_t count) {
  size_t i = 0;
  for (size_t chars = 0; i < s.size() && chars < count; ++chars) {
    // Takes the lead byte, then the continuation bytes (10xxxxxx) that belong to it, so a
    // character is not cut in two.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

// Text that does not parse as a number, an empty one included, gives 0, so the Track lines always
// show a number.
int64_t NumberOr0(const std::string& s) {
  int64_t v = 0;
  return TryParseInt64(Trim(s), v) ? v : 0;
}

// A window of a source read in large pieces, for walking many small frames.
class TWindow {
 public:
  // Keeps a reference to the source, which must outlive the window. The buffer of 65536 bytes also
  // caps what one Get can return.
  explicit TWindow(const TByteSource& src) : src_(src), buf_(1 << 16) {}
  // Up to n (at most the window size) bytes at offset; `got` says how many are there.
  const unsigned char* Get(int64_t offset, size_t n, size_t& got) {
    n = std::min(n, buf_.size());
    // Reads again whenever the range is not wholly in the buffer, starting at the asked offset so
    // that the following frames are likely to be there too. The pointer returned by an earlier Get
    // then shows other bytes, so callers must be done with it before they call again.
    if (offset < start_ || offset + int64_t(n) > start_ + int64_t(len_)) {
      int64_t r = src_.ReadAt(offset, buf_.data(), buf_.size());
      start_ = offset;
      len_ = r > 0 ? size_t(r) : 0;
    }
    size_t at = size_t(offset - start_);
    got = at < len_ ? std::min(n, len_ - at) : 0;
    return buf_.data() + at;
  }

 private:
  const TByteSource& src_;
  std::vector<unsigned char> buf_;
  int64_t start_ = 0;
  size_t len_ = 0;
};

// These values index both kFrameNames and the values array in Id3v2Text. Names ending in 1 and 2
// are a first choice and its fallback.
enum Id3Field {
  kTitle1,
  kTitle2,
  kArtist1,
  kArtist2,
  kAlbum1,
  kAlbum2,
  kTrack,
  kYear1,
  kYear2,
  kGenre,
  kComment,
  kComposer,
  kEncoder,
  kCopyright,
  kLanguage,
  kLink,
  kFieldCount
};

struct TFrameName {
  const char* V22;
  const char* V23;  // also 2.4
};

// The rows must stand in the order of Id3Field. A new field needs its row at the same position; a
// row left out at the end would hold null names, which the id comparison in Id3v2Text cannot take.
constexpr TFrameName kFrameNames[kFieldCount] = {
    {"TT2", "TIT2"}, {"TT1", "TIT1"}, {"TP1", "TPE1"}, {"TOA", "TOPE"}, {"TAL", "TALB"}, {"TOT", "TOAL"},
    {"TRK", "TRCK"}, {"TYE", "TYER"}, {"TOR", "TDRC"}, {"TCO", "TCON"}, {"COM", "COMM"}, {"TCM", "TCOM"},
    {"TEN", "TENC"}, {"TCR", "TCOP"}, {"TLA", "TLAN"}, {"WXX", "WXXX"}};

// Counts from the encoding byte on, and in a comment or link the description uses up part of it
// too. A UTF-16 title thus has 499 bytes left, or 249 units including its mark.
constexpr size_t kMaxFrameBytes = 500;

// The value of one frame's content (at most its first 500 bytes); empty when its text encoding is
// not 0 or 1.
std::string FrameValue(int field, const unsigned char* p, size_t n) {
  if (n == 0) return std::string();
  int encoding = p[0];
  if (encoding != 0 && encoding != 1) return std::string();
  ++p;
  --n;
  // The content is a three-byte language, a terminated description, then the text. With encoding
  // 0, "x", a zero byte and "Nice" after the language give a skip of 2 and the value "Nice".
  // Without a terminator the skip is n and the value empty.
  if (field == kComment) {
    if (n < 3) return std::string();
    p += 3;  // language
    n -= 3;
    size_t skip = SkipTerminated(p, n, encoding);  // description
    return Trim(DecodeTagText(p + skip, n - skip, encoding));
  }
  if (field == kLink) {
    size_t skip = SkipTerminated(p, n, encoding);  // description; the address itself is Latin text
    return Trim(AnsiToUtf8(p + skip, n - skip));
  }
  return Trim(DecodeTagText(p, n, encoding));
}

}  // namespace

// Returns nullptr outside the table, on which Id3v1Text leaves out its Genre line. Number 17 gives
// "Rock".
const char* Id3v1GenreName(int genre) { return genre >= 0 && genre <= 147 ? kGenres[genre] : nullptr; }

// Checks the ten-byte header, walks the frames to fill one slot per field, then writes the lines.
// Only a missing "ID3" mark gives an empty result; an unknown major version or an oversized tag
// still yields the labels, with empty values.
std::string Id3v2Text(const TByteSource& bytes, const std::string& ext) {
  unsigned char h[10];
  if (bytes.ReadAt(0, h, 10) != 10 || std::memcmp(h, "ID3", 3) != 0) return std::string();
  const int major = h[3];
  const int flags = h[5];
  // Each size byte carries seven bits, the top bit being masked off: 00 00 02 01 is (2 << 7) + 1 =
  // 257.
  const int64_t size = (int64_t(h[6] & 0x7F) << 21) | (int64_t(h[7] & 0x7F) << 14) |
                       (int64_t(h[8] & 0x7F) << 7) | (h[9] & 0x7F);
  // The stored size leaves out the ten-byte header and, when flag 0x10 is set, a footer of ten
  // more: 257 becomes 267 or 277.
  int64_t tagSize = size + ((flags & 0x10) ? 20 : 10);
  // A tag that claims more bytes than the file holds counts as size 0: no frame is read and the
  // Size line says 0.
  if (tagSize > bytes.Size()) tagSize = 0;

  std::string values[kFieldCount];
  if ((major == 2 || major == 3 || major == 4) && tagSize > 0) {
    // Version 2.2 has a three-letter id and three size bytes; the later ones have four of each
    // plus two flag bytes.
    const size_t header = major == 2 ? 6 : 10;
    const size_t idLen = major == 2 ? 3 : 4;
    TWindow window(bytes);
    int64_t pos = 10;
    while (pos + int64_t(header) <= tagSize) {
      size_t got;
      const unsigned char* f = window.Get(pos, header, got);
      // Frame ids start with a capital letter, so the zero padding after the last frame ends the
      // walk here.
      if (got < header || f[0] < 'A' || f[0] > 'Z') break;
      // The id is copied, and the size worked out, before the second Get below, which may refill
      // the buffer that f points into.
      std::string id(reinterpret_cast<const char*>(f), idLen);
      int64_t frameSize;
      // The size is read differently in each version: 24 plain bits in 2.2, 32 plain bits in 2.3,
      // four times seven bits in 2.4. The bytes 00 00 01 00 mean 256 in 2.3 but 128 in 2.4, so a
      // wrong choice would send the walk to the wrong place.
      if (major == 2)
        frameSize = (int64_t(f[3]) << 16) | (int64_t(f[4]) << 8) | f[5];
      else if (major == 3)
        frameSize = (int64_t(f[4]) << 24) | (int64_t(f[5]) << 16) | (int64_t(f[6]) << 8) | f[7];
      else
        frameSize = (int64_t(f[4] & 0x7F) << 21) | (int64_t(f[5] & 0x7F) << 14) |
                    (int64_t(f[6] & 0x7F) << 7) | (f[7] & 0x7F);
      const int64_t content = pos + int64_t(header);
      for (int field = 0; field < kFieldCount; ++field) {
        if (id != (major == 2 ? kFrameNames[field].V22 : kFrameNames[field].V23)) continue;
        if (!values[field].empty()) break;  // the first non-empty frame of each kind counts
        // The loop condition keeps content within tagSize, so the last term is not negative and
        // the cast holds. A frame that claims to run past the tag is cut at the tag's end.
        size_t want = size_t(std::min<int64_t>({frameSize, int64_t(kMaxFrameBytes), tagSize - content}));
        const unsigned char* data = window.Get(content, want, got);
        values[field] = FrameValue(field, data, got);
        break;
      }
      // Advances by the full declared size, not by the bytes read. Even a frame of size 0 moves on
      // by its header, so the walk ends.
      pos = content + frameSize;
    }
  }

  auto firstOf = [&](int a, int b) { return !values[a].empty() ? values[a] : values[b]; };
  // The fallback frame may hold a full date, so "2004-05-01" is cut to "2004"; the first choice is
  // used as it is.
  std::string year = values[kYear1].empty() ? FirstChars(values[kYear2], 4) : values[kYear1];
  std::string genre = values[kGenre];
  // Drops a number in parentheses before the name: "(17)Rock" gives "Rock", and "(17)" alone gives
  // an empty genre.
  size_t paren = genre.rfind(')');
  if (paren != std::string::npos) genre = genre.substr(paren + 1);
  // "3/12" keeps the "3" before the slash; without a slash, find gives npos and the whole text
  // stays.
  std::string track = values[kTrack].substr(0, values[kTrack].find('/'));

  std::string t;
  t += "Extension: " + ext + "\r\n";
  t += "Version : 2." + std::to_string(major) + "\r\n";
  t += "Size : " + std::to_string(tagSize) + " bytes\r\n";
  t += "Title : " + firstOf(kTitle1, kTitle2) + "\r\n";
  t += "Artist : " + firstOf(kArtist1, kArtist2) + "\r\n";
  t += "Album : " + firstOf(kAlbum1, kAlbum2) + "\r\n";
  t += "Track : " + std::to_string(NumberOr0(track)) + "\r\n";
  t += "Year : " + year + "\r\n";
  t += "Genre : " + genre + "\r\n";
  t += "Comment : " + values[kComment] + "\r\n";
  t += "Composer : " + values[kComposer] + "\r\n";
  t += "Encoder : " + values[kEncoder] + "\r\n";
  t += "Copyright : " + values[kCopyright] + "\r\n";
  t += "Language : " + values[kLanguage] + "\r\n";
  t += "Link : " + values[kLink];
  return t;
}

// Reads the fixed fields of the last 128 bytes, then lets a Lyrics3 block found just before them
// replace some of the values.
std::string Id3v1Text(const TByteSource& bytes, const std::string& ext) {
  const int64_t fileSize = bytes.Size();
  if (fileSize < 128) return std::string();
  unsigned char tag[128];
  if (bytes.ReadAt(fileSize - 128, tag, 128) != 128 || std::memcmp(tag, "TAG", 3) != 0) return std::string();
  // The fields have fixed widths and are padded: AnsiToUtf8 stops at a zero byte, and TrimRight
  // takes off trailing spaces.
  auto field = [&](size_t offset, size_t length) { return TrimRight(AnsiToUtf8(tag + offset, length)); };
  std::string title = field(3, 30), artist = field(33, 30), album = field(63, 30), year = field(93, 4);
  const unsigned char* c = tag + 97;
  // Version 1.1 uses the last two of the 30 comment bytes for a separator and the track number: 0
  // then 7 means track 7 and a comment of 28 bytes. Two zeros or two spaces are just padding, so
  // the tag counts as 1.0.
  const bool v11 = (c[28] == 0 && c[29] != 0) || (c[28] == ' ' && c[29] != ' ');
  std::string comment = field(97, v11 ? 28 : 30);
  const int track = v11 ? c[29] : 0;
  const int genre = tag[127];

  // Lyrics3 v2.00 just before the tag: a block "LYRICSBEGIN" + fields, then its 6-digit size and
  // "LYRICS200".
  const int64_t end = fileSize - 128;
  unsigned char trailer[15];
  if (end >= 15 && bytes.ReadAt(end - 15, trailer, 15) == 15 &&
      std::memcmp(trailer + 6, "LYRICS200", 9) == 0 &&
      std::all_of(trailer, trailer + 6, [](unsigned char d) { return d >= '0' && d <= '9'; })) {
    // The digits were checked above, so the conversion cannot throw, and six of them keep the
    // block below a million bytes.
    const int64_t blockSize = std::stoll(std::string(reinterpret_cast<char*>(trailer), 6));
    // The size covers the block from "LYRICSBEGIN" up to the size digits. With end at 4872 and a
    // size of 100, the block starts at 4872 - 15 - 100 = 4757.
    const int64_t start = end - 15 - blockSize;
    std::vector<unsigned char> block;
    // The block stays empty when it would start before the file or be too short for its opening
    // mark; the next test then skips the parsing.
    if (start >= 0 && blockSize >= 11) block.resize(size_t(blockSize));
    if (!block.empty() && bytes.ReadAt(start, block.data(), block.size()) == blockSize &&
        std::memcmp(block.data(), "LYRICSBEGIN", 11) == 0) {
      size_t pos = 11;
      // Each field is a three-letter name, five digits of length and the value: "ETT00005Hello"
      // moves pos on by 13.
      while (pos + 8 <= block.size()) {
        std::string name(reinterpret_cast<char*>(&block[pos]), 3);
        if (!std::all_of(&block[pos + 3], &block[pos + 8],
                         [](unsigned char d) { return d >= '0' && d <= '9'; }))
          break;
        size_t length = size_t(std::stoul(std::string(reinterpret_cast<char*>(&block[pos + 3]), 5)));
        // A length that runs past the block ends the reading; fields taken before it keep their
        // effect.
        if (pos + 8 + length > block.size()) break;
        std::string value =
            Trim(Cp1252ToUtf8(std::string_view(reinterpret_cast<char*>(&block[pos + 8]), length)));
        // These values are not held to the 30 bytes of the tag's own fields, so they take
        // precedence. The four names in the last test are known but unused and are merely stepped
        // over.
        if (name == "ETT")
          title = value;
        else if (name == "EAR")
          artist = value;
        else if (name == "EAL")
          album = value;
        else if (name == "INF")
          comment = value;
        else if (name != "IND" && name != "LYR" && name != "AUT" && name != "IMG")
          break;  // an unknown field ends the reading
        pos += 8 + length;
      }
    }
  }

  std::string t = "Extension: " + ext;
  t += std::string("\r\nTagVersion :  ") + (v11 ? "1.1" : "1.0");
  t += "\r\nTitle :  " + title;
  t += "\r\nArtist :  " + artist;
  t += "\r\nAlbum :  " + album;
  t += "\r\nTrack :  " + std::to_string(track);
  t += "\r\nYear :  " + year;
  if (const char* name = Id3v1GenreName(genre)) t += std::string("\r\nGenre: ") + name;
  t += "\r\nComment :  " + comment;
  return t;
}

namespace {

// A GUID as the ASF format stores it: the first three groups little-endian.
struct TGuid {
  unsigned char B[16];
};

constexpr TGuid kAsfHeader = {
    {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
constexpr TGuid kAsfFileProperties = {
    {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr TGuid kAsfStreamProperties = {
    {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11, 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr TGuid kAsfContentDescription = {
    {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
constexpr TGuid kAsfExtendedContentDescription = {
    {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11, 0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50}};
constexpr TGuid kAsfAudioMedia = {
    {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};

bool IsGuid(const unsigned char* p, const TGuid& g) { return std::memcmp(p, g.B, 16) == 0; }

// The little-endian readers put values together byte by byte, so they work at unaligned offsets
// and on a host of either byte order.
uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t Le64(const unsigned char* p) { return uint64_t(Le32(p)) | (uint64_t(Le32(p + 4)) << 32); }

// Longer strings are cut at this many UTF-16 units, attribute names included.
constexpr size_t kAsfMaxStringUnits = 250;
// Bounds the buffer that AsfText allocates, whatever size the file declares.
constexpr int64_t kAsfMaxHeaderBytes = 16 << 20;

// Passes false so that no unit is dropped for its low byte: here U+00FF stays in the text.
std::string AsfString(const unsigned char* p, size_t bytes) {
  return Utf16ToUtf8(p, bytes, kAsfMaxStringUnits, false);
}

// "0.5" as ".500", "12.3456" as "12.346": three decimals, no digit before the point when it is 0.
std::string ThreeDecimals(double x) {
  // Rounds first and splits afterwards, so a carry reaches the whole part: 12.3456 becomes 12346,
  // then 12 and 346. The zeros in front keep 0.05 as ".050". x must not be negative, as a minus
  // sign in the fraction would upset the padding count.
  const int64_t thousandths = int64_t(std::llround(x * 1000.0));
  const int64_t whole = thousandths / 1000, frac = thousandths % 1000;
  std::string f = std::to_string(frac);
  return (whole != 0 ? std::to_string(whole) : std::string()) + "." + std::string(3 - f.size(), '0') + f;
}

}  // namespace

// Loads the header into memory, walks its objects to collect audio figures and tags, and writes
// the text only if the figures fall in the accepted ranges.
std::string AsfText(const TByteSource& bytes, const std::string& ext) {
  const int64_t fileSize = bytes.Size();
  unsigned char h[30];
  if (bytes.ReadAt(0, h, 30) != 30 || !IsGuid(h, kAsfHeader)) return std::string();
  const uint64_t declared = Le64(h + 16);
  const uint32_t objectCount = Le32(h + 24);
  // The declared size is cut to the file size and the cap while still unsigned 64-bit, so a huge
  // value cannot turn negative. The first 30 bytes are the header's own fields; at 30 or less
  // there are no objects to read.
  const int64_t headerSize =
      int64_t(std::min<uint64_t>({declared, uint64_t(fileSize), uint64_t(kAsfMaxHeaderBytes)}));
  if (headerSize <= 30) return std::string();
  std::vector<unsigned char> header(static_cast<size_t>(headerSize));
  if (bytes.ReadAt(0, header.data(), header.size()) != headerSize) return std::string();

  uint32_t maxBitRate = 0, sampleRate = 0, byteRate = 0;
  unsigned channels = 0;
  bool haveAudio = false;
  std::string title, artist, album, year, genre, comment, trackText;

  const unsigned char* base = header.data();
  size_t pos = 30;
  for (uint32_t i = 0; i < objectCount && pos + 24 <= header.size(); ++i) {
    const unsigned char* o = base + pos;
    const uint64_t objectSize = Le64(o + 16);
    // An object smaller than its own 24-byte head would not move the walk past that head, and one
    // larger than the rest would be read beyond the buffer. The test comes before the value is
    // narrowed to size_t.
    if (objectSize < 24 || objectSize > header.size() - pos) break;
    const size_t n = size_t(objectSize);
    // The rate is four bytes at offset 100, hence the minimum of 104; the other minimum sizes in
    // this chain likewise cover the fixed fields read.
    if (IsGuid(o, kAsfFileProperties) && n >= 104) {
      maxBitRate = Le32(o + 100);
    } else if (IsGuid(o, kAsfStreamProperties) && n >= 90 && !haveAudio && IsGuid(o + 24, kAsfAudioMedia)) {
      // The first audio stream wins; haveAudio keeps later ones from replacing its figures.
      haveAudio = true;
      channels = Le16(o + 80);
      sampleRate = Le32(o + 82);
      byteRate = Le32(o + 86);
    } else if (IsGuid(o, kAsfContentDescription) && n >= 34) {
      // Five 16-bit byte lengths come first, then the strings from offset 34 in the same order.
      // The third and fifth strings are not used, but their lengths must still move the position.
      // A string that would pass the object's end stops the loop.
      size_t lengths[5];
      for (int k = 0; k < 5; ++k) lengths[k] = Le16(o + 24 + 2 * k);
      std::string* targets[5] = {&title, &artist, nullptr, &comment, nullptr};
      size_t at = 34;
      for (int k = 0; k < 5 && at + lengths[k] <= n; ++k) {
        if (targets[k]) *targets[k] = AsfString(o + at, lengths[k]);
        at += lengths[k];
      }
    } else if (IsGuid(o, kAsfExtendedContentDescription) && n >= 26) {
      // Each entry is a name length, the name, a type, a value length and the value. The count is
      // not relied on: every piece is checked against the object's size before it is read.
      const unsigned count = Le16(o + 24);
      size_t at = 26;
      for (unsigned k = 0; k < count; ++k) {
        if (at + 2 > n) break;
        const size_t nameLength = Le16(o + at);
        if (at + 2 + nameLength + 4 > n) break;
        // Upper-casing makes the name comparison below ignore case.
        std::string name = UpperAscii(Trim(AsfString(o + at + 2, nameLength)));
        at += 2 + nameLength;
        const unsigned type = Le16(o + at);
        const size_t valueLength = Le16(o + at + 2);
        at += 4;
        if (at + valueLength > n) break;
        // Only type 0, text, is decoded; a value of another type is skipped by its length.
        if (type == 0) {
          std::string value = AsfString(o + at, valueLength);
          std::string* target = name == "WM/TITLE"         ? &title
                                : name == "WM/AUTHOR"      ? &artist
                                : name == "WM/ALBUMTITLE"  ? &album
                                : name == "WM/TRACK"       ? &trackText
                                : name == "WM/YEAR"        ? &year
                                : name == "WM/GENRE"       ? &genre
                                : name == "WM/DESCRIPTION" ? &comment
                                                           : nullptr;
          // An empty value does not wipe out one found earlier, such as the title from the content
          // description; a non-empty one replaces it.
          if (target && !value.empty()) *target = value;
        }
        at += valueLength;
      }
    }
    pos += n;
  }

  // Figures that were never found are still 0 and fail here, so a file without file properties or
  // an audio stream gives no text. This also rules out a division by zero below. The byte rate
  // limit of 40000 matches the bit rate limit of 320000.
  if (!(maxBitRate > 0 && maxBitRate < 320000) || !(channels == 1 || channels == 2) ||
      !(sampleRate >= 8000 && sampleRate <= 96000) || !(byteRate > 0 && byteRate < 40000)) {
    return std::string();
  }
  // An estimate from the size of the whole file and its maximum bit rate: 4000000 bytes at 128000
  // bits per second give "250.000 sec.".
  const double seconds = double(fileSize) * 8.0 / double(maxBitRate);
  const char* mode = channels == 1 ? "Mono" : channels == 2 ? "Stereo" : "Unknown";
  std::string t = "Extension: " + ext;
  t += std::string("\r\nChannelMode : ") + mode;
  t += "\r\nSampleRate : " + std::to_string(sampleRate) + " hz";
  t += "\r\nDuration : " + ThreeDecimals(seconds) + " sec.";
  // Bytes per second to whole kilobits, rounded down: 16000 gives 128.
  t += "\r\nBitRate : " + std::to_string(uint64_t(byteRate) * 8 / 1000) + " kbit";
  t += "\r\nTitle : " + title;
  t += "\r\nArtist : " + artist;
  t += "\r\nAlbum : " + album;
  t += "\r\nTrack : " + std::to_string(NumberOr0(trackText));
  t += "\r\nYear : " + year;
  t += "\r\nGenre : " + genre;
  t += "\r\nComment : " + comment;
  return t;
}

namespace {

template <typename F>
std::string WithFile(const std::string& path, F read) {
  // O_NONBLOCK keeps the open from waiting on a named pipe without a writer, O_NOCTTY keeps a
  // terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs
  // started meanwhile.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::string();
  struct stat st;
  std::string text;
  // The type is checked on the open descriptor, so it is that of the very file being read;
  // anything but a regular file gives an empty text. The reader returns its own string, which
  // stays valid after the close.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) text = read(TFileSource(fd), LowerExtension(path));
  close(fd);
  return text;
}

}  // namespace

// For these three functions an empty result can mean either a file that could not be opened or one
// without the tag sought; the caller cannot tell them apart.
std::string MP3_idv2_To_Text(const std::string& path) { return WithFile(path, Id3v2Text); }
std::string MP3_idv1_To_Text(const std::string& path) { return WithFile(path, Id3v1Text); }
std::string WMA_To_Text(const std::string& path) { return WithFile(path, AsfText); }

}  // namespace lodexa
