// Fuzz target for the catalog database reader: arbitrary bytes as a database file, loaded into an
// empty database and appended to an open one. A load either fails with a message and leaves the
// open database exactly as it was, or succeeds; a database that loaded is saved and read back and
// must give the same records. Nothing may crash, hang or leak.
//
// Build: CC=clang CXX=clang++ cmake -DLODEXA_FUZZ=ON ...; run for example
//   catalog_loader_fuzz -max_len=200000 -timeout=20 CORPUS_DIR
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalog/catalog_model.h"
#include "catalog/database_file.h"
#include "catalog/record_line.h"

namespace {

std::string Scratch(const char* suffix) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/lodexa-fuzz-" + std::to_string(getpid()) + suffix;
}

std::string Records(const lodexa::TEntryStore& s) {
  std::string out;
  for (size_t i = 0; i < s.Count(); ++i) {
    if (s[i].NameLen == 0) continue;
    lodexa::AppendRecordLine(out, s[i]);
    out += '\n';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lodexa;
  static const std::string file = Scratch(".lodexa_catalog");
  static const std::string again = Scratch("-again.lodexa_catalog");
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  // An open database that a failed load must leave as it was.
  TEntryStore store;
  TCatalogDatabase db(store);
  db.PrepareRunCatalog({"/open"}, "", false);
  store.Append("kept", store.InternPath("/open"), 1, 1, 1, 32);
  db.CurrentCatalog->LastIndex = 0;
  const std::string before = Records(store);

  for (bool append : {false, true}) {
    std::string message;
    const size_t catalogs = db.Catalogs.size();
    if (!LoadDatabaseIntoMemory_V3(db, file, append, message)) {
      if (message.empty()) __builtin_trap();
      if (Records(store) != before || db.Catalogs.size() != catalogs) __builtin_trap();
      return 0;
    }
    if (append) break;
    // Loaded: written back and read again, the records are the same.
    const std::string loaded = Records(store);
    for (bool compress : {false, true}) {
      TSaveResult saved = Save_Database_V3(db, again, compress);
      if (!saved.Ok) {
        if (store.Count() != 0 && saved.Message != "Node is not a catalog") __builtin_trap();
        continue;
      }
      TEntryStore s2;
      TCatalogDatabase d2(s2);
      std::string m2;
      if (!LoadDatabaseIntoMemory_V3(d2, again, false, m2)) __builtin_trap();
      if (Records(s2) != loaded) __builtin_trap();
    }
    ::unlink(again.c_str());
  }
  return 0;
}
