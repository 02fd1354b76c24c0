// From the disk-search form's fields to a configured search run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/search_params.h"
#include "contents/thread_search_contents.h"
#include "search/thread_search.h"

namespace lodexa {

struct TDiskSearchRequest {
  TFullSearchMask Mask;
  std::unique_ptr<TRegex> Expression;
  std::string PathsText;  // normalised
  bool Recurse = true;
  bool ContentsActive = false;
  // The contents run's settings (used when ContentsActive).
  std::string ContentsText;
  std::unique_ptr<TRegex> ContentsRegex;
  bool CaseSensitive = false;
  bool WholeWords = false;
};

// Fills the criteria in the fixed order (paths text, filename, sizes, date type, dates), checks
// the contents expression and then the filename expression, and normalises the directory field (covered folders dropped, drive
// aliases resolved). False with `error` set when no search may start: an invalid expression (its
// message), an unknown size unit ("Unknown byte unit: ..."), or an empty directory field.
// `notices` receives messages that do not stop the search (missing snapshots).
bool PrepareDiskSearch(const TSearchFormState& form, int dateAfterHour, const std::string& snapshotsDirectory,
                       TDiskSearchRequest& out, std::string& error, std::vector<std::string>& notices);

// Moves a prepared request into the workers (the contents part into `contents`).
void ConfigureWorker(TDiskSearchRequest&& request, TThreadSearch& worker);
void ConfigureContentsWorker(TDiskSearchRequest& request, TThreadSearchContents& contents);

}  // namespace lodexa
