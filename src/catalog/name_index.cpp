#include "catalog/name_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "base/atomic_file.h"
#include "base/datetime.h"
#include "base/text.h"
#include "catalog/line_files.h"
#include "catalog/record_line.h"
#include "catalog/snapshot_fields.h"
#include "catalog/snapshot_file.h"
#include "platform/folders.h"

namespace lodexa {

namespace {

constexpr char kMagic[8] = {'L', 'D', 'X', 'N', 'I', 'D', 'X', '\n'};
// 3: a snapshot whose header counts differ from its body is not clean (its reading adds a message).
constexpr uint32_t kVersion = 3;
constexpr uint32_t kAttrFolder = 16;
// Trigrams of 7-bit bytes: 21 bits.
constexpr uint32_t kTrigramSpace = 1u << 21;

// The file begins with this header; every table offset is a multiple of 8 from the file's start.
struct THeader {
  char Magic[8];
  uint32_t Version;
  uint32_t Kind;
  TSourceStamp Stamp;
  uint32_t Usable;
  uint32_t SourcePathLength;
  uint64_t SourcePathOffset;
  uint64_t RecordCount, RecordsOffset;
  uint64_t NamesOffset, NamesLength;
  uint64_t StringCount, StringsOffset;  // TStringRow
  uint64_t StringBlobOffset, StringBlobLength;
  uint64_t LevelCount, LevelsOffset;  // uint32 string ids
  uint64_t TrigramCount, TrigramsOffset;
  uint64_t PostingsOffset, PostingsLength;
  uint64_t AnyCount, AnyOffset;  // uint32 entry numbers, ascending
  uint64_t BlockCount, BlocksOffset;  // one TBlockRow per kBlockRecords records
  uint64_t FileSize;
  uint64_t Checksum;  // of everything in the header before it and of the small tables
};
static_assert(sizeof(THeader) % 8 == 0);
static_assert(sizeof(TNameIndexRecord) == 40);

struct TTrigramRow {
  uint32_t Code;
  uint32_t Count;
  uint64_t Offset;  // into the postings
  uint64_t Length;  // bytes of the list
  uint64_t Hash;    // of those bytes
};
static_assert(sizeof(TTrigramRow) == 32);

// The records are checked in small blocks, when first used: the hash of a block's records and of
// the names they point to (which follow one another in the names area). The block table itself is
// not checked on opening: damage to it makes its block fail the check, never pass it.
constexpr uint64_t kBlockRecords = 16;
struct TBlockRow {
  uint32_t NamesBegin, NamesEnd;
  uint64_t Hash;
};
static_assert(sizeof(TBlockRow) == 16);

// A path string; checked when used (the hash of its bytes), so the table is not read on opening.
struct TStringRow {
  uint32_t Offset;
  uint32_t Length;
  uint64_t Hash;
};
static_assert(sizeof(TStringRow) == 16);

uint64_t HashOf(const char* data, size_t n);

// A 64-bit hash, 8 bytes per step (not cryptographic: it detects damage and names files).
class THasher {
 public:
  void Add(const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (n >= 8) {
      uint64_t v;
      std::memcpy(&v, p, 8);
      Mix(v);
      p += 8;
      n -= 8;
    }
    uint64_t tail = 0;
    for (size_t i = 0; i < n; ++i) tail |= uint64_t(p[i]) << (8 * i);
    Mix(tail ^ (uint64_t(n) << 56));
  }
  uint64_t Value() const {
    uint64_t h = h_;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
  }

