// Fuzz target for the name index reader: arbitrary bytes as an index file, looked up and searched
// as the snapshot and catalog queries do. Also, with the top bit of the first byte set, arbitrary
// bytes as a snapshot or catalog file: its index is built, one of its bytes is damaged, and the
// damaged index is read. Nothing may crash, hang, leak or read outside the image.
//
// Build with clang (-fsanitize=fuzzer,address,undefined) against lodexa_core, then run for
// example: name_index_fuzz -max_len=65536 -timeout=10 CORPUS_DIR
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "catalog/name_index.h"
#include "search/criteria.h"
#include "search/name_index_query.h"
#include "search/thread_search.h"

namespace {

std::string Scratch(const char* suffix) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/lodexa-fuzz-" + std::to_string(getpid()) + suffix;
}

void Exercise(lodexa::TNameIndexKind kind, const std::string& image, uint8_t options) {
  using namespace lodexa;
  auto index = TNameIndex::FromBytes(kind, image);
  if (!index) return;
  std::vector<uint32_t> ids;
  index->Candidates({{"budget"}, {".txt", "rep"}}, ids);
  TNameIndexRecord r;
  std::string_view name, path;
  for (uint32_t i = 0; i < index->Count() && i < 100000; ++i) {
    if (!index->Entry(i, r, name)) continue;
    index->PathText(r.Path, path);
    index->LevelPath(r.Path, path);
  }
  if (!index->Usable()) return;
  static const char* const kPatterns[] = {"budget", "*.txt", "*", "rep;-old", "ab"};
  TRunState state;
  state.FilterOnly = (options & 1) == 0;
  TThreadSearch worker(state, nullptr);
  ParseFilePatterns(kPatterns[(options >> 1) % 5], worker.Criteria, worker.IncludePatterns, worker.ExcludePatterns);
  if (kind == TNameIndexKind::Snapshot)
    SearchSnapshotWithIndex(worker, worker.Criteria, *index, nullptr);
  else
    SearchCatalogWithIndex(worker, worker.Criteria, *index, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lodexa;
  if (size == 0) return 0;
  const uint8_t options = data[0];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const TNameIndexKind kind = (options & 0x40) ? TNameIndexKind::Catalog : TNameIndexKind::Snapshot;
  if (!(options & 0x80)) {
    Exercise(kind, rest, options);
    return 0;
  }
  // A list file: build its index, then read it intact and with one byte changed.
  const std::string list = Scratch(kind == TNameIndexKind::Snapshot ? ".snapshot" : ".lodexa_catalog");
  const std::string indexPath = Scratch(".names");
  {
    std::ofstream out(list, std::ios::binary | std::ios::trunc);
    out << rest;
  }
  if (BuildNameIndex(kind, list, indexPath)) {
    std::ifstream in(indexPath, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Exercise(kind, image, options);
    if (!image.empty()) {
      const size_t at = (size_t(options) * 2654435761u + rest.size()) % image.size();
      image[at] = char(image[at] ^ 0xA5);
      Exercise(kind, image, options);
    }
  }
  ::unlink(list.c_str());
  ::unlink(indexPath.c_str());
  return 0;
}
