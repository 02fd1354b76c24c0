// Helper of bench/catalog_bench.sh: turns the reference records into a catalog database and times
// the database reader and writer in process.
//
//   catalog_bench convert RECORDS.txt OUT_BASE   records (name|path|size|created|modified|letters,
//                                                 LF lines) -> OUT_BASE.lodexa_catalog (compressed)
//                                                 and OUT_BASE_plain.lodexa_catalog
//   catalog_bench load FILE                      reads FILE; prints seconds, records, peak memory
//   catalog_bench save FILE OUT zlib|plain [N]   reads FILE, then saves it N times (default 3);
//                                                 prints each save's seconds
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "base/text.h"
#include "catalog/catalog_model.h"
#include "catalog/database_file.h"
#include "catalog/line_files.h"
#include "catalog/record_line.h"

using namespace lodexa;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  // The steady clock never steps back, so a change of the system time during a run cannot distort
  // a figure. The result is in fractional seconds.
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// VmHWM / VmRSS of this process, in bytes.
int64_t StatusBytes(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    // The key has to include the colon: atoll then skips the blanks and stops before the unit. The
    // kernel gives kB, so "VmRSS:   2048 kB" becomes 2048 * 1024 = 2097152.
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::strlen(key)) * 1024;
  }
  return 0;
}

// Each known letter sets one bit, so order and repeats don't matter and other characters are
// ignored: "RA" gives 0x01 | 0x20 = 0x21.
uint32_t Letters(std::string_view s) {
  uint32_t a = 0;
  for (char c : s) {
    if (c == 'D') a |= 0x10;
    if (c == 'A') a |= 0x20;
    if (c == 'R') a |= 0x01;
    if (c == 'H') a |= 0x02;
    if (c == 'S') a |= 0x04;
  }
  return a;
}

int Convert(const char* records, const std::string& base) {
  TEntryStore store;
  TCatalogDatabase db(store);
  db.PrepareRunCatalog({"/"}, "[filename]\r\n\r\n[path]\r\n/\r\n", false);
  TVolumeRecord& volume = *db.CurrentCatalog->Volumes[0];
  db.CurrentCatalog->FirstIndex = 0;
  // Lines are split at LF only. A CR before it would stay in the last field, where Letters ignores
  // it.
  std::ifstream in(records, std::ios::binary);
  std::string line, lastPath;
  const std::string* pathRef = nullptr;
  while (std::getline(in, line)) {
    std::vector<std::string> parts = SplitX(line, "|");
    // Only lines with exactly six fields are kept, so a name that itself contains "|" drops its
    // whole record without a message.
    if (parts.size() != 6) continue;
    int64_t size = 0;
    TryParseInt64(parts[2], size);
    TDateTime created = 0, modified = 0;
    StrToDateTimeX(parts[3], created);
    StrToDateTimeX(parts[4], modified);
    // Only a change from the previous record's path registers a folder, so records grouped by path
    // cost one call per folder, while the order A, B, A makes three. The null test covers a first
    // record with an empty path, which would otherwise equal the initial lastPath.
    if (!pathRef || parts[1] != lastPath) {
      lastPath = parts[1];
      volume.AddDirectory(lastPath);
      pathRef = store.InternPath(lastPath);
    }
    // Append takes modified before created, the reverse of the record's field order. Both are
    // TDateTime, so the compiler would not notice a swap.
    store.Append(parts[0], pathRef, size, modified, created, Letters(parts[5]));
  }
  // LastIndex is inclusive: three records give 2. Casting before subtracting makes an empty store
  // give -1.
  db.CurrentCatalog->LastIndex = int32_t(store.Count()) - 1;
  db.CreateTreeViewNodes();
  db.ExpandLastCatalogNodes();
  std::string z = base + ".lodexa_catalog", p = base + "_plain.lodexa_catalog";
  TSaveResult a = Save_Database_V3(db, z, true);
  TSaveResult b = Save_Database_V3(db, p, false);
  if (!a.Ok || !b.Ok) {
    std::fprintf(stderr, "save failed: %s %s\n", a.Message.c_str(), b.Message.c_str());
    return 2;
  }
  std::printf("records %zu folders %zu tree_nodes %zu\n%s\n%s\n", store.Count(), size_t(volume.Count()),
              db.Tree.Count(), z.c_str(), p.c_str());
  return 0;
}