 private:
  void Mix(uint64_t v) {
    v *= 0x9E3779B97F4A7C15ULL;
    v ^= v >> 29;
    h_ = (h_ ^ v) * 0xBF58476D1CE4E5B9ULL;
    h_ ^= h_ >> 31;
  }
  uint64_t h_ = 0x6A09E667F3BCC908ULL;
};

uint64_t HashOf(const char* data, size_t n) {
  THasher h;
  h.Add(data, n);
  return h.Value();
}

std::mutex gSettingsMutex;
std::string gFolder;
bool gEnabled = true;

std::string AbsolutePath(const std::string& path) {
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    std::string r(real);
    std::free(real);
    return r;
  }
  return path;
}

inline uint32_t TrigramCode(unsigned char a, unsigned char b, unsigned char c) {
  return (uint32_t(a) << 14) | (uint32_t(b) << 7) | uint32_t(c);
}

inline unsigned char LowerByte(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// The distinct trigram codes of a name: of its runs of ASCII, lower-cased. The two characters
// whose case folding is an ASCII letter count as that letter (U+017F long s as "s", U+212A Kelvin
// sign as "k"); every other non-ASCII character, and every byte that is not UTF-8, ends a run, so
// a pattern's ASCII text never relies on it.
void NameTrigrams(std::string_view name, std::vector<uint32_t>& out) {
  out.clear();
  unsigned char run[3];
  size_t have = 0;
  auto push = [&](unsigned char c) {
    if (have < 3) {
      run[have++] = c;
    } else {
      run[0] = run[1];
      run[1] = run[2];
      run[2] = c;
    }
    if (have == 3) out.push_back(TrigramCode(run[0], run[1], run[2]));
  };
  for (size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      push(LowerByte(c));
      ++i;
    } else if (c == 0xC5 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) == 0xBF) {
      push('s');  // U+017F
      i += 2;
    } else if (c == 0xE2 && i + 2 < name.size() && static_cast<unsigned char>(name[i + 1]) == 0x84 &&
               static_cast<unsigned char>(name[i + 2]) == 0xAA) {
      push('k');  // U+212A
      i += 3;
    } else {
      have = 0;
      ++i;
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

void AppendVarint(std::string& out, uint32_t v) {
  while (v >= 0x80) {
    out.push_back(char(v | 0x80));
    v >>= 7;
  }
  out.push_back(char(v));
}

// Collects the entries of a list file while it is read.
class TBuilder {
 public:
  explicit TBuilder(TNameIndexKind kind) : kind_(kind) {}

  bool Usable() const { return usable_; }
  void MarkNotClean() { usable_ = false; }

  // The snapshot body, line by line, read as the snapshot query reads it.
  bool SnapshotLine(std::string_view line) {
    if (!usable_) return false;
    switch (body_.Next(line)) {
      case TSnapshotBodyLines::TKind::Preamble:
        return true;
      case TSnapshotBodyLines::TKind::Folder:
        SnapshotFolder(line.substr(1));
        break;
      case TSnapshotBodyLines::TKind::File:
        SnapshotFile(line);
        break;
    }
    return usable_ && !tooBig_;
  }
  // The body's lines after the preamble, as the snapshot query counts them.
  uint64_t FileLines() const { return body_.FileLines(); }
  uint64_t FolderLines() const { return body_.FolderLines(); }

  // A catalog line, read as the catalog query reads it.
  bool CatalogLine(std::string_view line) {
    if (!usable_) return false;
    TRecordFields f;
    if (!SplitRecord(line, f)) return true;
    std::string_view name = f.Name;
    if (std::memchr(name.data(), '\xEF', name.size())) {
      nameBuffer_.clear();
      AppendUnescapedField(nameBuffer_, name);
      name = nameBuffer_;
    }
    if (name.empty()) return NotClean();
    if (name == "." || name == "..") return true;
    int64_t size = 0;
    TDateTime created = 0, modified = 0;
    uint32_t attributes = 0;
    if (!ParseRecordSize(f.Size, size) || !ParseRecordDate(f.Created, created) ||
        !ParseRecordDate(f.Modified, modified) || !ParseRecordAttributes(f.Attributes, attributes))
      return NotClean();
    // Records of one folder mostly follow one another: the last path is tried first.
    if (!haveLastPath_ || f.Path != lastRawPath_) {
      lastRawPath_.assign(f.Path);
      auto it = strings_.find(lastRawPath_);
      if (it != strings_.end()) {
        lastPath_ = it->second;
      } else {
        lastPath_ = AddString(UnescapeField(f.Path));
        strings_.emplace(lastRawPath_, lastPath_);
      }
      haveLastPath_ = true;
    }
    AddRecord(name, lastPath_, size, created, modified, attributes, false);
    return !tooBig_;
  }

  // Writes the index file: the header, then every table in the order of the header's fields. The
  // tables go from memory to the file in pieces; no image of the whole file is made.
  void WriteTo(TAtomicFileWriter& w, const TSourceStamp& stamp, const std::string& sourcePath) {
    if (tooBig_) usable_ = false;
    if (!usable_) {
      records_.clear();
      names_.clear();
      stringRows_.clear();
      stringBlob_.clear();
      levels_.clear();
    }
    std::vector<TTrigramRow> rows;
    std::string postings;
    std::vector<uint32_t> any;
    if (usable_) BuildPostings(rows, postings, any);
    std::vector<TBlockRow> blocks((records_.size() + kBlockRecords - 1) / kBlockRecords);
    for (uint64_t b = 0; b < blocks.size(); ++b) {
      const uint64_t first = b * kBlockRecords, end = std::min<uint64_t>(records_.size(), first + kBlockRecords);
      const TNameIndexRecord& last = records_[end - 1];
      TBlockRow& row = blocks[b];
      row.NamesBegin = records_[first].NameOffset;
      row.NamesEnd = last.NameOffset + (last.NameLength & ~kNameIndexFolderLine);
      row.Hash = BlockHash(reinterpret_cast<const char*>(&records_[first]), (end - first) * sizeof(TNameIndexRecord),
                           names_.data() + row.NamesBegin, row.NamesEnd - row.NamesBegin);
    }

    THeader h{};
    std::memcpy(h.Magic, kMagic, sizeof kMagic);
    h.Version = kVersion;
    h.Kind = uint32_t(kind_);
    h.Stamp = stamp;
    h.Usable = usable_ ? 1 : 0;
    uint64_t at = sizeof(THeader);
    auto place = [&at](uint64_t bytes, uint64_t& offset) {
      offset = at;
      at += bytes;
      at = (at + 7) & ~uint64_t(7);
    };
    h.SourcePathLength = uint32_t(sourcePath.size());
    place(sourcePath.size(), h.SourcePathOffset);
    h.RecordCount = records_.size();
    place(records_.size() * sizeof(TNameIndexRecord), h.RecordsOffset);
    h.NamesLength = names_.size();
    place(names_.size(), h.NamesOffset);
    h.StringCount = stringRows_.size();
    place(stringRows_.size() * sizeof(TStringRow), h.StringsOffset);
    h.StringBlobLength = stringBlob_.size();
    place(stringBlob_.size(), h.StringBlobOffset);
    h.LevelCount = levels_.size();
    place(levels_.size() * sizeof(uint32_t), h.LevelsOffset);
    h.TrigramCount = rows.size();
    place(rows.size() * sizeof(TTrigramRow), h.TrigramsOffset);
    h.AnyCount = any.size();
    place(any.size() * sizeof(uint32_t), h.AnyOffset);
    h.BlockCount = blocks.size();
    place(blocks.size() * sizeof(TBlockRow), h.BlocksOffset);
    h.PostingsLength = postings.size();
    place(postings.size(), h.PostingsOffset);
    h.FileSize = at;
    auto bytesOf = [](const auto& v) {
      return std::string_view(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(v[0]));
    };
    h.Checksum = ChecksumOfParts(h, sourcePath, bytesOf(levels_), bytesOf(rows), bytesOf(any));

    uint64_t written = 0;
    auto put = [&](std::string_view bytes, uint64_t offset) {
      static const char kZeros[8] = {};
      w.Write(std::string_view(kZeros, size_t(offset - written)));  // padding up to the table
      for (size_t k = 0; k < bytes.size(); k += size_t(1) << 20) w.Write(bytes.substr(k, size_t(1) << 20));
      written = offset + bytes.size();
    };
    put(std::string_view(reinterpret_cast<const char*>(&h), sizeof h), 0);
    put(sourcePath, h.SourcePathOffset);
    put(bytesOf(records_), h.RecordsOffset);
    put(names_, h.NamesOffset);
    put(bytesOf(stringRows_), h.StringsOffset);
    put(stringBlob_, h.StringBlobOffset);
    put(bytesOf(levels_), h.LevelsOffset);
    put(bytesOf(rows), h.TrigramsOffset);
    put(bytesOf(any), h.AnyOffset);
    put(bytesOf(blocks), h.BlocksOffset);
    put(postings, h.PostingsOffset);
    put(std::string_view(), h.FileSize);
  }

  // The hash of the header (without the checksum) and the small tables, which are read whole.
  static uint64_t ChecksumOfParts(const THeader& h, std::string_view sourcePath, std::string_view levels,
                                  std::string_view trigrams, std::string_view any) {
    THasher x;
    x.Add(&h, offsetof(THeader, Checksum));
    x.Add(sourcePath.data(), sourcePath.size());
    x.Add(levels.data(), levels.size());
    x.Add(trigrams.data(), trigrams.size());
    x.Add(any.data(), any.size());
    return x.Value();
  }

  static uint64_t BlockHash(const char* records, size_t recordBytes, const char* names, size_t nameBytes) {
    THasher x;
    x.Add(records, recordBytes);
    x.Add(names, nameBytes);
    return x.Value();
  }

 private:
  bool NotClean() {
    usable_ = false;
    return false;
  }

  uint32_t AddString(std::string_view text) {
    if (stringBlob_.size() + text.size() > UINT32_MAX || stringRows_.size() >= UINT32_MAX - 1) {
      tooBig_ = true;
      return 0;
    }
    stringRows_.push_back(TStringRow{uint32_t(stringBlob_.size()), uint32_t(text.size()), HashOf(text.data(), text.size())});
    stringBlob_.append(text);
    return uint32_t(stringRows_.size() - 1);
  }

  void AddRecord(std::string_view name, uint32_t path, int64_t size, TDateTime created, TDateTime modified,
                 uint32_t attributes, bool folderLine) {
    if (names_.size() + name.size() > UINT32_MAX || name.size() >= kNameIndexFolderLine ||
        records_.size() >= UINT32_MAX - 1) {
      tooBig_ = true;
      return;
    }
    TNameIndexRecord r{};
    r.Size = size;
    r.Created = created;
    r.Modified = modified;
    r.Attributes = attributes;
    r.Path = path;
    r.NameOffset = uint32_t(names_.size());
    r.NameLength = uint32_t(name.size()) | (folderLine ? kNameIndexFolderLine : 0);
    names_.append(name);
    records_.push_back(r);
  }

  void SnapshotFolder(std::string_view rest) {
    fields_.Split(rest);
    std::string folder = DecodeSnapshotField(fields_[0]);
    std::string withDelim = ForceTrailing(folder);
    while (!open_.empty() && !StartsWith(withDelim, open_.back())) open_.pop_back();
    TDateTime created = 0, modified = 0;
    uint32_t attributes = kAttrFolder;
    if (fields_.Count == 4) {
      if (!StrToDateTimeX(fields_[1], created) || !StrToDateTimeX(fields_[2], modified) ||
          !ParseSnapshotAttributes(fields_[3], attributes)) {
        NotClean();
        return;
      }
      attributes |= kAttrFolder;
    }
    // The folder's own entry: its last component, in its parent.
    std::string bare = RemoveTrailing(folder);
    size_t slash = bare.rfind('/');
    std::string_view name =
        slash == std::string::npos ? std::string_view(bare) : std::string_view(bare).substr(slash + 1);
    if (!name.empty()) {
      std::string parent = slash == std::string::npos ? std::string() : RemoveTrailing(bare.substr(0, slash + 1));
      uint32_t id;
      auto it = strings_.find(parent);
      if (it != strings_.end()) {
        id = it->second;
      } else {
        id = AddString(parent);
        strings_.emplace(std::move(parent), id);
      }
      AddRecord(name, id, 0, created, modified, attributes, true);
    }
    if (levels_.size() >= UINT32_MAX - 1) {
      tooBig_ = true;
      return;
    }
    levels_.push_back(AddString(withDelim));
    open_.push_back(std::move(withDelim));
  }

  void SnapshotFile(std::string_view line) {
    fields_.Split(line);
    if (fields_[0].empty() || fields_.Count < 5) {
      NotClean();
      return;
    }
    int64_t size = 0;
    TDateTime created = 0, modified = 0;
    uint32_t attributes = 0;
    if (!TryParseInt64(fields_[1], size) || !StrToDateTimeX(fields_[2], created) ||
        !StrToDateTimeX(fields_[3], modified) || !ParseSnapshotAttributes(fields_[4], attributes) ||
        (attributes & kAttrFolder)) {
      NotClean();
      return;
    }
    std::string name = DecodeSnapshotField(fields_[0]);
    if (name == "." || name == "..") return;
    if (open_.empty()) return;  // before any folder line: belongs to no folder
    // Levels close only when a folder line opens another, so the innermost open level is always
    // the one opened last.
    AddRecord(name, uint32_t(levels_.size() - 1), size, created, modified, attributes, false);
  }

  static std::string ForceTrailing(std::string_view path) {
    std::string r(path);
    if (r.empty() || r.back() != '/') r.push_back('/');
    return r;
  }
  static std::string RemoveTrailing(std::string_view path) {
    std::string r(path);
    if (r.size() > 1 && r.back() == '/') r.pop_back();
    return r;
  }

  void BuildPostings(std::vector<TTrigramRow>& rows, std::string& postings, std::vector<uint32_t>& any) {
    // Every name is indexed; the list of entries that every lookup returns stays empty (it is
    // kept in the format for characters the trigrams cannot stand for).
    (void)any;
    auto nameOf = [this](const TNameIndexRecord& r) {
      return std::string_view(names_).substr(r.NameOffset, r.NameLength & ~kNameIndexFolderLine);
    };
    // Count each trigram's entries; then fill the lists in entry order, a range of trigrams at a
    // time, so that the lists being filled stay small however many names there are.
    std::vector<uint32_t> counts(kTrigramSpace, 0), grams;
    for (const TNameIndexRecord& r : records_) {
      NameTrigrams(nameOf(r), grams);
      for (uint32_t g : grams) ++counts[g];
    }
    constexpr uint64_t kPartPostings = uint64_t(8) << 20;
    std::vector<uint32_t> start(kTrigramSpace + 1), flat;
    uint32_t from = 0;
    while (from < kTrigramSpace) {
      uint32_t to = from;
      uint64_t total = 0;
      while (to < kTrigramSpace && (to == from || total + counts[to] <= kPartPostings)) total += counts[to++];
      // Positions within this range of trigrams.
      uint32_t pos = 0;
      for (uint32_t g = from; g < to; ++g) {
        start[g] = pos;
        pos += counts[g];
      }
      start[to] = pos;
      flat.assign(pos, 0);
      std::vector<uint32_t> fill(start.begin() + from, start.begin() + to);
      for (uint32_t i = 0; i < records_.size(); ++i) {
        NameTrigrams(nameOf(records_[i]), grams);
        for (uint32_t g : grams)
          if (g >= from && g < to) flat[fill[g - from]++] = i;
      }
      for (uint32_t g = from; g < to; ++g) {
        if (!counts[g]) continue;
        TTrigramRow row{g, counts[g], postings.size(), 0, 0};
        const uint32_t end = g + 1 < to ? start[g + 1] : pos;
        uint32_t prev = 0;
        for (uint32_t k = start[g]; k < end; ++k) {
          AppendVarint(postings, k == start[g] ? flat[k] : flat[k] - prev);
          prev = flat[k];
        }
        row.Length = postings.size() - row.Offset;
        row.Hash = HashOf(postings.data() + row.Offset, size_t(row.Length));
        rows.push_back(row);
      }
      from = to;
    }
  }

  TNameIndexKind kind_;
  bool usable_ = true;
  bool tooBig_ = false;
  TSnapshotBodyLines body_;
  TSnapshotFields fields_;
  std::vector<std::string> open_;  // the open snapshot folders, innermost last (with "/")
  std::string nameBuffer_, lastRawPath_;
  uint32_t lastPath_ = 0;
  bool haveLastPath_ = false;
  std::vector<TNameIndexRecord> records_;
  std::string names_;
  std::vector<TStringRow> stringRows_;
  std::string stringBlob_;
  std::unordered_map<std::string, uint32_t> strings_;
  std::vector<uint32_t> levels_;
};

}  // namespace

bool StampOfFile(const std::string& path, TSourceStamp& stamp) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  constexpr size_t kEdge = 4096;
  char buffer[2 * kEdge];
  size_t got = 0;
  const size_t size = size_t(st.st_size);
  auto readAt = [&](off_t at, size_t n) {
    while (n > 0) {
      ssize_t r = ::pread(fd, buffer + got, n, at);
      if (r <= 0) return;
      got += size_t(r);
      at += r;
      n -= size_t(r);
    }
  };
  readAt(0, std::min(size, kEdge));
  if (size > kEdge) readAt(off_t(std::max(size - kEdge, kEdge)), size - std::max(size - kEdge, kEdge));
  ::close(fd);
  THasher h;
  h.Add(buffer, got);
  stamp.Edges = h.Value();
  stamp.Size = uint64_t(st.st_size);
  stamp.MtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.CtimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  stamp.Inode = uint64_t(st.st_ino);
  stamp.Device = uint64_t(st.st_dev);
  return true;
}

std::string NameIndexFolder() {
  {
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    if (!gFolder.empty()) return gFolder;
  }
  return CacheFolder() + "/index";
}

void SetNameIndexFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  gFolder = folder;
}

void SetNameIndexEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  gEnabled = enabled;
}

bool NameIndexEnabled() {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  return gEnabled;
}

std::string NameIndexPath(TNameIndexKind kind, const std::string& sourcePath) {
  const std::string abs = AbsolutePath(sourcePath);
  THasher h;
  h.Add(abs.data(), abs.size());
  static const char* const kHex = "0123456789abcdef";
  std::string name;
  uint64_t v = h.Value();
  for (int i = 15; i >= 0; --i) name.push_back(kHex[(v >> (4 * i)) & 15]);
  return NameIndexFolder() + "/" + name + (kind == TNameIndexKind::Snapshot ? ".snapshot-names" : ".catalog-names");
}

bool BuildNameIndex(TNameIndexKind kind, const std::string& sourcePath, const std::string& indexPath,
                    std::string* error, const std::function<bool()>& cancelled) {
  TSourceStamp stamp;
  if (!StampOfFile(sourcePath, stamp)) {
    if (error) *error = "cannot examine " + sourcePath;
    return false;
  }
  TBuilder builder(kind);
  uint64_t lines = 0;
  bool stopped = false;
  TLoadLinesResult r = ForEachLineInFile(sourcePath, [&](std::string_view line) {
    if ((++lines & 4095) == 0 && cancelled && cancelled()) {
      stopped = true;
      return false;
    }
    return kind == TNameIndexKind::Snapshot ? builder.SnapshotLine(line) : builder.CatalogLine(line);
  });
  if (!r.Ok || stopped) {
    if (error) *error = stopped ? "cancelled" : r.Error;
    return false;
  }
  // A snapshot whose header counts differ from its body is read with a message, so it is not clean.
  if (kind == TNameIndexKind::Snapshot && builder.Usable() &&
      !SnapshotCountsMessage(sourcePath, ReadSnapshotHeader(sourcePath), builder.FileLines(), builder.FolderLines())
           .empty())
    builder.MarkNotClean();
  // The file changed while it was read: what was read belongs to neither version.
  TSourceStamp after;
  if (!StampOfFile(sourcePath, after) || !(after == stamp)) {
    if (error) *error = sourcePath + " changed while its index was built";
    return false;
  }
  const size_t slash = indexPath.rfind('/');
  if (slash != std::string::npos && slash > 0) ForceDirectories(indexPath.substr(0, slash), 0700);
  TAtomicFileWriter w;
  if (!w.Open(indexPath, false)) {
    if (error) *error = w.Error();
    return false;
  }
  builder.WriteTo(w, stamp, AbsolutePath(sourcePath));
  if (!w.Commit()) {
    if (error) *error = w.Error();
    return false;
  }
  return true;
}

