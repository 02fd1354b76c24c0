/*
 * Translates the window's state store into the sections of the session file and back. The table
 * kSessionKeys pairs control names with store keys, and its TKind picks the conversion that
 * ToSession and FromSession apply. Keys outside the table pass through under their own names, and
 * the window position has a section of its own. Reading depends on order: the pass-through keys go
 * in first, because converting the folder panel's width looks up the stored split.
 */
#include "gui/session_state.h"

#include <QDate>
#include <QString>
#include <cstdio>
#include <set>

#include "app/session_file.h"
#include "widget_helpers.h"

namespace lodexa {

namespace {

enum class TKind { Text, Checked, ItemIndex, Value, Date, Width };

// Control property in the file, the panel's key, how the value is written.
struct TSessionKey {
  const char* Section;
  const char* StoreKey;
  TKind Kind;
};

// cbbDateMode.ItemIndex is marked Text and so passes unchanged: the ItemIndex conversion knows
// just the size units and would write -1 for another value.
const TSessionKey kSessionKeys[] = {
    {"edtFilenameSubstring.Text", "Criteria.Disk.Filename", TKind::Text},
    {"edtDirectoryEdit.Text", "Criteria.Disk.Directory", TKind::Text},
    {"edtSizeFrom.Value", "Criteria.Disk.SizeFrom", TKind::Value},
    {"edtSizeTo.Value", "Criteria.Disk.SizeTo", TKind::Value},
    {"edFileContents.Text", "Contents.Text", TKind::Text},
    {"cbbByteUnit.ItemIndex", "Criteria.Disk.SizeUnit", TKind::ItemIndex},
    {"cbbDateMode.ItemIndex", "Criteria.Disk.DateMode", TKind::Text},
    {"chkDateAfter.Checked", "Criteria.Disk.DateAfterEnabled", TKind::Checked},
    {"chkDateBefore.Checked", "Criteria.Disk.DateBeforeEnabled", TKind::Checked},
    {"chkRecursive.Checked", "Criteria.Disk.Recursive", TKind::Checked},
    {"dtpDateAfter.Date", "Criteria.Disk.DateAfter", TKind::Date},
    {"dtpDateBefore.Date", "Criteria.Disk.DateBefore", TKind::Date},
    {"cbFileContents_regexpr.Checked", "Contents.Regex", TKind::Checked},
    {"cbFilename_regexpr.Checked", "Criteria.Disk.FilenameRegex", TKind::Checked},
    {"panel_treeview2.Width", "Window.SplitResults", TKind::Width},
    {"edListViewFilter.Text", "Results.Filter", TKind::Text},
};

// The position is the number in the file, so "MB" is written as 2; reordering the list would
// change the meaning of saved files.
const char* const kUnits[] = {"bytes", "kb", "MB", "GB"};

std::string ToSession(TKind kind, const std::string& value) {
  switch (kind) {
    case TKind::Value: {
      char buffer[64];
      // "10" becomes "10.00000". The value goes through float, so whole numbers above 16777216 may
      // be rounded.
      std::snprintf(buffer, sizeof buffer, "%.5f", double(float(std::atof(value.c_str()))));
      return buffer;
    }
    case TKind::ItemIndex:
      for (int i = 0; i < 4; ++i)
        if (value == kUnits[i]) return std::to_string(i);
      // No known unit; FromSession refuses -1, so the key is then missing after loading.
      return "-1";
    case TKind::Date:
      // The store holds the date as a whole number. The time part is fixed at midnight, and
      // FromSession reads the first ten characters alone.
      return DateTimeToQDate(TDateTime(std::atoll(value.c_str()))).toString("yyyy-MM-dd").toStdString() +
             " 00:00:00.000";
    case TKind::Width:
      // "250,650" gives "250"; a value without a comma is written whole.
      return value.substr(0, value.find(','));  // the folder panel's share of the splitter
    default:
      return value;
  }
}

// False when the value does not read (the key then stays missing: the control keeps its value).
bool FromSession(TKind kind, const std::string& value, const TStateStore& store, const char* storeKey,
                 std::string& out) {
  switch (kind) {
    case TKind::Value: {
      char* end = nullptr;
      const double v = std::strtod(value.c_str(), &end);
      // Text left over after the number makes the value unreadable, as does an empty value.
      if (value.empty() || *end) return false;
      // Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
      out = std::to_string(int64_t(v + (v < 0 ? -0.5 : 0.5)));
      return true;
    }
    case TKind::ItemIndex: {
      const int i = std::atoi(value.c_str());
      if (i < 0 || i > 3) return false;
      out = kUnits[i];
      return true;
    }
    case TKind::Date: {
      const QDate d = QDate::fromString(QString::fromStdString(value.substr(0, 10)), "yyyy-MM-dd");
      // A date that does not read becomes today's date; this kind does not return false.
      out = std::to_string(int64_t(QDateToDateTime(d.isValid() ? d : QDate::currentDate())));
      return true;
    }
    case TKind::Width: {
      // The folder panel's width; the list takes the rest of what the splitter had.
      char* end = nullptr;
      const long w = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end || w < 0) return false;
      std::vector<int> sizes = store.Ints(storeKey);
      // The total of the stored pair is kept: with 250,650 stored, a width of 300 gives 300,600.
      // The list gets at least 100, so 850 gives 850,100. Without a stored pair the list gets 900.
      out = std::to_string(w) + "," + std::to_string(sizes.size() == 2 ? std::max(100, sizes[0] + sizes[1] - int(w)) : 900);
      return true;
    }
    case TKind::Checked:
      if (value != "0" && value != "1") return false;
      out = value;
      return true;
    default:
      out = value;
      return true;
  }
}

}  // namespace

