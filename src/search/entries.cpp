/*
 * Keeps the text of file entries at fixed addresses and turns entries into display strings. The
 * caller interns a folder's path once and passes that pointer with each name; the store copies the
 * name into a block and the entry only points at both texts. Entries are therefore usable only
 * while the store holding their text keeps it.
 */
#include "search/entries.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace lodexa {

namespace {
// Path() returns a reference, so an entry without a path needs a string that outlives the call.
const std::string kEmptyPath;
constexpr size_t kTextBlock = 1 << 20;
}  // namespace

const std::string& TFileEntryX::Path() const { return PathPtr ? *PathPtr : kEmptyPath; }

void AppendFullPath(std::string& out, const TFileEntryX& e) {
  const std::string& p = e.Path();
  out.append(p);
  // An empty path also gets the slash: name "a" gives "/a" both without a path and with path "/".
  if (p.empty() || p.back() != '/') out.push_back('/');
  out.append(e.Filename());
}

std::string FullPath(const TFileEntryX& e) {
  std::string s;
  AppendFullPath(s, e);
  return s;
}

TEntryStore::TEntryStore() = default;
TEntryStore::~TEntryStore() = default;

std::string_view TEntryStore::StoreText(std::string_view s) {
  if (s.empty()) return {};
  // The unused rest of a full block is given up. Blocks are never resized, because entries point
  // into them; a name longer than 1 MiB gets a block of its own length.
  if (blockUsed_ + s.size() > blockSize_) {
    size_t size = std::max(kTextBlock, s.size());
    blocks_.emplace_back(new char[size]);
    blockSize_ = size;
    blockUsed_ = 0;
  }
  char* p = blocks_.back().get() + blockUsed_;
  std::memcpy(p, s.data(), s.size());
  blockUsed_ += s.size();
  textBytes_ += s.size();
  return {p, s.size()};
}

const std::string* TEntryStore::InternPath(std::string_view path) {
  // Adds a string on each call without looking for an equal one, so callers should reuse the
  // pointer. Growing a deque at its end leaves the existing strings in place.
  paths_.emplace_back(path);
  textBytes_ += path.size();
  return &paths_.back();
}

TFileEntryX& TEntryStore::Append(std::string_view name, const std::string* path, int64_t size, TDateTime modified,
                                 TDateTime created, uint32_t attributes) {
  std::string_view stored = StoreText(name);
  int32_t index = int32_t(entries_.Count());
  return entries_.Emplace(stored, attributes, size, modified, created, path, index);
}

void TEntryStore::SetFilename(TFileEntryX& e, std::string_view name) {
  // The old name's bytes stay in their block, and in textBytes_, until Clear.
  std::string_view stored = StoreText(name);
  e.NamePtr = stored.data();
  e.NameLen = uint32_t(stored.size());
}

void TEntryStore::SetPath(TFileEntryX& e, std::string_view path) { e.PathPtr = InternPath(path); }

void TEntryStore::Clear() {
  entries_.Clear();
  blocks_.clear();
  blockUsed_ = blockSize_ = textBytes_ = 0;
  paths_.clear();
}

void TEntryStore::Swap(TEntryStore& other) {
  entries_.Swap(other.entries_);
  blocks_.swap(other.blocks_);
  std::swap(blockUsed_, other.blockUsed_);
  std::swap(blockSize_, other.blockSize_);
  std::swap(textBytes_, other.textBytes_);
  paths_.swap(other.paths_);
}

std::string FormatN(int decimals, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string s = buf;
  size_t start = (s[0] == '-') ? 1 : 0;
  size_t dot = s.find('.');
  size_t intEnd = dot == std::string::npos ? s.size() : dot;
  std::string out = s.substr(0, start);
  size_t digits = intEnd - start;
  for (size_t i = 0; i < digits; ++i) {
    out.push_back(s[start + i]);
    // A comma follows a digit when the number of integer digits still to come is a multiple of
    // three: in 1234567 after the 1 (six left) and the 4 (three left).
    size_t left = digits - i - 1;
    if (left > 0 && left % 3 == 0) out.push_back(',');
  }
  out.append(s.substr(intEnd));
  return out;
}

std::string SizeToGBMB(int64_t size) {
  if (size < 1024) return FormatN(0, double(size)) + "b";
  // The unit is chosen before rounding, so 1048575 bytes give "1,024.00KB", not "1.00MB".
  if (size < (int64_t(1) << 20)) return FormatN(2, double(size) / 1024) + "KB";
  if (size < (int64_t(1) << 30)) return FormatN(2, double(size) / 1048576) + "MB";
  return FormatN(2, double(size) / 1073741824) + "GB";
}

std::string FileAttributesToText(uint32_t a) {
  std::string s;
  s += (a & 0x20) ? "A" : " ";
  s += (a & 0x01) ? "R" : " ";
  s += (a & 0x02) ? "H" : " ";
  // Both bits of the mask must be set; one alone leaves blanks. The text is seven characters wide
  // in each case.
  s += ((a & 0x2800) == 0x2800) ? " C" : "  ";
  s += ((a & 0x6000) == 0x6000) ? " E" : "  ";
  return s;
}

std::string ColumnText(const TFileEntryX& e, std::string_view caption, bool sizeInKb, std::string* message) {
  if (caption == "rowid") return std::to_string(int64_t(e.Index) + 1);
  if (caption == "Filename") return std::string(e.Filename());
  if (caption == "Path") return e.Path();
  if (caption == "Size") {
    if (e.IsDirectory()) return "<DIR>";
    double s = double(e.Size);
    if (sizeInKb || e.Size < (int64_t(1) << 20)) return FormatN(2, s / 1024) + " kb";
    if (e.Size < (int64_t(1) << 30)) return FormatN(2, s / 1048576) + " MB";
    return FormatN(2, s / 1073741824) + " GB";
  }
  if (caption == "Created") return e.Created == 0 ? "" : FormatDateTimeColumn(e.Created);
  if (caption == "Modified") return e.Modified == 0 ? "" : FormatDateTimeColumn(e.Modified);
  if (caption == "Attributes") return std::to_string(e.Attributes);
  if (caption == "Aux") return std::to_string(e.GetAux());
  if (message) *message = "Unknown column: " + std::string(caption);
  return "";
}

std::string AppendCatalogToPath(const TFileEntryX& e, const std::vector<TCatalogRange>& catalogs) {
  // Both ends are inclusive and the first matching range wins. A range left at -1 to -1 holds no
  // position from 0 up.
  for (const TCatalogRange& c : catalogs)
    if (c.First <= e.Index && e.Index <= c.Last) return c.Name + " : " + e.Path();
  return "?" + e.Path();
}

}  // namespace lodexa