// ---- Reading ----------------------------------------------------------------------------------

// The reader keeps the file open and reads what a lookup needs with pread: the small tables on
// opening, then posting lists and blocks of records as they are used. Nothing else of the file
// enters the process's memory, however large the index.
struct TNameIndex::TImpl {
  int Fd = -1;
  std::string Owned;  // the bytes, for an index held in memory
  uint64_t Size = 0;
  THeader H{};
  std::string SourcePath;
  std::vector<uint32_t> Levels, Any;
  std::vector<TTrigramRow> Trigrams;
  mutable bool Sequential = false;
  // The window of records last read: blocks [WindowFirst, WindowFirst + WindowBlocks).
  mutable uint64_t WindowFirst = UINT64_MAX, WindowBlocks = 0;
  mutable std::vector<TBlockRow> WindowRows;
  mutable std::vector<uint8_t> WindowSound;
  mutable std::vector<TNameIndexRecord> WindowRecords;
  mutable std::string WindowNames;
  mutable uint64_t WindowNamesBegin = 0;
  mutable std::string PostingBuffer;
  // Path strings read so far, each checked once: looked up one by one, or (read in order) the
  // whole table at once.
  mutable std::unordered_map<uint32_t, std::string> PathCache;
  mutable std::unordered_map<uint64_t, std::vector<TStringRow>> RowChunks;
  mutable std::vector<TStringRow> AllRows;
  mutable std::string AllBlob;
  mutable std::vector<uint8_t> AllState;  // 0 unchecked, 1 sound, 2 damaged
  mutable bool AllLoaded = false;

