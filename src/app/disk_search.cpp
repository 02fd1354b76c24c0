/*
 * Turns the fields of a search form into a request that the search workers can take over.
 * PrepareDiskSearch checks the expressions and sizes before it builds the folder list, so after a
 * false return the request may be untouched or half filled and must not be run. After a true
 * return the two Configure functions hand it on; they move its expressions out, so one prepared
 * request serves one run.
 */
#include "app/disk_search.h"

#include <cmath>
#include <stdexcept>

#include "base/case_fold.h"
#include "base/text.h"
#include "search/search_roots.h"

namespace lodexa {

bool PrepareDiskSearch(const TSearchFormState& form, int dateAfterHour, const std::string& snapshotsDirectory,
                       TDiskSearchRequest& out, std::string& error, std::vector<std::string>& notices) {
  error.clear();
  // An empty contents field switches the contents part off, so its expression is tested when there
  // is text; the filename expression below is tested even when empty.
  if (form.ContentsRegex && !form.Contents.empty()) {
    std::string message;
    if (!IsRegularExpressionValid(form.Contents, &message)) {
      error = message;
      return false;
    }
  }
  if (form.FilenameRegex) {
    std::string message;
    if (!IsRegularExpressionValid(form.Filename, &message)) {
      error = message;
      return false;
    }
  }
  TFullSearchMask& m = out.Mask;
  m = TFullSearchMask();
  m.PathsText = form.Directory;
  m.IncludeText = form.Filename;
  m.IncludeTextLower = FoldCase(form.Filename);
  try {
    m.MinSize = CalculateBytesSize(form.SizeUnit, std::max<int64_t>(0, form.SizeFrom));
    m.MaxSize = CalculateBytesSize(form.SizeUnit, std::max<int64_t>(0, form.SizeTo));
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  m.DateType = form.DateMode == 1 ? 2 : 1;
  m.DateAfter = form.DateAfterEnabled ? DateAfterBound(form.DateAfter, dateAfterHour) : 0;
  // A date of 45000.75 gives 45001, the midnight after that day, so its time of day has no effect;
  // 0 stands for a bound that is switched off.
  m.DateBefore = form.DateBeforeEnabled ? std::floor(form.DateBefore) + 1 : 0;

  std::string dir = Trim(form.Directory);
  if (dir.empty()) {
    error = "No folder to search.";
    return false;
  }
  dir = NormaliseSearchRoots(dir);
  std::string notice;
  dir = ReplaceSnapshotAliases(dir, snapshotsDirectory, &notice);
  if (!notice.empty()) notices.push_back(notice);
  out.PathsText = dir;
  out.Recurse = form.Recursive;
  out.ContentsActive = !form.Contents.empty();
  out.ContentsText = form.Contents;
  out.CaseSensitive = form.ContentsCaseSensitive;
  out.WholeWords = form.ContentsWholeWords;
  // A reused request could still hold the expression of an earlier search.
  out.ContentsRegex.reset();
  if (form.ContentsRegex && out.ContentsActive)
    out.ContentsRegex = std::make_unique<TRegex>(form.Contents, /*caseless=*/!form.ContentsCaseSensitive);
  out.Expression.reset();
  if (form.FilenameRegex) out.Expression = std::make_unique<TRegex>(form.Filename);
  return true;
}

void ConfigureWorker(TDiskSearchRequest&& request, TThreadSearch& worker) {
  worker.Criteria = std::move(request.Mask);
  worker.Expression = std::move(request.Expression);
  worker.PathsText = std::move(request.PathsText);
  worker.Recurse = request.Recurse;
  worker.ContentsActive = request.ContentsActive;
}

void ConfigureContentsWorker(TDiskSearchRequest& request, TThreadSearchContents& contents) {
  contents.Text = request.ContentsText;
  contents.Regex = std::move(request.ContentsRegex);
  contents.CaseSensitive = request.CaseSensitive;
  contents.WholeWords = request.WholeWords;
  contents.SizesSeenByWalk = true;  // the candidates come from this run's queries
}

}  // namespace lodexa