int Load(const char* file) {
  const int64_t before = StatusBytes("VmRSS:");
  auto t0 = std::chrono::steady_clock::now();
  TLoadedDatabase loaded;
  TLoadResult r = ReadDatabaseFile(file, loaded);
  // Taken before the error check and the memory readings, so neither counts as load time.
  const double s = Seconds(t0);
  if (!r.Ok()) {
    std::fprintf(stderr, "%s\n", r.Message.c_str());
    return 2;
  }
  // VmHWM is the highest resident size so far, so it includes memory the read used only
  // temporarily. With 10,000,000 bytes before, a peak of 110,000,000 and 1,000,000 records, the
  // line shows 100.0 bytes per record.
  const int64_t peak = StatusBytes("VmHWM:");
  const size_t n = loaded.Entries.Count();
  std::printf("load_s %.3f records %zu rss_before %lld peak %lld bytes_per_record %.1f\n", s, n,
              static_cast<long long>(before), static_cast<long long>(peak),
              n ? double(peak - before) / double(n) : 0.0);
  return 0;
}

// Only the line reader: how much of a load is decompressing and splitting lines.
int Lines(const char* file) {
  auto t0 = std::chrono::steady_clock::now();
  size_t n = 0, bytes = 0;
  TLoadLinesResult r = ForEachLineInFile(file, [&](std::string_view l) {
    ++n;
    bytes += l.size();
    return true;
  });
  std::printf("lines_s %.3f lines %zu bytes %zu ok %d\n", Seconds(t0), n, bytes, int(r.Ok));
  return r.Ok ? 0 : 2;
}

// The reader and the record parser, without building entries.
int Parse(const char* file) {
  auto t0 = std::chrono::steady_clock::now();
  size_t n = 0;
  // Kept outside the callback so that the same three strings serve every line and can reuse their
  // capacity.
  std::string a, b, e;
  TLoadLinesResult r = ForEachLineInFile(file, [&](std::string_view l) {
    TParsedRecord rec;
    // Only lines the parser accepts are counted, so this can be lower than the count Lines prints
    // for the same file.
    if (ParseRecordLine(l, rec, a, b, e)) ++n;
    return true;
  });
  std::printf("parse_s %.3f records %zu ok %d\n", Seconds(t0), n, int(r.Ok));
  return r.Ok ? 0 : 2;
}

int Save(const char* file, const std::string& out, bool compress, int times) {
  TEntryStore store;
  TCatalogDatabase db(store);
  std::string message;
  if (!LoadDatabaseIntoMemory_V3(db, file, false, message)) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 2;
  }
  // The file is loaded once, outside the timing, and each pass saves the same database to the same
  // path. A failed pass ends the run with 2, after the earlier times have been printed.
  for (int i = 0; i < times; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    TSaveResult r = Save_Database_V3(db, out, compress);
    const double s = Seconds(t0);
    if (!r.Ok) {
      std::fprintf(stderr, "%s\n", r.Message.c_str());
      return 2;
    }
    std::printf("save_%s_s %.3f records %lld\n", compress ? "zlib" : "plain", s, static_cast<long long>(r.Records));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "convert") == 0) return Convert(argv[2], argv[3]);
  if (argc >= 3 && std::strcmp(argv[1], "load") == 0) return Load(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "lines") == 0) return Lines(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "parse") == 0) return Parse(argv[2]);
  // Any word other than "zlib" selects a plain save. An N that is not a number becomes 0 through
  // atoi, which loads the file but saves nothing.
  if (argc >= 5 && std::strcmp(argv[1], "save") == 0)
    return Save(argv[2], argv[3], std::strcmp(argv[4], "zlib") == 0, argc >= 6 ? std::atoi(argv[5]) : 3);
  std::fprintf(stderr, "usage: catalog_bench convert RECORDS OUT_BASE | load FILE | save FILE OUT zlib|plain [N]\n");
  return 2;
}