  ~TImpl() {
    if (Fd >= 0) ::close(Fd);
  }

  bool ReadAt(uint64_t offset, uint64_t length, void* out) const {
    if (offset > Size || length > Size - offset) return false;
    if (length == 0) return true;  // an empty vector may have no storage at all
    if (Fd < 0) {
      std::memcpy(out, Owned.data() + offset, size_t(length));
      return true;
    }
    char* p = static_cast<char*>(out);
    while (length > 0) {
      ssize_t r = ::pread(Fd, p, size_t(length), off_t(offset));
      if (r <= 0) return false;
      p += r;
      offset += uint64_t(r);
      length -= uint64_t(r);
    }
    return true;
  }
  template <typename T>
  bool ReadVector(uint64_t offset, uint64_t count, std::vector<T>& out) const {
    if (!Inside(offset, count, sizeof(T))) return false;
    out.resize(size_t(count));
    return ReadAt(offset, count * sizeof(T), out.data());
  }

  bool Inside(uint64_t offset, uint64_t count, uint64_t elementSize) const {
    if (offset > Size) return false;
    if (elementSize && count > (Size - offset) / elementSize) return false;
    return true;
  }

  bool Validate(TNameIndexKind kind) {
    if (Size < sizeof(THeader) || !ReadAt(0, sizeof H, &H)) return false;
    if (std::memcmp(H.Magic, kMagic, sizeof kMagic) != 0 || H.Version != kVersion || H.Kind != uint32_t(kind))
      return false;
    if (H.FileSize != Size || H.Usable > 1) return false;
    if (!Inside(H.SourcePathOffset, H.SourcePathLength, 1) || !Inside(H.RecordsOffset, H.RecordCount, sizeof(TNameIndexRecord)) ||
        !Inside(H.NamesOffset, H.NamesLength, 1) || !Inside(H.StringsOffset, H.StringCount, sizeof(TStringRow)) ||
        !Inside(H.StringBlobOffset, H.StringBlobLength, 1) || !Inside(H.LevelsOffset, H.LevelCount, sizeof(uint32_t)) ||
        !Inside(H.TrigramsOffset, H.TrigramCount, sizeof(TTrigramRow)) ||
        !Inside(H.PostingsOffset, H.PostingsLength, 1) || !Inside(H.AnyOffset, H.AnyCount, sizeof(uint32_t)) ||
        !Inside(H.BlocksOffset, H.BlockCount, sizeof(TBlockRow)))
      return false;
    if (H.RecordCount >= UINT32_MAX || H.StringCount >= UINT32_MAX || H.LevelCount >= UINT32_MAX) return false;
    if (H.BlockCount != (H.RecordCount + kBlockRecords - 1) / kBlockRecords) return false;
    SourcePath.resize(H.SourcePathLength);
    if (!ReadAt(H.SourcePathOffset, H.SourcePathLength, SourcePath.data()) ||
        !ReadVector(H.LevelsOffset, H.LevelCount, Levels) || !ReadVector(H.TrigramsOffset, H.TrigramCount, Trigrams) ||
        !ReadVector(H.AnyOffset, H.AnyCount, Any))
      return false;
    const uint64_t sum = TBuilder::ChecksumOfParts(
        H, SourcePath,
        std::string_view(reinterpret_cast<const char*>(Levels.data()), Levels.size() * sizeof(uint32_t)),
        std::string_view(reinterpret_cast<const char*>(Trigrams.data()), Trigrams.size() * sizeof(TTrigramRow)),
        std::string_view(reinterpret_cast<const char*>(Any.data()), Any.size() * sizeof(uint32_t)));
    if (sum != H.Checksum) return false;
    // The small tables are checked whole: their values are used as indexes below.
    for (uint32_t level : Levels)
      if (level >= H.StringCount) return false;
    for (size_t i = 0; i < Trigrams.size(); ++i) {
      const TTrigramRow& row = Trigrams[i];
      if (row.Code >= kTrigramSpace || (i > 0 && row.Code <= Trigrams[i - 1].Code) || row.Offset > H.PostingsLength ||
          row.Length > H.PostingsLength - row.Offset || row.Count == 0 || row.Count > H.RecordCount)
        return false;
    }
    for (size_t i = 0; i < Any.size(); ++i)
      if (Any[i] >= H.RecordCount || (i > 0 && Any[i] <= Any[i - 1])) return false;
    return true;
  }