std::vector<std::pair<std::string, std::string>> SessionSectionsFromState(const TStateStore& store) {
  std::vector<std::pair<std::string, std::string>> sections;
  TFormPosition p;
  const std::vector<int> g = store.Ints("Window.Geometry");
  // Anything but four numbers leaves the position section out of the file.
  if (g.size() == 4) {
    p = {g[0], g[1], g[2], g[3], store.Bool("Window.Maximized").value_or(false)};
    sections.emplace_back(std::string(kFormPositionSection), FormatFormPosition(p));
  }
  std::set<std::string> mapped = {"Window.Geometry", "Window.Maximized"};
  for (const TSessionKey& k : kSessionKeys) {
    // Marked as mapped even when the store has no value, in which case no section is written.
    mapped.insert(k.StoreKey);
    if (auto v = store.Get(k.StoreKey)) sections.emplace_back(k.Section, ToSession(k.Kind, *v));
  }
  // The split of the results area is kept whole beside the folder panel's width.
  mapped.erase("Window.SplitResults");
  // Window.SplitResults therefore appears twice: "250,650" under its own key and "250" as
  // panel_treeview2.Width.
  for (const auto& [key, value] : store.Values())
    if (!mapped.count(key)) sections.emplace_back(key, value);
  return sections;
}

TStateStore StateFromSessionText(const std::string& text) {
  const auto sections = ParseSessionText(text);
  TStateStore store;
  std::set<std::string> sessionNames;
  for (const TSessionKey& k : kSessionKeys) sessionNames.insert(k.Section);
  // Control names are held back here, so that they reach the store just through the table, under
  // their store keys.
  for (const auto& [name, value] : sections)
    if (name != kFormPositionSection && !sessionNames.count(name)) store.Set(name, value);
  if (auto it = sections.find(std::string(kFormPositionSection)); it != sections.end()) {
    TFormPosition p;
    // A position that does not parse leaves both window keys missing.
    if (ParseFormPosition(it->second, p)) {
      store.SetInts("Window.Geometry", {p.Left, p.Top, p.Width, p.Height});
      store.SetBool("Window.Maximized", p.Maximized);
    }
  }
  for (const TSessionKey& k : kSessionKeys) {
    auto it = sections.find(k.Section);
    std::string value;
    // A converted value replaces one loaded under the same key above. If the conversion refuses,
    // the earlier value stands, such as the whole split when the width does not read.
    if (it != sections.end() && FromSession(k.Kind, it->second, store, k.StoreKey, value)) store.Set(k.StoreKey, value);
  }
  return store;
}

}  // namespace lodexa
