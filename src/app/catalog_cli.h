// The command line's catalog switches: save_catalog=, append_catalog= around one search run, and
// catalog_info=. Kept here so that lodexa-cli only wires them in.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "app/catalog_commands.h"
#include "app/prompter.h"
#include "base/atomic_file.h"
#include "catalog/catalog_model.h"
#include "search/run_state.h"

namespace lodexa {

// True when a plain command-line argument names a catalog database file to search.
bool IsCatalogFileArgument(const std::string& arg);
// Such an argument as a search path: a relative name is made absolute (a bare name in a search
// path would be taken from the snapshots directory).
std::string CatalogArgumentPath(const std::string& arg, const std::string& currentFolder);

// Prints the header, the catalogs and the counts of a database file to `out`; problems to `err`.
// Returns the exit status (0, or 2 when the file cannot be read).
int RunCatalogInfo(const std::string& path, std::FILE* out, std::FILE* err);

// Messages of the catalog model on standard error; questions take their default answers.
class TStderrPrompter : public IPrompter {
 public:
  void ShowMessage(const std::string& text) override;
  TPromptAnswer Ask(const std::string& text, TPromptButtons buttons, TPromptIcon icon) override;
  bool InputBox(const std::string& title, const std::string& prompt, std::string& value) override { return false; }
};

// A search run whose results become a catalog: a new database (save_catalog=FILE) or a new catalog
// added to an existing one (append_catalog=FILE).
class TCliCatalogOutput {
 public:
  explicit TCliCatalogOutput(TRunState& state);
  ~TCliCatalogOutput();

  // Before the run. `searchParametersText`: the run's parameter text (stored with the catalog).
  // False with `error` when the database to append to cannot be read.
  bool Prepare(const std::string& saveFile, const std::string& appendFile, bool compress,
               const std::string& searchParametersText, const std::string& searchPaths, std::string& error);
  // The dispatcher to give the worker (null when no catalog is made).
  IRunDispatcher* Dispatcher();
  bool Active() const { return !file_.empty(); }
  // After the run: writes the file. `message` tells what happened.
  bool Finish(bool cancelled, std::string& message);
  // The file written (its extension made ".lodexa_catalog").
  const std::string& File() const { return file_; }

 private:
  TRunState& state_;
  TCatalogDatabase db_;
  TStderrPrompter prompter_;
  ICatalogHost host_;
  TCatalogCommands commands_;
  std::unique_ptr<TCatalogRunDispatcher> dispatcher_;
  // Held from the read of the database to its write, so two runs never add to one file at once.
  TFileLock lock_;
  std::string file_;
  bool compress_ = true;
  bool append_ = false;
};

}  // namespace lodexa
