/*
 * Builds the disk and refine pages in one stacked widget and keeps their buttons, counters and
 * fields in step with the runs its owner drives. Clicks and Enter leave as signals and start no
 * search here; the owner answers through SetDiskRunning or SetRefineRunning at the start and end
 * of a run, and through the Show methods for counter texts. Field menus are answered from the
 * shared context, and editor requests go to the TFieldEditors object. The disk field group can
 * move into another layout and back; it stays the same object, so its connections and contents
 * survive the move.
 */
#include "gui/criteria/criteria_pages.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "byte_text.h"
#include "gui/criteria/field_editors.h"
#include "gui/window_context.h"
#include "search/criteria.h"
#include "widget_helpers.h"

namespace lodexa {

namespace {

// Leaves the font alone when the weight already matches, because setFont makes Qt update the
// label's geometry and ShowMonitorReport may ask for bold again on each report.
void SetBold(QLabel* l, bool bold) {
  QFont f = l->font();
  if (f.bold() == bold) return;
  f.setBold(bold);
  l->setFont(f);
}

// A counter's value label. Counters change on every monitor tick: room for large values up front,
// so that a new value repaints the label only and never lays out the window again.
QLabel* Counter(const char* name, const QString& text, QWidget* parent) {
  auto* l = Named(new QLabel(text, parent), name);
  l->setMinimumWidth(l->fontMetrics().horizontalAdvance("999,999.9 MB"));
  // Plain text keeps Qt from guessing the format, so a value is shown literally even if it looks
  // like markup.
  l->setTextFormat(Qt::PlainText);
  return l;
}

// Rows of a caption and its value label, one row each, from the grid's first row.
void AddCaptionRows(QGridLayout* grid, QWidget* parent, std::initializer_list<std::pair<const char*, QLabel*>> rows) {
  int row = 0;
  for (const auto& [caption, value] : rows) {
    // Both cells use the same row: the caption is placed with the current number, and the
    // increment happens only in the call that places the value.
    grid->addWidget(FieldLabel(caption, value, parent), row, 0);
    grid->addWidget(value, row++, 1);
  }
}

// The run buttons of a page in one column widget (the overlay borrows the disk page's).
QWidget* RunButtons(std::initializer_list<QPushButton*> buttons, const char* name, QWidget* parent) {
  auto* w = Named(new QWidget(parent), name);
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  for (QPushButton* b : buttons) {
    // The buttons are created without a parent, so this is where they get an owner; a hidden Pause
    // or Cancel stays hidden through the change.
    b->setParent(w);
    v->addWidget(b);
  }
  return w;
}

}  // namespace

// The order matters: the Build methods create disk_ and refine_, so the connections can only
// follow them, and editors_ must exist before it is used as a receiver. The disk page is added
// first, which makes it the current page of the stack. The stack itself has no parent here, so the
// caller has to place Widget() in a parent that will own it.
TCriteriaPages::TCriteriaPages(TWindowContext& ctx, TFileOperationHost& host, QWidget* window)
    : QObject(window), ctx_(ctx) {
  editors_ = new TFieldEditors(ctx, host, window, this);
  pages_ = Named(new QStackedWidget, "pcMain");
  pages_->addWidget(BuildDiskPage());
  pages_->addWidget(BuildRefinePage());

  // Both field groups get the same wiring. Handlers that must act on the sender's side capture
  // `fields`; the others pick their target themselves.
  for (TCriteriaFields* fields : {disk_, refine_}) {
    connect(fields, &TCriteriaFields::FieldKeyPressed, this, &TCriteriaPages::FieldKeyPressed);
    connect(fields, &TCriteriaFields::CriteriaEditorRequested, editors_, &TFieldEditors::OpenCriteriaEditor);
    connect(fields, &TCriteriaFields::PathEditorRequested, editors_, &TFieldEditors::OpenPathEditor);
    connect(fields, &TCriteriaFields::SelectVolumesRequested, editors_, &TFieldEditors::SelectVolumesInto);
    // The drive entries of both group menus fill the disk-search Directory field.
    connect(fields, &TCriteriaFields::DirectoryGroupChosen, this, [this](const QString& caption) {
      // The target is disk_ even when the refine page's menu was used. A caption that
      // DriveListForCaption does not accept gives a message and leaves the field as it was.
      std::string drives;
      if (!DriveListForCaption(QStringToBytes(caption), drives)) {
        ctx_.Prompter.ShowMessage("Unknown option");
        return;
      }
      disk_->SetDirectoryGroup(BytesToQString(drives));
    });
    // A group fills the Directory field of the side whose menu was used.
    connect(fields, &TCriteriaFields::GroupChosen, this, [this, fields](const QString& name) {
      std::string paths;
      // When the group name is not found in the context, the Directory field keeps its text.
      if (DirectoryGroupPaths(ctx_.DirectoryGroups, QStringToBytes(name), paths)) fields->SetDirectory(BytesToQString(paths));
    });
    connect(fields, &TCriteriaFields::CustomizeGroupsChosen, this, [this] {
      // The callback is optional; without one the menu entry does nothing.
      if (ctx_.CustomizeDirectoryGroups) ctx_.CustomizeDirectoryGroups();
    });
    // "Clear" empties the Directory field of the page shown.
    connect(fields, &TCriteriaFields::ClearDirectoryChosen, this,
            [this] { (RefineShown() ? refine_ : disk_)->SetDirectory(QString()); });
  }
  // "Last day" ... "Last 30 days" on a date picker set the dates of both pages.
  for (TCriteriaFields* fields : {disk_, refine_})
    connect(fields, &TCriteriaFields::DateMenuRequested, this, [this](QWidget* picker, const QPoint& pos) {
      // popup() returns at once, so the menu has to outlive this handler; it is allocated on the
      // heap and deletes itself when it closes.
      auto* menu = Named(new QMenu(picker->window()), "DatePopupMenu");
      menu->setAttribute(Qt::WA_DeleteOnClose);
      const std::pair<const char*, int> items[] = {{"Last day", 1},     {"Last 2 days", 2},   {"Last 3 days", 3},
                                                   {"Last 5 days", 5},  {"Last 10 days", 10}, {"Last 15 days", 15},
                                                   {"Last 30 days", 30}};
      // The number of days is copied into each lambda, because the table is local and gone by the
      // time an entry is chosen. The init capture is needed since C++17 does not let a lambda
      // capture a structured binding directly.
      for (const auto& [caption, days] : items)
        connect(menu->addAction(caption), &QAction::triggered, this, [this, days = days] { SetLastDays(days); });
      menu->popup(picker->mapToGlobal(pos));
    });
  // Enter in a disk field runs a disk search (on the refine page it turns into a refine run
  // itself); in a refine field, a refine run.
  connect(disk_, &TCriteriaFields::RunRequested, this, &TCriteriaPages::DiskSearchRequested);
  connect(refine_, &TCriteriaFields::RunRequested, this, &TCriteriaPages::RefineRequested);
}

// The constructor does not call this, so the owner must call it for the first set of groups as
// well as after each change. One list of names feeds both menus, which keeps them identical.
void TCriteriaPages::RebuildGroupMenus() {
  const std::vector<std::string> names = DirectoryGroupMenuNames(ctx_.DirectoryGroups);
  disk_->SetGroupMenu(names);
  refine_->SetGroupMenu(names);
}

// Lays out the field group, which takes all spare width, beside a run column of fixed order.
// TakeBackDiskFields relies on that order: the group is item 0 of the page layout and the button
// widget is item 0 of the run column.
QWidget* TCriteriaPages::BuildDiskPage() {
  diskPage_ = Named(new QWidget, "tsSearch");
  auto* h = new QHBoxLayout(diskPage_);
  h->setContentsMargins(0, 0, 0, 0);
  disk_ = new TCriteriaFields(TCriteriaFields::TKind::DiskSearch, diskPage_);
  h->addWidget(disk_, 1);

  auto* run = new QVBoxLayout;
  diskRunColumn_ = run;
  bSearch = Named(new QPushButton("Disk Search"), "bSearch");
  bSearch->setDefault(true);
  bSearch->setMinimumHeight(34);
  bPause = Named(new QPushButton("Pause"), "bPause");
  bCancel = Named(new QPushButton("Cancel"), "bCancel");
  // Pause and Cancel take turns with "Disk Search": SetDiskRunning shows either the one or the
  // other two, and DiskRunButtonShown reads the idle state from that.
  bPause->hide();
  bCancel->hide();
  // The three buttons sit in a widget of their own so that LendDiskFields can move them in one
  // step.
  diskButtons_ = RunButtons({bSearch, bPause, bCancel}, "diskRunButtons", diskPage_);
  run->addWidget(diskButtons_);

  auto* totals = Named(new QFrame(diskPage_), "pane_catalog_size");
  auto* sg = new QGridLayout(totals);
  sg->setContentsMargins(0, 0, 0, 0);
  labelFilesCount = Counter("labelFilesCount", "0", totals);
  labelTotalSize = Counter("labelTotalSize", "0.0 MB", totals);
  AddCaptionRows(sg, totals, {{"Files:", labelFilesCount}, {"Total size:", labelTotalSize}});
  run->addWidget(totals);

  panelContentStats = Named(new QFrame(diskPage_), "panelContentStats");
  auto* cg = new QGridLayout(panelContentStats);
  cg->setContentsMargins(0, 0, 0, 0);
  Label_c1 = Counter("Label_c1", "-", panelContentStats);
  Label_c2 = Counter("Label_c2", "-", panelContentStats);
  label_c3 = Counter("label_c3", "-", panelContentStats);
  AddCaptionRows(cg, panelContentStats, {{"Searched in:", Label_c1}, {"of total:", Label_c2}, {"Queue:", label_c3}});
  // Stays hidden until a run starts with contentsActive set; EndDiskCounters hides it again.
  panelContentStats->hide();
  run->addWidget(panelContentStats);

  auto* links = new QHBoxLayout;
  bRefineResults = Named(new QPushButton("Refine", diskPage_), "bRefineResults");
  bExport = Named(new QPushButton("Export", diskPage_), "bExport");
  links->addWidget(bRefineResults);
  links->addWidget(bExport);
  run->addLayout(links);
  HTLabelx_RefineResults = LinkLabel("Refine results", "HTLabelx_RefineResults", diskPage_);
  // Only ShowTotals decides when this link appears; it asks for the same thing as the "Refine"
  // button.
  HTLabelx_RefineResults->hide();
  run->addWidget(HTLabelx_RefineResults);
  run->addStretch(1);
  h->addLayout(run);

  connect(bSearch, &QPushButton::clicked, this, &TCriteriaPages::DiskSearchRequested);
  connect(bPause, &QPushButton::clicked, this, &TCriteriaPages::PauseClicked);
  connect(bCancel, &QPushButton::clicked, this, &TCriteriaPages::CancelClicked);
  connect(bRefineResults, &QPushButton::clicked, this, &TCriteriaPages::EnterRefineRequested);
  connect(HTLabelx_RefineResults, &QLabel::linkActivated, this, &TCriteriaPages::EnterRefineRequested);
  connect(bExport, &QPushButton::clicked, this, &TCriteriaPages::ExportRequested);
  return diskPage_;
}

// Mirrors the disk page with its own set of counters. Its buttons are never lent, so only the run
// column is kept, for AddRefineLink. The first run button and link captions last until
// ShowRefinePage replaces them.
QWidget* TCriteriaPages::BuildRefinePage() {
  refinePage_ = Named(new QWidget, "tsRefineSearch");
  auto* h = new QHBoxLayout(refinePage_);
  h->setContentsMargins(0, 0, 0, 0);
  refine_ = new TCriteriaFields(TCriteriaFields::TKind::Refine, refinePage_);
  h->addWidget(refine_, 1);

  auto* run = new QVBoxLayout;
  refineRunColumn_ = run;
  bSearchDatabase = Named(new QPushButton("Search within catalog"), "bSearchDatabase");
  bSearchDatabase->setMinimumHeight(34);
  bPause_x = Named(new QPushButton("Pause"), "bPause_x");
  bCancel_x = Named(new QPushButton("Cancel"), "bCancel_x");
  bPause_x->hide();
  bCancel_x->hide();
  run->addWidget(RunButtons({bSearchDatabase, bPause_x, bCancel_x}, "refineRunButtons", refinePage_));
  auto* tg = new QGridLayout;
  labelFilesCount_x = Counter("labelFilesCount_x", "0", refinePage_);
  labelTotalSize_x = Counter("labelTotalSize_x", "0.0 MB", refinePage_);
  AddCaptionRows(tg, refinePage_, {{"Files:", labelFilesCount_x}, {"Total size:", labelTotalSize_x}});
  run->addLayout(tg);
  panel_content_stats_x = Named(new QFrame(refinePage_), "panel_content_stats_x");
  auto* cg = new QGridLayout(panel_content_stats_x);
  cg->setContentsMargins(0, 0, 0, 0);
  Label_c1_x = Counter("Label_c1_x", "-", panel_content_stats_x);
  Label_c2_x = Counter("Label_c2_x", "-", panel_content_stats_x);
  Label_c3_x = Counter("Label_c3_x", "-", panel_content_stats_x);
  AddCaptionRows(cg, panel_content_stats_x,
                 {{"Searched in:", Label_c1_x}, {"of total:", Label_c2_x}, {"Queue:", Label_c3_x}});
  panel_content_stats_x->hide();
  run->addWidget(panel_content_stats_x);
  HTLabelx_NewDiskSearch = LinkLabel("New disk search", "HTLabelx_NewDiskSearch", refinePage_);
  run->addWidget(HTLabelx_NewDiskSearch);
  run->addStretch(1);
  h->addLayout(run);

  connect(bSearchDatabase, &QPushButton::clicked, this, &TCriteriaPages::RefineRequested);
  connect(bPause_x, &QPushButton::clicked, this, &TCriteriaPages::PauseClicked);
  connect(bCancel_x, &QPushButton::clicked, this, &TCriteriaPages::CancelClicked);
  connect(HTLabelx_NewDiskSearch, &QLabel::linkActivated, this, &TCriteriaPages::LeaveRefineRequested);
  return refinePage_;
}

// Compares the widget and not an index, so the answer does not depend on the order in which the
// pages were added.
bool TCriteriaPages::RefineShown() const { return pages_->currentWidget() == refinePage_; }

// The page is switched before the focus is requested, because a widget on a page that is not shown
// cannot take it right away. The link's accessible name is set along with its text, so that a
// screen reader gets the plain caption and not the output of LinkText.
void TCriteriaPages::ShowRefinePage(bool databaseOpen) {
  pages_->setCurrentWidget(refinePage_);
  const QString link = databaseOpen ? "Close database" : "New disk search";
  HTLabelx_NewDiskSearch->setText(LinkText(link));
  HTLabelx_NewDiskSearch->setAccessibleName(link);
  bSearchDatabase->setText(databaseOpen ? "Search database" : "Refine results");
  refine_->FocusFilename();
}

void TCriteriaPages::ShowDiskPage() { pages_->setCurrentWidget(diskPage_); }

void TCriteriaPages::FocusField(TCriteriaFields::TField field) { (RefineShown() ? refine_ : disk_)->FocusField(field); }

// contentsActive matters only when a run starts. The end of a run brings back the buttons and
// fields but leaves the last counter texts standing; the contents panel is hidden separately by
// EndDiskCounters.
void TCriteriaPages::SetDiskRunning(bool running, bool contentsActive) {
  bSearch->setVisible(!running);
  bPause->setVisible(running);
  bCancel->setVisible(running);
  // A run cancelled while paused leaves "Resume" on the button, so the caption is reset at each
  // change of state.
  SetPauseCaption(false);
  if (running)
    disk_->DisableForRun();
  else
    disk_->RestoreAfterRun();
  bExport->setEnabled(!running);
  bRefineResults->setEnabled(!running);
  HTLabelx_RefineResults->setEnabled(!running);
  if (running) {
    // The bold must be cleared here as well as the text, since ShowMonitorReport only ever turns
    // it on.
    for (QLabel* l : {Label_c1, Label_c2, label_c3, labelTotalSize, labelFilesCount}) {
      l->setText("-");
      SetBold(l, false);
    }
    panelContentStats->setVisible(contentsActive);
    // A new disk search empties the refine fields, so criteria typed for the earlier results do
    // not carry over.
    refine_->Clear();
  }
}

// With contentsAllowed the run button gives way to Pause and Cancel and the contents counters
// appear. Without it the button is merely disabled and stays in place, so RefineRunButtonShown
// still returns true during such a run. The end of a run undoes both forms, whatever
// contentsAllowed says.
void TCriteriaPages::SetRefineRunning(bool running, bool contentsAllowed) {
  if (running) {
    if (contentsAllowed) {
      bSearchDatabase->hide();
      bCancel_x->show();
      bPause_x->show();
      bPause_x->setText("Pause");
      panel_content_stats_x->show();
      // Label_c2_x is left out on purpose of this reset: it holds the total that ShowTotals put
      // there, against which the examined amount is read.
      Label_c1_x->setText("-");
      Label_c3_x->setText("-");
    } else {
      bSearchDatabase->setEnabled(false);
    }
  } else {
    bSearchDatabase->setEnabled(true);
    bSearchDatabase->show();
    bCancel_x->hide();
    bPause_x->hide();
    panel_content_stats_x->hide();
  }
  refine_->setEnabled(!running);
  HTLabelx_NewDiskSearch->setEnabled(!running);
}

void TCriteriaPages::SetPauseCaption(bool paused) {
  bPause->setText(paused ? "Resume" : "Pause");
  bPause_x->setText(paused ? "Resume" : "Pause");
}

// isHidden() looks at the button's own state. isVisible() would also be false while the page is
// not the current one, so an idle disk search behind the refine page would look like a running
// one.
bool TCriteriaPages::DiskRunButtonShown() const { return !bSearch->isHidden(); }

bool TCriteriaPages::RefineRunButtonShown() const { return !bSearchDatabase->isHidden(); }

// SetRefineRunning(false, ...) enables the button again, so a caller that wants it disabled after
// a run must call this afterwards.
void TCriteriaPages::SetRefineRunEnabled(bool enabled) { bSearchDatabase->setEnabled(enabled); }

// The texts arrive ready formatted. The bold flags only switch bold on: a later report with the
// flag off does not remove it, and the next SetDiskRunning(true, ...) does.
void TCriteriaPages::ShowMonitorReport(const TMonitorReport& r) {
  Label_c1->setText(QString::fromStdString(r.ContentsMB));
  label_c3->setText(QString::fromStdString(r.QueueCount));
  Label_c2->setText(QString::fromStdString(r.CandidateMB));
  labelTotalSize->setText(QString::fromStdString(r.TotalSizeMB));
  labelFilesCount->setText(QString::fromStdString(r.FilesCount));
  if (r.CandidateBold) SetBold(Label_c2, true);
  if (r.TotalBold) SetBold(labelTotalSize, true);
}

// Only the "of total:" value loses its bold here; a bold total size stays so until the next disk
// run starts.
void TCriteriaPages::EndDiskCounters() {
  SetBold(Label_c2, false);
  panelContentStats->hide();
}

void TCriteriaPages::ShowTotals(const QString& files, const QString& totalSize, bool refineLinkShown) {
  labelFilesCount->setText(files);
  labelFilesCount_x->setText(files);
  labelTotalSize->setText(totalSize);
  labelTotalSize_x->setText(totalSize);
  Label_c2_x->setText(totalSize);
  HTLabelx_RefineResults->setVisible(refineLinkShown);
}

void TCriteriaPages::ShowRefineContents(const QString& examined, const QString& queue) {
  Label_c1_x->setText(examined);
  Label_c3_x->setText(queue);
}

// Leaves the disk page and Label_c2_x alone, so they still show the full result after the refine
// page has narrowed to what was kept.
void TCriteriaPages::ShowRefineTotals(const QString& files, const QString& totalSize) {
  labelFilesCount_x->setText(files);
  labelTotalSize_x->setText(totalSize);
}

// Inserting into another widget's layout gives the group and buttons a new parent, which then owns
// them; they must be taken back before that parent is deleted, or disk_ and the button pointers
// would dangle. A second call before TakeBackDiskFields does nothing.
void TCriteriaPages::LendDiskFields(QBoxLayout* fields, QBoxLayout* buttons) {
  if (lent_) return;
  fields->insertWidget(0, disk_, 1);
  buttons->insertWidget(0, diskButtons_);
  // Qt hides a widget when its parent changes, so both have to be shown again.
  disk_->show();
  diskButtons_->show();
  lent_ = true;
}

void TCriteriaPages::TakeBackDiskFields() {
  if (!lent_) return;
  // The cast holds because BuildDiskPage gave the page a QHBoxLayout. Position 0 and stretch 1
  // restore the original place before the run column.
  static_cast<QBoxLayout*>(diskPage_->layout())->insertWidget(0, disk_, 1);
  diskRunColumn_->insertWidget(0, diskButtons_);
  disk_->show();
  diskButtons_->show();
  lent_ = false;
}

// The new link goes directly below the existing one and above the stretch. In the column as built,
// the existing link is item 3, so the first added link becomes item 4 and the stretch moves to 5.
// Each further link lands above those added earlier.
void TCriteriaPages::AddRefineLink(QWidget* link) {
  refineRunColumn_->insertWidget(refineRunColumn_->indexOf(HTLabelx_NewDiskSearch) + 1, link);
}

void TCriteriaPages::SetLastDays(int days) {
  disk_->SetLastDays(days);
  refine_->SetLastDays(days);
}

void TCriteriaPages::ClearAllFilters() {
  disk_->ClearFilters();
  refine_->ClearFilters();
}

// Each key is prefix plus field name, for example "Criteria.Disk." and "SizeFrom" give
// "Criteria.Disk.SizeFrom". RestoreState spells the same names, so a rename has to be made in
// both.
void TCriteriaPages::SaveState(TStateStore& store) const {
  auto save = [&store](const std::string& prefix, const TSearchFormState& f, bool recursive) {
    store.Set(prefix + "Filename", f.Filename);
    store.Set(prefix + "Directory", f.Directory);
    store.SetInt(prefix + "SizeFrom", f.SizeFrom);
    store.SetInt(prefix + "SizeTo", f.SizeTo);
    store.Set(prefix + "SizeUnit", f.SizeUnit);
    store.SetInt(prefix + "DateMode", f.DateMode);
    store.SetInt(prefix + "DateAfter", int64_t(f.DateAfter));
    store.SetInt(prefix + "DateBefore", int64_t(f.DateBefore));
    store.SetBool(prefix + "DateAfterEnabled", f.DateAfterEnabled);
    store.SetBool(prefix + "DateBeforeEnabled", f.DateBeforeEnabled);
    store.SetBool(prefix + "FilenameRegex", f.FilenameRegex);
    // Written for the disk page only, so no "Criteria.Refine.Recursive" key is produced.
    if (recursive) store.SetBool(prefix + "Recursive", f.Recursive);
  };
  save("Criteria.Disk.", disk_->Read(), true);
  save("Criteria.Refine.", refine_->Read(), false);
  store.Set("Criteria.Page", RefineShown() ? "refine" : "disk");
}

void TCriteriaPages::RestoreState(const TStateStore& store) {
  auto restore = [&store](const std::string& prefix, TCriteriaFields* fields) {
    // Starting from the current fields means that a key missing from the store leaves its field
    // unchanged, so a partial or empty store is acceptable. All values are then applied in one
    // call.
    TSearchFormState f = fields->Read();
    if (auto v = store.Get(prefix + "Filename")) f.Filename = *v;
    if (auto v = store.Get(prefix + "Directory")) f.Directory = *v;
    if (auto v = store.Int(prefix + "SizeFrom")) f.SizeFrom = *v;
    if (auto v = store.Int(prefix + "SizeTo")) f.SizeTo = *v;
    if (auto v = store.Get(prefix + "SizeUnit")) f.SizeUnit = *v;
    if (auto v = store.Int(prefix + "DateMode")) f.DateMode = int(*v);
    if (auto v = store.Int(prefix + "DateAfter")) f.DateAfter = TDateTime(*v);
    if (auto v = store.Int(prefix + "DateBefore")) f.DateBefore = TDateTime(*v);
    if (auto v = store.Bool(prefix + "DateAfterEnabled")) f.DateAfterEnabled = *v;
    if (auto v = store.Bool(prefix + "DateBeforeEnabled")) f.DateBeforeEnabled = *v;
    if (auto v = store.Bool(prefix + "FilenameRegex")) f.FilenameRegex = *v;
    if (auto v = store.Bool(prefix + "Recursive")) f.Recursive = *v;
    fields->Apply(f);
  };
  restore("Criteria.Disk.", disk_);
  restore("Criteria.Refine.", refine_);
  // The refine page is shown only with results to refine; the window's modes decide that.
}

}  // namespace lodexa