  // Makes the window hold the block of record i; false when that block is damaged.
  bool LoadBlockOf(uint64_t i) const {
    const uint64_t b = i / kBlockRecords;
    if (b < WindowFirst || b >= WindowFirst + WindowBlocks) {
      // Read in order, a window of many blocks saves calls; looked up here and there, a few.
      const uint64_t want = Sequential ? 256 : 16;
      const uint64_t count = std::min<uint64_t>(want, H.BlockCount - b);
      WindowFirst = b;
      WindowBlocks = 0;
      if (!ReadVector(H.BlocksOffset + b * sizeof(TBlockRow), count, WindowRows)) return false;
      const uint64_t firstRecord = b * kBlockRecords;
      const uint64_t records = std::min<uint64_t>(H.RecordCount - firstRecord, count * kBlockRecords);
      if (!ReadVector(H.RecordsOffset + firstRecord * sizeof(TNameIndexRecord), records, WindowRecords)) return false;
      // The names of the window's blocks follow one another; a block whose range does not is damaged.
      uint64_t begin = WindowRows[0].NamesBegin, end = begin;
      for (const TBlockRow& row : WindowRows)
        if (row.NamesBegin >= begin && row.NamesEnd >= row.NamesBegin && row.NamesEnd <= H.NamesLength)
          end = std::max<uint64_t>(end, row.NamesEnd);
      if (end > H.NamesLength) return false;
      WindowNamesBegin = begin;
      WindowNames.resize(size_t(end - begin));
      if (!ReadAt(H.NamesOffset + begin, end - begin, WindowNames.data())) return false;
      WindowSound.assign(size_t(count), 0);
      WindowBlocks = count;
    }
    const uint64_t k = b - WindowFirst;
    if (WindowSound[k] == 0) {
      const TBlockRow& row = WindowRows[k];
      const uint64_t first = (b - WindowFirst) * kBlockRecords;
      const uint64_t n = std::min<uint64_t>(kBlockRecords, WindowRecords.size() - first);
      bool ok = row.NamesBegin >= WindowNamesBegin && row.NamesEnd >= row.NamesBegin &&
                row.NamesEnd - WindowNamesBegin <= WindowNames.size();
      if (ok)
        ok = TBuilder::BlockHash(reinterpret_cast<const char*>(&WindowRecords[first]), n * sizeof(TNameIndexRecord),
                                 WindowNames.data() + (row.NamesBegin - WindowNamesBegin),
                                 row.NamesEnd - row.NamesBegin) == row.Hash;
      WindowSound[k] = ok ? 1 : 2;
    }
    return WindowSound[k] == 1;
  }

