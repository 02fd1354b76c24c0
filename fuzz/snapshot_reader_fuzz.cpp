// Fuzz target for the snapshot reader: arbitrary bytes as a snapshot file, searched by the snapshot
// query (with and without contents text, with and without a name pattern) and read for the
// "Select volumes" columns. Nothing may crash, hang or leak whatever the file holds.
//
// Build with clang (-fsanitize=fuzzer,address,undefined) against lodexa_core, then run for
// example: snapshot_reader_fuzz -max_len=65536 -timeout=10 CORPUS_DIR
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "catalog/snapshot_select.h"
#include "search/criteria.h"
#include "search/snapshot_query.h"
#include "search/thread_search.h"

namespace {

std::string ScratchFile() {
  static std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string p =
        std::string(dir && *dir ? dir : "/tmp") + "/lodexa-fuzz-" + std::to_string(getpid()) + ".snapshot";
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lodexa;
  const std::string path = ScratchFile();
  // The first byte picks the run's options; the rest is the file.
  uint8_t options = size > 0 ? data[0] : 0;
  if (size > 0) {
    ++data;
    --size;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  // The query on its own, as the run calls it (the run's other set-up reads the mounts, which
  // would only slow the fuzzing down).
  // One run state for every input (building one zeroes large entry tables); emptied each time.
  static TRunState state;
  state.ClearLists(false);
  state.MessageList.Clear();
  state.FilterOnly = (options & 1) == 0;
  TThreadSearch worker(state, nullptr);
  if (options & 2)
    ParseFilePatterns("*.txt;-b", worker.Criteria, worker.IncludePatterns, worker.ExcludePatterns);
  TSSQuery query;
  query.SetUp(worker);
  query.Search(path, nullptr);
  TFileEntryX* e;
  while (state.ContentsQueue.PopFront(e)) {
  }
  (void)state.MessageList.From(0);

  TSnapshotRow row = ReadSnapshotRow(path);
  for (const char* col : {"Root path", "Date taken", "Age", "Description", "Files", "Folders", "Size"})
    (void)SnapshotColumnText(row, col, 45000);
  return 0;
}
