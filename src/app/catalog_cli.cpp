/*
 * Does the command line's catalog work: it prints what a database file holds, or turns one search
 * run into a catalog file. For a run, Prepare takes the file's lock, loads the database to append
 * to and sets up the dispatcher; the search then fills the model through it, and Finish builds the
 * tree, writes the file and releases the lock. With neither file given, file_ stays empty, there
 * is no dispatcher and Finish has nothing to do.
 */
#include "app/catalog_cli.h"

#include <cstdio>

#include "app/results_output.h"
#include "base/text.h"
#include "catalog/database_file.h"
#include "platform/folders.h"

namespace lodexa {

bool IsCatalogFileArgument(const std::string& arg) {
  return arg.find(".lodexa_catalog") != std::string::npos && FileExists(arg);
}

std::string CatalogArgumentPath(const std::string& arg, const std::string& currentFolder) {
  if (!arg.empty() && arg[0] == '/') return arg;
  // The root folder becomes empty text so that its slash is not doubled: "/" and "a" give "/a",
  // "/home" and "a" give "/home/a".
  return (currentFolder == "/" ? std::string() : currentFolder) + "/" + arg;
}

int RunCatalogInfo(const std::string& path, std::FILE* out, std::FILE* err) {
  TLoadedDatabase loaded;
  TLoadResult r = ReadDatabaseFile(path, loaded);
  if (!r.Ok()) {
    std::fprintf(err, "lodexa-cli: %s\n", r.Message.c_str());
    return 2;
  }
  if (!r.Warning.empty()) std::fprintf(err, "lodexa-cli: %s\n", r.Warning.c_str());
  const std::string text = DatabaseInfoText(path, loaded, loaded.Compressed);
  // A short write or a failed flush, as on a full disk, also ends with status 2, so a cut-off
  // listing does not pass for success.
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) return 2;
  return 0;
}

void TStderrPrompter::ShowMessage(const std::string& text) {
  std::fprintf(stderr, "lodexa-cli: %s\n", ReplaceAll(text, "\r\n", "\n").c_str());
}

TPromptAnswer TStderrPrompter::Ask(const std::string&, TPromptButtons buttons, TPromptIcon) {
  // No one to ask: the answer that changes nothing.
  return buttons == TPromptButtons::YesNo ? TPromptAnswer::No : TPromptAnswer::Cancel;
}

TCliCatalogOutput::TCliCatalogOutput(TRunState& state)
    : state_(state), db_(state.AllEntries), commands_(state, db_, prompter_, host_) {}

TCliCatalogOutput::~TCliCatalogOutput() = default;

bool TCliCatalogOutput::Prepare(const std::string& saveFile, const std::string& appendFile, bool compress,
                                const std::string& searchParametersText, const std::string& searchPaths,
                                std::string& error) {
  compress_ = compress;
  commands_.Options.Compress = compress;
  if (!appendFile.empty()) {
    append_ = true;
    file_ = appendFile;
    if (!FileExists(file_)) {
      error = "catalog database " + file_ + " not found (save_catalog= makes a new one)";
      return false;
    }
    // Locked before the read: Finish rewrites the whole file from what is read here, so records
    // another run added in between would be lost.
    if (!lock_.TryLock(file_, error)) return false;
    TLoadedDatabase loaded;
    TLoadResult r = ReadDatabaseFile(file_, loaded);
    if (!r.Ok()) {
      error = r.Message;
      return false;
    }
    if (!r.Warning.empty()) prompter_.ShowMessage(r.Warning);
    AdoptLoadedDatabase(db_, std::move(loaded), file_, false);
    db_.DatabaseOpen = true;
    commands_.BeginAddToDatabaseRun(searchPaths);
  } else if (!saveFile.empty()) {
    file_ = ChangeFileExt(saveFile, kCatalogExtension);
    state_.AddToDatabase = false;
    if (!lock_.TryLock(file_, error)) return false;
  }
  // Temporary files of earlier runs that were killed while saving into this folder.
  if (!file_.empty()) {
    // The folder part of file_: "a" gives ".", "/a" gives "/", "/d/a" gives "/d".
    const size_t slash = file_.rfind('/');
    RemoveStaleTempFilesIn(slash == std::string::npos ? "." : (slash == 0 ? "/" : file_.substr(0, slash)),
                           kCatalogExtension);
  }
  if (!file_.empty()) {
    dispatcher_ = std::make_unique<TCatalogRunDispatcher>(db_, state_);
    dispatcher_->SearchParametersText = searchParametersText;
  }
  return true;
}

IRunDispatcher* TCliCatalogOutput::Dispatcher() { return dispatcher_.get(); }

bool TCliCatalogOutput::Finish(bool cancelled, std::string& message) {
  if (file_.empty()) return true;
  if (cancelled) {
    lock_.Unlock();
    message = "interrupted; " + file_ + " was not written";
    return false;
  }
  // EndRun comes first because it builds the nodes that ConvertToCatalog then gathers under one
  // catalog node. An append went through that conversion in Prepare, by way of
  // BeginAddToDatabaseRun.
  commands_.EndRun();
  if (!append_) commands_.ConvertToCatalog();
  TSaveResult r = Save_Database_V3(db_, file_, compress_);
  lock_.Unlock();
  if (!r.Ok) {
    message = r.Message.empty() ? "no entries found; " + file_ + " was not written" : r.Message;
    return false;
  }
  const TCatalogRecord* c = db_.CurrentCatalog;
  // Both ends belong to the catalog: First 10 and Last 14 are 5 entries, First 10 and Last 9 are
  // none.
  const int64_t added = c ? std::max<int64_t>(0, int64_t(c->Last()) - c->First() + 1) : 0;
  message = (append_ ? "added a catalog of " : "saved a catalog of ") + FormatN(0, double(added)) + " entries to " +
            file_ + " (" + FormatN(0, double(r.Records)) + " records in " + std::to_string(db_.Catalogs.size()) +
            (db_.Catalogs.size() == 1 ? " catalog)" : " catalogs)");
  return true;
}

}  // namespace lodexa
