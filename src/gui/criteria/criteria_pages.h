// The criteria pages (pcMain): the disk-search page tsSearch (its field group, the run buttons
// "Disk Search" / "Pause" / "Cancel", the totals and contents counters, "Refine" and "Export") and
// the refine page tsRefineSearch (its field group, "Search within catalog" / "Pause" / "Cancel",
// counters, "New disk search" / "Close database"); the criteria and path editors of their fields.
// The pages say what the user asked for through signals; the window's runs set their states.
#pragma once

#include <QObject>
#include <memory>
#include <string>

#include "app/run_monitor.h"
#include "gui/criteria/criteria_fields.h"
#include "gui/state_store.h"

class QBoxLayout;
class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;
class QWidget;

namespace lodexa {

class TFieldEditors;
class TFileOperationHost;
struct TWindowContext;

class TCriteriaPages : public QObject {
  Q_OBJECT
 public:
  TCriteriaPages(TWindowContext& ctx, TFileOperationHost& host, QWidget* window);

  QStackedWidget* Widget() const { return pages_; }
  TCriteriaFields& Disk() const { return *disk_; }
  TCriteriaFields& Refine() const { return *refine_; }
  TFieldEditors& Editors() const { return *editors_; }

  // Modes.
  bool RefineShown() const;
  // The refine page, captioned for database mode or for refining disk results; the refine Filename
  // field takes the focus.
  void ShowRefinePage(bool databaseOpen);
  void ShowDiskPage();
  // Ctrl+1 / Ctrl+2 / Ctrl+3 on the page shown.
  void FocusField(TCriteriaFields::TField field);

  // Run states.
  void SetDiskRunning(bool running, bool contentsActive);
  void SetRefineRunning(bool running, bool contentsAllowed);
  // "Resume" while paused, else "Pause", on both pages.
  void SetPauseCaption(bool paused);
  bool DiskRunButtonShown() const;
  bool RefineRunButtonShown() const;
  void SetRefineRunEnabled(bool enabled);

  // Counters: a monitor tick of a disk search, the end of a run, the contents part of a refine run.
  void ShowMonitorReport(const TMonitorReport& r);
  void EndDiskCounters();
  void ShowTotals(const QString& files, const QString& totalSize, bool refineLinkShown);
  void ShowRefineContents(const QString& examined, const QString& queue);
  // The refine page's "Files:" and "Total size:" after a refine run: the entries it kept.
  void ShowRefineTotals(const QString& files, const QString& totalSize);

  // The "Add to database" overlay borrows the disk-search group and its run buttons.
  void LendDiskFields(QBoxLayout* fields, QBoxLayout* buttons);
  void TakeBackDiskFields();
  bool DiskFieldsLent() const { return lent_; }
  // A link below "New disk search" on the refine page (the catalog's "Add catalog").
  void AddRefineLink(QWidget* link);
  // "Last N days" of the date pop-up, on both pages.
  void SetLastDays(int days);
  // Ctrl+Shift+Backspace: sizes, dates and the filename toggles of both pages.
  void ClearAllFilters();
  // Both directory-group menus again from the context's groups.
  void RebuildGroupMenus();

  // The fields of both pages as keys ("Disk." and "Refine." + the criteria keys of the
  // parameters text) and the page shown ("Page").
  void SaveState(TStateStore& store) const;
  void RestoreState(const TStateStore& store);

 signals:
  void DiskSearchRequested();
  void RefineRequested();
  void PauseClicked();
  void CancelClicked();
  void EnterRefineRequested();
  void LeaveRefineRequested();
  void ExportRequested();
  // A key in a criteria field (the preview timer starts again).
  void FieldKeyPressed();

 private:
  QWidget* BuildDiskPage();
  QWidget* BuildRefinePage();

  TWindowContext& ctx_;
  TFieldEditors* editors_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QWidget* diskPage_ = nullptr;
  QWidget* refinePage_ = nullptr;
  TCriteriaFields* disk_ = nullptr;
  TCriteriaFields* refine_ = nullptr;
  bool lent_ = false;

  // Disk-search page.
  QWidget* diskButtons_ = nullptr;
  QBoxLayout* diskRunColumn_ = nullptr;
  QPushButton* bSearch = nullptr;
  QPushButton* bPause = nullptr;
  QPushButton* bCancel = nullptr;
  QFrame* panelContentStats = nullptr;
  QLabel* Label_c1 = nullptr;
  QLabel* Label_c2 = nullptr;
  QLabel* label_c3 = nullptr;
  QLabel* labelFilesCount = nullptr;
  QLabel* labelTotalSize = nullptr;
  QPushButton* bRefineResults = nullptr;
  QPushButton* bExport = nullptr;
  QLabel* HTLabelx_RefineResults = nullptr;

  // Refine page.
  QBoxLayout* refineRunColumn_ = nullptr;
  QPushButton* bSearchDatabase = nullptr;
  QPushButton* bPause_x = nullptr;
  QPushButton* bCancel_x = nullptr;
  QFrame* panel_content_stats_x = nullptr;
  QLabel* Label_c1_x = nullptr;
  QLabel* Label_c2_x = nullptr;
  QLabel* Label_c3_x = nullptr;
  QLabel* labelFilesCount_x = nullptr;
  QLabel* labelTotalSize_x = nullptr;
  QLabel* HTLabelx_NewDiskSearch = nullptr;
};

}  // namespace lodexa
