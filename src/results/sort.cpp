/*
 * Puts the entry pointers of a results view in order by one column and keeps the click state that
 * picks this column. SortEntries first turns each entry into a key, bytes for the text columns or
 * two integers for the others, then sorts small items holding these keys and writes the pointers
 * back. CompareEntries builds its keys through the same helpers but compares them with its own
 * code, so a change to the comparison has to be made in both places. Both break ties by ascending
 * row id, whatever the direction.
 */
#include "results/sort.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

namespace lodexa {

namespace {

constexpr int64_t kDirTopOffset = 214748364700LL;
// Below this many entries a sort runs on the calling thread only.
constexpr size_t kParallelThreshold = 20000;

struct TCollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};

// The same collator as CompareStringCI_101: root locale, secondary strength.
UCollator* SortCollator() {
  // Each thread opens its own collator on first use and closes it when the thread ends, so callers
  // must not free the pointer or hand it to another thread.
  thread_local std::unique_ptr<UCollator, TCollatorCloser> collator;
  // Remembers a failed open as well, so that ucol_open is not tried again for each key.
  thread_local bool tried = false;
  if (!tried) {
    tried = true;
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open("", &status);
    if (U_FAILURE(status)) {
      if (c) ucol_close(c);
    } else {
      ucol_setStrength(c, UCOL_SECONDARY);
      collator.reset(c);
    }
  }
  return collator.get();
}

// Appends the collation key of text to out. Keys compare with memcmp like the collator compares
// the texts. A text that is not valid UTF-8 gets the key of its readable form followed by 0x01
// and its bytes: it sorts next to that form and apart from every other text.
void AppendCollationKey(std::string& out, std::string_view text, std::u16string& wide) {
  UCollator* collator = SortCollator();
  if (!collator || text.size() > size_t(INT32_MAX / 2)) {
    // No collator: ASCII letters folded, everything else by byte (as the comparison does).
    for (char c : text) out.push_back((c >= 'A' && c <= 'Z') ? char(c + 32) : c);
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  int32_t substitutions = 0;
  // UTF-16 needs no more units than the UTF-8 form has bytes, so the whole text fits. The buffer
  // only grows and serves the caller's next key too.
  if (wide.size() < text.size() + 1) wide.resize(text.size() + 1);
  int32_t wideLen = 0;
  u_strFromUTF8WithSub(wide.data(), int32_t(wide.size()), &wideLen, text.data(), int32_t(text.size()), 0xFFFD,
                       &substitutions, &status);
  if (U_FAILURE(status)) {
    out.append(text);
    return;
  }
  size_t start = out.size();
  // A first guess, 46 bytes for a 10-byte text. ucol_getSortKey returns the length it needs even
  // when the buffer is too small, so the next pass can use exactly that.
  size_t room = text.size() * 3 + 16;
  for (;;) {
    out.resize(start + room);
    int32_t n = ucol_getSortKey(collator, wide.data(), wideLen,
                                reinterpret_cast<uint8_t*>(out.data() + start), int32_t(room));
    if (n <= int32_t(room)) {
      out.resize(start + size_t(n));
      break;
    }
    room = size_t(n);
  }
  // The key ends with a zero byte that ICU counts in its length. The valid text's key is therefore
  // a strict prefix of this longer one and sorts before it when ascending.
  if (substitutions > 0) {
    out.push_back('\x01');
    out.append(text);
  }
}

// Shifts a folder's key against those of files, which keep the defaults. SizeOffset acts on the
// size column, Prefix on the text columns and Group on the two time columns.
struct TDirAdjust {
  int64_t SizeOffset = 0;
  std::string_view Prefix;
  int Group = 0;
};

TDirAdjust DirectoryAdjust(const TFileEntryX& e, const TSortSpec& spec) {
  TDirAdjust a;
  if (!e.IsDirectory()) return a;
  int sizeOption = spec.Options.SizeOption < 0 ? 0 : spec.Options.SizeOption;
  int nameOption = spec.Options.NameDateOption < 0 ? 0 : spec.Options.NameDateOption;
  // Options 1 and 2 use a fixed shift, so folders change ends with the direction, while option 0
  // picks the shift by direction. A folder of size 0 then gets K1 -214748364700 when ascending,
  // ahead of a 10-byte file's -10. When descending it gets 1, and there the larger K1 comes first.
  if (sizeOption == 1)
    a.SizeOffset = kDirTopOffset;
  else if (sizeOption == 2)
    a.SizeOffset = -1;
  else if (sizeOption == 0)
    a.SizeOffset = spec.Descending ? -1 : kDirTopOffset;
  // The prefix is collated as part of the text: a folder "docs" is keyed as "____docs" ascending
  // and "zzzzdocs" descending.
  if (nameOption == 0) {
    a.Prefix = spec.Descending ? "zzzz" : "____";
    a.Group = spec.Descending ? 1 : 2;
  }
  return a;
}

// Clamps instead of wrapping, which would throw a huge size to the other end of the order.
// Overflow needs two operands of the same sign, so the sign of b alone picks the limit.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}

// Times in whole steps of 1/10,000,000 day (to the nearest step), so that "equal" is transitive.
int64_t TimeSteps(TDateTime t) {
  double v = std::nearbyint(t * 1e7);
  // Written as a negated test so that NaN, which fails every ordered comparison, ends up here too
  // and never reaches the cast. The bounds lie just inside the int64_t range of about 9.22e18.
  if (!(v > -9e18)) return std::numeric_limits<int64_t>::min();
  if (v > 9e18) return std::numeric_limits<int64_t>::max();
  return int64_t(v);
}

template <typename T>
int Sign(T v) {
  return (v > 0) - (v < 0);
}

bool IsTextColumn(int c) { return c == kSortFilename || c == kSortPath; }

// Numeric sort keys: the entry order for the ascending direction is (K1, K2) ascending; the
// descending direction uses the negated keys (before the row-id tie-break, which is never negated).
void NumericKeys(const TFileEntryX& e, const TSortSpec& spec, int64_t& k1, int64_t& k2) {
  TDirAdjust a = DirectoryAdjust(e, spec);
  k2 = 0;
  switch (spec.Column) {
    case kSortRowId:
      k1 = e.Index;
      break;
    case kSortSize:
      // Larger sizes first in the ascending direction.
      k1 = -SaturatingAdd(e.Size, a.SizeOffset);
      if (k1 == std::numeric_limits<int64_t>::min()) k1 = std::numeric_limits<int64_t>::min() + 1;
      break;
    case kSortCreated:
    case kSortModified: {
      // Higher group first, then newer first.
      k1 = -a.Group;
      int64_t t = TimeSteps(spec.Column == kSortCreated ? e.Created : e.Modified);
      // The lowest int64_t has no positive counterpart, so it is mapped to the highest by hand.
      // Such a time counts as the oldest and comes last within its group when ascending.
      k2 = t == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -t;
      break;
    }
    case kSortAttributes:
      k1 = int64_t(e.Attributes);
      break;
    case kSortAux:
      k1 = e.GetAux();
      break;
    // An unknown column, kSortNone included, gives equal keys, which leaves the order to the row
    // id.
    default:
      k1 = 0;
      break;
  }
}

std::string EntryText(const TFileEntryX& e, const TSortSpec& spec) {
  TDirAdjust a = DirectoryAdjust(e, spec);
  std::string s(a.Prefix);
  if (spec.Column == kSortFilename)
    s.append(e.Filename());
  else
    s.append(e.Path());
  return s;
}

// Sorts one run per thread, then merges neighbours until one run spans the list. less is called
// from several threads at once, so it must not change shared state. std::sort may reorder equal
// items, which is why both callers end their comparison with the row id.
template <typename Item, typename Less>
void ParallelSort(std::vector<Item>& items, Less less, unsigned threads) {
  size_t n = items.size();
  if (threads <= 1 || n < kParallelThreshold) {
    std::sort(items.begin(), items.end(), less);
    return;
  }
  std::vector<size_t> bounds;
  // Run t spans bounds[t] to bounds[t + 1]: 20000 items on 3 threads give 0, 6666, 13333, 20000.
  for (unsigned t = 0; t <= threads; ++t) bounds.push_back(n * t / threads);
  {
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
      pool.emplace_back(
          [&, t] { std::sort(items.begin() + bounds[t], items.begin() + bounds[t + 1], less); });
    for (auto& th : pool) th.join();
  }
  // Merge neighbouring runs pairwise, each round in parallel.
  while (bounds.size() > 2) {
    std::vector<size_t> next;
    std::vector<std::thread> pool;
    for (size_t i = 0; i + 2 < bounds.size(); i += 2) {
      // Captured by value below, because these locals end with the iteration while the thread is
      // still running.
      size_t a = bounds[i], m = bounds[i + 1], b = bounds[i + 2];
      pool.emplace_back([&, a, m, b] {
        std::inplace_merge(items.begin() + a, items.begin() + m, items.begin() + b, less);
      });
      next.push_back(a);
    }
    // An even number of bounds means an odd number of runs, and the last one is carried over
    // unmerged. From 0, 6666, 13333, 20000 the first round leaves 0, 13333, 20000 and the second
    // 0, 20000.
    if (bounds.size() % 2 == 0) next.push_back(bounds[bounds.size() - 2]);
    next.push_back(bounds.back());
    // The next round merges the runs produced here, so all of them must be finished first.
    for (auto& th : pool) th.join();
    bounds = std::move(next);
  }
}

// Gives 1 to 8. hardware_concurrency may return 0 when the count is unknown, and SortByText needs
// at least one arena.
unsigned SortThreads(size_t n) {
  if (n < kParallelThreshold) return 1;
  unsigned hw = std::thread::hardware_concurrency();
  if (hw == 0) hw = 1;
  return std::min(hw, 8u);
}

// Owns neither the key nor the entry: Key points into an arena that SortByText keeps alive during
// the sort.
struct TTextItem {
  uint64_t Head;  // the first eight key bytes, big-endian: decides most comparisons
  const char* Key;
  uint32_t KeyLen;
  int32_t Row;
  TFileEntryX* Entry;
};

// Big-endian loading makes integer order equal to byte order. Short keys are padded with zeros, so
// "ab" gives 0x6162000000000000.
uint64_t KeyHead(const char* key, size_t len) {
  uint64_t h = 0;
  for (size_t i = 0; i < 8; ++i) h = (h << 8) | (i < len ? uint8_t(key[i]) : 0);
  return h;
}

// Gives the order of memcmp followed by length. Equal heads settle the first eight bytes even for
// a shorter key, since its padding can only have matched real zero bytes, and the length then
// decides.
int CompareKeys(const TTextItem& a, const TTextItem& b) {
  if (a.Head != b.Head) return a.Head < b.Head ? -1 : 1;
  size_t n = std::min(a.KeyLen, b.KeyLen);
  if (n > 8) {
    int r = std::memcmp(a.Key + 8, b.Key + 8, n - 8);
    if (r != 0) return r < 0 ? -1 : 1;
  }
  return Sign(int64_t(a.KeyLen) - int64_t(b.KeyLen));
}

// Each worker fills only its own arena and offset list from its own slice of entries, so key
// building needs no locks.
void SortByText(std::vector<TFileEntryX*>& entries, const TSortSpec& spec) {
  size_t n = entries.size();
  unsigned threads = SortThreads(n);
  std::vector<TTextItem> items(n);
  std::vector<std::string> arenas(threads);
  // Holds two numbers per entry, the start and end of its key. Pointers would break when a growing
  // arena reallocates, so they are taken only after all workers have finished.
  std::vector<std::vector<size_t>> offsets(threads);
  std::vector<size_t> bounds;
  for (unsigned t = 0; t <= threads; ++t) bounds.push_back(n * t / threads);
  auto build = [&](unsigned t) {
    std::string& arena = arenas[t];
    std::vector<size_t>& off = offsets[t];
    std::u16string wide;
    std::string text;
    const std::string* lastPath = nullptr;
    bool lastDir = false;
    arena.reserve((bounds[t + 1] - bounds[t]) * 24);
    off.reserve(bounds[t + 1] - bounds[t] + 1);
    for (size_t i = bounds[t]; i < bounds[t + 1]; ++i) {
      const TFileEntryX& e = *entries[i];
      // Comparing path pointers is enough, as equal texts behind different pointers merely cost a
      // second key. The folder flag must match too, because folders may carry a prefix.
      if (spec.Column == kSortPath && lastPath && e.PathPtr == lastPath && e.IsDirectory() == lastDir) {
        // Entries of one folder share their path: reuse the previous key.
        size_t from = off[off.size() - 2], to = off[off.size() - 1];
        off.push_back(from);
        off.push_back(to);
        continue;
      }
      text = EntryText(e, spec);
      size_t start = arena.size();
      AppendCollationKey(arena, text, wide);
      off.push_back(start);
      off.push_back(arena.size());
      lastPath = e.PathPtr;
      lastDir = e.IsDirectory();
    }
  };
  if (threads == 1) {
    build(0);
  } else {
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(build, t);
    for (auto& th : pool) th.join();
  }
  for (unsigned t = 0; t < threads; ++t) {
    for (size_t i = bounds[t], k = 0; i < bounds[t + 1]; ++i, k += 2) {
      size_t from = offsets[t][k], to = offsets[t][k + 1];
      TTextItem& it = items[i];
      it.Key = arenas[t].data() + from;
      it.KeyLen = uint32_t(to - from);
      it.Head = KeyHead(it.Key, it.KeyLen);
      it.Row = entries[i]->Index;
      it.Entry = entries[i];
    }
  }
  bool desc = spec.Descending;
  ParallelSort(
      items,
      [desc](const TTextItem& a, const TTextItem& b) {
        int r = CompareKeys(a, b);
        if (desc) r = -r;
        if (r != 0) return r < 0;
        return a.Row < b.Row;
      },
      threads);
  for (size_t i = 0; i < n; ++i) entries[i] = items[i].Entry;
}

// Carries keys and row by value, so comparisons need not touch the entries.
struct TNumItem {
  int64_t K1, K2;
  int32_t Row;
  TFileEntryX* Entry;
};

void SortByNumbers(std::vector<TFileEntryX*>& entries, const TSortSpec& spec) {
  size_t n = entries.size();
  std::vector<TNumItem> items(n);
  for (size_t i = 0; i < n; ++i) {
    TNumItem& it = items[i];
    NumericKeys(*entries[i], spec, it.K1, it.K2);
    it.Row = entries[i]->Index;
    it.Entry = entries[i];
  }
  bool desc = spec.Descending;
  ParallelSort(
      items,
      [desc](const TNumItem& a, const TNumItem& b) {
        if (a.K1 != b.K1) return desc ? a.K1 > b.K1 : a.K1 < b.K1;
        if (a.K2 != b.K2) return desc ? a.K2 > b.K2 : a.K2 < b.K2;
        return a.Row < b.Row;
      },
      SortThreads(n));
  for (size_t i = 0; i < n; ++i) entries[i] = items[i].Entry;
}

}  // namespace

// The position in kColumnCaptions is the column id, so the array and TSortColumn must keep the
// same order. The match is case-sensitive, and message stays untouched on success.
int SortColumnFromCaption(std::string_view caption, std::string* message) {
  for (int i = 0; i < 8; ++i)
    if (caption == kColumnCaptions[i]) return i;
  if (message) *message = "Unhandled sort column: " + std::string(caption);
  return kSortNone;
}

int InitialArrowImage(int column) {
  return (column == kSortFilename || column == kSortPath || column == kSortRowId) ? 0 : 1;
}

void TSortState::Click(int column) {
  // Also set on a repeated click, after which Previous equals Column.
  Previous = Column;
  if (column == Column) {
    Descending = !Descending;
    ArrowImage = 1 - ArrowImage;
  } else {
    Column = column;
    Descending = false;
    ArrowImage = InitialArrowImage(column);
  }
}

TSortSpec TSortState::Spec(const TDirectorySortOptions& options) const {
  TSortSpec s;
  s.Column = Column == kSortNone ? kSortRowId : Column;
  // Without a chosen column the order is ascending, whatever Descending holds.
  s.Descending = Column == kSortNone ? false : Descending;
  s.Options = options;
  return s;
}

// Builds both keys anew on each call, which suits single comparisons rather than sorting a long
// list.
int CompareEntries(const TFileEntryX& a, const TFileEntryX& b, const TSortSpec& spec) {
  int r = 0;
  if (IsTextColumn(spec.Column)) {
    std::string ka, kb;
    std::u16string wide;
    AppendCollationKey(ka, EntryText(a, spec), wide);
    AppendCollationKey(kb, EntryText(b, spec), wide);
    // Keys are compared as unsigned bytes.
    size_t n = std::min(ka.size(), kb.size());
    int m = n ? std::memcmp(ka.data(), kb.data(), n) : 0;
    r = m != 0 ? Sign(m) : Sign(int64_t(ka.size()) - int64_t(kb.size()));
  } else if (spec.Column >= kSortRowId && spec.Column <= kSortAux) {
    int64_t a1, a2, b1, b2;
    NumericKeys(a, spec, a1, a2);
    NumericKeys(b, spec, b1, b2);
    if (a1 != b1)
      r = a1 < b1 ? -1 : 1;
    else if (a2 != b2)
      r = a2 < b2 ? -1 : 1;
  }
  if (spec.Descending) r = -r;
  if (r == 0) r = Sign(int64_t(a.Index) - int64_t(b.Index));
  return r;
}

// Reorders the pointers and leaves the entries in place. With two or more elements none may be
// null, since both paths dereference each one.
void SortEntries(std::vector<TFileEntryX*>& entries, const TSortSpec& spec) {
  if (entries.size() < 2) return;
  if (IsTextColumn(spec.Column))
    SortByText(entries, spec);
  else
    SortByNumbers(entries, spec);
}

}  // namespace lodexa