  // The decoded list of one trigram; false when damaged.
  bool Postings(const TTrigramRow& row, std::vector<uint32_t>& out) const {
    out.clear();
    PostingBuffer.resize(size_t(row.Length));
    if (!ReadAt(H.PostingsOffset + row.Offset, row.Length, PostingBuffer.data())) return false;
    THasher x;
    x.Add(PostingBuffer.data(), PostingBuffer.size());
    if (x.Value() != row.Hash) return false;
    out.reserve(row.Count);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(PostingBuffer.data());
    const unsigned char* end = p + PostingBuffer.size();
    uint64_t value = 0;
    for (uint32_t k = 0; k < row.Count; ++k) {
      uint64_t v = 0;
      int shift = 0;
      for (;;) {
        if (p >= end || shift > 28) return false;
        unsigned char b = *p++;
        v |= uint64_t(b & 0x7F) << shift;
        shift += 7;
        if (!(b & 0x80)) break;
      }
      if (k > 0 && v == 0) return false;
      value = k == 0 ? v : value + v;
      if (value >= H.RecordCount) return false;
      out.push_back(uint32_t(value));
    }
    return true;
  }

  const TTrigramRow* FindTrigram(uint32_t code) const {
    auto it = std::lower_bound(Trigrams.begin(), Trigrams.end(), code,
                               [](const TTrigramRow& r, uint32_t c) { return r.Code < c; });
    return it != Trigrams.end() && it->Code == code ? &*it : nullptr;
  }
};

TNameIndex::TNameIndex(std::unique_ptr<TImpl> impl) : impl_(std::move(impl)) {}
TNameIndex::~TNameIndex() = default;

