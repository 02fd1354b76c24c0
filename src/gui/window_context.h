// What the panels of the main window share. The window makes one and hands it to every panel: the
// run state with the entry lists, the catalog database (with its folder tree), the selection and
// sort order of the results, the options that more than one panel reads, the services for questions
// and the desktop, and the window-wide services (status bar, progress panel, jobs, log). A panel
// reads and writes these; it never reaches into another panel's widgets.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "app/desktop_services.h"
#include "app/prompter.h"
#include "catalog/catalog_model.h"
#include "contents/extract_text.h"
#include "results/selection.h"
#include "results/sort.h"
#include "search/run_state.h"

namespace lodexa {

class TJobRunner;
class TProgressPanel;
class TStatusBar;

struct TWindowContext {
  TWindowContext(IPrompter& prompter, IDesktopServices& desktop)
      : Db(State.AllEntries), Prompter(prompter), Desktop(desktop) {}
  TWindowContext(const TWindowContext&) = delete;
  TWindowContext& operator=(const TWindowContext&) = delete;

  TRunState State;
  TCatalogDatabase Db;
  TSelectionSet Selection;
  TSortState Sort;
  TDirectorySortOptions DirOptions;
  IPrompter& Prompter;
  IDesktopServices& Desktop;

  // Options read by several panels ("Search In Binary Files", the document text options, the
  // option "Display error and other messages", the snapshots directory).
  bool SearchBinary = false;
  TExtractOptions Extract;
  bool DisplayMessagesInPanel = false;
  std::string SnapshotsDirectory;
  // The hour (0..23) added to the disk search's date-after bound ("Search time extension").
  int DateAfterHour = 0;
  // The directory groups of the options (id, name, paths), for the group menus.
  std::vector<TDirectoryGroup> DirectoryGroups;
  // Some run searched contents: the text cache is looked after when the window goes.
  bool ContentsUsed = false;
  // A catalog command, or a copy, move or delete, runs on the window thread behind the progress
  // panel.
  bool CatalogBusy = false;
  bool FileOpsBusy = false;

  // Window-wide services; the window sets them before it builds the panels.
  TStatusBar* Status = nullptr;
  TProgressPanel* Progress = nullptr;
  TJobRunner* Jobs = nullptr;
  // A long operation is going (a run, a job, a catalog command): commands that would start another
  // one do nothing.
  std::function<bool()> Busy;
  // A disk search is going (its worker has not ended).
  std::function<bool()> DiskSearchRunning;
  // A line for the Log page.
  std::function<void(const std::string&)> Log;
  // "Customize" of a directory-group menu: the options on their groups page.
  std::function<void()> CustomizeDirectoryGroups;
  // "Create group from listed paths": stores a group (name, editor lines); empty when stored, else
  // the message.
  std::function<std::string(const std::string&, const std::string&)> CreateDirectoryGroup;
  // A line for the Messages panel.
  std::function<void(const std::string&)> ShowMessageLine;
};

}  // namespace lodexa