std::unique_ptr<TNameIndex> TNameIndex::Open(TNameIndexKind kind, const std::string& sourcePath,
                                             const std::string& indexPath) {
  TSourceStamp stamp;
  if (!StampOfFile(sourcePath, stamp)) return nullptr;
  auto impl = std::make_unique<TImpl>();
  impl->Fd = ::open(indexPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (impl->Fd < 0) return nullptr;
  struct stat st;
  if (::fstat(impl->Fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  impl->Size = uint64_t(st.st_size);
  if (!impl->Validate(kind) || !(impl->H.Stamp == stamp) || impl->SourcePath != AbsolutePath(sourcePath))
    return nullptr;
  return std::unique_ptr<TNameIndex>(new TNameIndex(std::move(impl)));
}

std::unique_ptr<TNameIndex> TNameIndex::FromBytes(TNameIndexKind kind, std::string_view bytes,
                                                  const TSourceStamp* stamp) {
  auto impl = std::make_unique<TImpl>();
  impl->Owned.assign(bytes);
  impl->Size = impl->Owned.size();
  if (!impl->Validate(kind)) return nullptr;
  if (stamp && !(impl->H.Stamp == *stamp)) return nullptr;
  return std::unique_ptr<TNameIndex>(new TNameIndex(std::move(impl)));
}

bool TNameIndex::Usable() const { return impl_->H.Usable == 1; }
uint32_t TNameIndex::Count() const { return uint32_t(impl_->H.RecordCount); }
uint32_t TNameIndex::LevelCount() const { return uint32_t(impl_->H.LevelCount); }
void TNameIndex::SetSequential(bool sequential) const { impl_->Sequential = sequential; }

bool TNameIndex::Entry(uint32_t i, TNameIndexRecord& record, std::string_view& name) const {
  const TImpl& m = *impl_;
  if (i >= m.H.RecordCount || !m.LoadBlockOf(i)) return false;
  record = m.WindowRecords[size_t(i - m.WindowFirst * kBlockRecords)];
  const uint64_t length = record.NameLength & ~kNameIndexFolderLine;
  const TBlockRow& row = m.WindowRows[size_t(i / kBlockRecords - m.WindowFirst)];
  // A sound block's names lie in its own range.
  if (record.NameOffset < row.NamesBegin || uint64_t(record.NameOffset) + length > row.NamesEnd) return false;
  name = std::string_view(m.WindowNames.data() + (record.NameOffset - m.WindowNamesBegin), size_t(length));
  return true;
}

bool TNameIndex::PathText(uint32_t id, std::string_view& text) const {
  const TImpl& m = *impl_;
  if (id >= m.H.StringCount) return false;
  if (m.Sequential && !m.AllLoaded) {
    m.AllLoaded = true;
    m.AllBlob.resize(size_t(m.H.StringBlobLength));
    if (!m.ReadVector(m.H.StringsOffset, m.H.StringCount, m.AllRows) ||
        !m.ReadAt(m.H.StringBlobOffset, m.H.StringBlobLength, m.AllBlob.data())) {
      m.AllRows.clear();
      m.AllBlob.clear();
    }
    m.AllState.assign(m.AllRows.size(), 0);
  }
  if (id < m.AllRows.size()) {
    const TStringRow& row = m.AllRows[id];
    if (uint64_t(row.Offset) + row.Length > m.AllBlob.size()) return false;
    text = std::string_view(m.AllBlob).substr(row.Offset, row.Length);
    if (m.AllState[id] == 0) m.AllState[id] = HashOf(text.data(), text.size()) == row.Hash ? 1 : 2;
    return m.AllState[id] == 1;
  }
  auto it = m.PathCache.find(id);
  if (it != m.PathCache.end()) {
    text = it->second;
    return true;
  }
  // The rows are read 256 at a time (neighbouring folders are asked for together).
  const uint64_t chunk = id / 256;
  auto rows = m.RowChunks.find(chunk);
  if (rows == m.RowChunks.end()) {
    std::vector<TStringRow> read;
    const uint64_t first = chunk * 256, n = std::min<uint64_t>(256, m.H.StringCount - first);
    if (!m.ReadVector(m.H.StringsOffset + first * sizeof(TStringRow), n, read)) return false;
    rows = m.RowChunks.emplace(chunk, std::move(read)).first;
  }
  const TStringRow row = rows->second[id % 256];
  if (uint64_t(row.Offset) + row.Length > m.H.StringBlobLength) return false;
  std::string bytes(row.Length, '\0');
  if (!m.ReadAt(m.H.StringBlobOffset + row.Offset, row.Length, bytes.data())) return false;
  if (HashOf(bytes.data(), bytes.size()) != row.Hash) return false;
  text = m.PathCache.emplace(id, std::move(bytes)).first->second;
  return true;
}

bool TNameIndex::LevelPath(uint32_t level, std::string_view& text) const {
  const TImpl& m = *impl_;
  if (level >= m.Levels.size()) return false;
  return PathText(m.Levels[level], text);
}

bool TNameIndex::Candidates(const std::vector<std::vector<std::string>>& alternatives,
                            std::vector<uint32_t>& out) const {
  const TImpl& m = *impl_;
  out.clear();
  std::vector<uint32_t> result, list, merged;
  for (const std::vector<std::string>& texts : alternatives) {
    std::vector<uint32_t> codes;
    for (const std::string& t : texts) {
      for (size_t i = 0; i + 2 < t.size(); ++i)
        codes.push_back(TrigramCode(LowerByte(t[i]) & 0x7F, LowerByte(t[i + 1]) & 0x7F, LowerByte(t[i + 2]) & 0x7F));
    }
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    if (codes.empty()) return false;  // an alternative without trigrams cannot be narrowed
    std::vector<TTrigramRow> rows;
    bool missing = false;
    for (uint32_t c : codes) {
      const TTrigramRow* row = m.FindTrigram(c);
      if (!row) {
        missing = true;
        break;
      }
      rows.push_back(*row);
    }
    if (missing) continue;  // some trigram occurs in no name: this alternative matches none
    std::sort(rows.begin(), rows.end(), [](const TTrigramRow& a, const TTrigramRow& b) { return a.Count < b.Count; });
    std::vector<uint32_t> hits;
    if (!m.Postings(rows[0], hits)) return false;
    for (size_t k = 1; k < rows.size() && !hits.empty(); ++k) {
      if (!m.Postings(rows[k], list)) return false;
      merged.clear();
      std::set_intersection(hits.begin(), hits.end(), list.begin(), list.end(), std::back_inserter(merged));
      hits.swap(merged);
    }
    merged.clear();
    std::set_union(result.begin(), result.end(), hits.begin(), hits.end(), std::back_inserter(merged));
    result.swap(merged);
  }
  std::set_union(result.begin(), result.end(), m.Any.begin(), m.Any.end(), std::back_inserter(out));
  return true;
}

std::unique_ptr<TNameIndex> OpenOrBuildNameIndex(TNameIndexKind kind, const std::string& sourcePath,
                                                 const std::function<bool()>& cancelled) {
  if (!NameIndexEnabled()) return nullptr;
  const std::string indexPath = NameIndexPath(kind, sourcePath);
  if (auto idx = TNameIndex::Open(kind, sourcePath, indexPath)) return idx;
  // Where no index can be written, building one would only read the file twice.
  const std::string folder = indexPath.substr(0, indexPath.rfind('/'));
  if (!ForceDirectories(folder, 0700) || ::access(folder.c_str(), W_OK) != 0) return nullptr;
  if (!BuildNameIndex(kind, sourcePath, indexPath, nullptr, cancelled)) return nullptr;
  return TNameIndex::Open(kind, sourcePath, indexPath);
}

void AsciiLiteralRuns(std::string_view text, std::string_view splitAt, std::vector<std::string>& out) {
  std::string run;
  auto flush = [&] {
    if (run.size() >= 3) out.push_back(run);
    run.clear();
  };
  for (unsigned char c : text) {
    if (c >= 0x80 || splitAt.find(char(c)) != std::string_view::npos) {
      flush();
      continue;
    }
    run.push_back(char(LowerByte(c)));
  }
  flush();
}

}  // namespace lodexa
