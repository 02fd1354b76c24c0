// The disk search: start, the 50 ms monitor, pause, cancel and the end of a run.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTreeView>

#include "app/disk_search.h"
#include "base/text.h"
#include "byte_text.h"
#include "captioned_panel.h"
#include "form_main.h"
#include "platform/folders.h"
#include "platform/local_time.h"
#include "results/statistics.h"
#include "results_model.h"

namespace lodexa {

namespace {

const QDate kDayZero(1899, 12, 30);

// Gives whole days since day zero with no time of day: 1 January 1900 becomes 2, and a date before
// day zero becomes negative.
TDateTime DateToDateTime(const QDate& d) { return TDateTime(kDayZero.daysTo(d)); }

void SetBold(QLabel* l, bool bold) {
  QFont f = l->font();
  f.setBold(bold);
  l->setFont(f);
}

}  // namespace

// Called on the search thread. The blocking call makes it sound to pass the worker by reference,
// but the window thread must be free to handle events: joining the worker there while it waits
// here would lock both up.
void TWindowRunDispatcher::PrepareRunCatalog(TThreadSearch& worker) {
  // The worker waits here until the window thread has run the call.
  QMetaObject::invokeMethod(
      receiver_, [this, &worker] { PrepareOnWindowThread(worker); }, Qt::BlockingQueuedConnection);
}

// A snapshot of the disk search fields, so the checks and the run work from the same values.
// Anything but index 1 of the date mode, including no choice at all, gives mode 0.
TSearchFormState TFormMain::DiskFields() const {
  TSearchFormState f;
  f.Filename = QStringToBytes(edtFilenameSubstring->text());
  f.Directory = QStringToBytes(edtDirectoryEdit->text());
  f.Contents = QStringToBytes(edFileContents->text());
  f.SizeFrom = edtSizeFrom->value();
  f.SizeTo = edtSizeTo->value();
  f.SizeUnit = cbbByteUnit->currentText().toStdString();
  f.DateMode = cbbDateMode->currentIndex() == 1 ? 1 : 0;
  f.DateAfter = DateToDateTime(dtpDateAfter->date());
  f.DateBefore = DateToDateTime(dtpDateBefore->date());
  f.DateAfterEnabled = chkDateAfter->isChecked();
  f.DateBeforeEnabled = chkDateBefore->isChecked();
  f.Recursive = chkRecursive->isChecked();
  f.FilenameRegex = cbFilename_regexpr->isChecked();
  f.ContentsRegex = cbFileContents_regexpr->isChecked();
  f.ContentsCaseSensitive = cbCaseSensitive->isChecked();
  f.ContentsWholeWords = cbWholeWords->isChecked();
  return f;
}

// Takes names, folder, sizes and dates from the refine page, but the contents text and its three
// options from the same widgets as DiskFields. Recursive is not set and keeps its default.
TSearchFormState TFormMain::RefineFields() const {
  TSearchFormState f;
  f.Filename = QStringToBytes(edtFilenameSubstring_x->text());
  f.Directory = QStringToBytes(edtDirectoryEdit_x->text());
  f.Contents = QStringToBytes(edFileContents->text());
  f.SizeFrom = edtSizeFrom_x->value();
  f.SizeTo = edtSizeTo_x->value();
  f.SizeUnit = cbbByteUnit_x->currentText().toStdString();
  f.DateMode = cbbDateMode_x->currentIndex() == 1 ? 1 : 0;
  f.DateAfter = DateToDateTime(dtpDateAfter_x->date());
  f.DateBefore = DateToDateTime(dtpDateBefore_x->date());
  f.DateAfterEnabled = chkDateAfter_x->isChecked();
  f.DateBeforeEnabled = chkDateBefore_x->isChecked();
  f.FilenameRegex = cbFilename_regexpr_x->isChecked();
  f.ContentsRegex = cbFileContents_regexpr->isChecked();
  f.ContentsCaseSensitive = cbCaseSensitive->isChecked();
  f.ContentsWholeWords = cbWholeWords->isChecked();
  return f;
}

// A hidden start button is one of the marks of a run, which SetDiskRunning sets. isHidden is true
// only for a widget hidden itself, so a start button on a page that is not in front does not count
// as busy.
bool TFormMain::Busy() const {
  return bSearch->isHidden() || bSearchDatabase->isHidden() || job_ != nullptr || worker_ != nullptr ||
         contents_ != nullptr || catalogBusy_;
}

// The member is set before the menu entry, so a handler of the entry's signal already reads the
// new value.
void TFormMain::SetSearchInBinaryFiles(bool on) {
  searchBinary_ = on;
  if (actSearchBinary_->isChecked() != on) actSearchBinary_->setChecked(on);
}

void TFormMain::SetExtractOptions(const TExtractOptions& options) {
  extract_ = options;
  if (actSearchPdf_->isChecked() != options.PdfText) actSearchPdf_->setChecked(options.PdfText);
  if (actSearchOffice_->isChecked() != options.OfficeText) actSearchOffice_->setChecked(options.OfficeText);
}

// With a request the search terms come from it; with null they are read from the window now.
// Binary search, thread count and extractor are set the same way for both. The worker is returned
// configured but not started.
std::unique_ptr<TThreadSearchContents> TFormMain::NewContentsWorker(TDiskSearchRequest* request) {
  auto contents = std::make_unique<TThreadSearchContents>(state_);
  if (request) {
    ConfigureContentsWorker(*request, *contents);
  } else {
    contents->Text = QStringToBytes(edFileContents->text());
    contents->CaseSensitive = cbCaseSensitive->isChecked();
    contents->WholeWords = cbWholeWords->isChecked();
    // The second argument asks for ignoring case, so CaseSensitive must be filled in before this
    // line.
    if (cbFileContents_regexpr->isChecked())
      contents->Regex = std::make_unique<TRegex>(contents->Text, !contents->CaseSensitive);
  }
  contents->SearchBinary = searchBinary_;
  // One core stays with the window thread.
  const unsigned cores = std::thread::hardware_concurrency();
  // Eight cores give seven threads. hardware_concurrency may return 0 when the number is unknown,
  // and then one thread is used.
  contents->Threads = cores > 1 ? int(cores - 1) : 1;
  TExtractOptions extract = extract_;
  extract.Cancelled = [this] { return state_.Cancelled(); };
  contents->ExtractText = MakeTextExtractor(extract);
  return contents;
}

// The callbacks hold a plain pointer to the worker, so they may be called only until
// JoinContentsWorker destroys it. EndDiskSearch stops the monitor timer first for that reason.
// Without a contents worker the probe is empty.
TContentsProbe TFormMain::ContentsProbe() const {
  TThreadSearchContents* c = contents_.get();
  if (!c) return {};
  return {[c] { return c->CurrentFile(); }, [c] { return int64_t(c->BytesExamined.load()); },
          [c] { return c->Running(); }};
}

// Does nothing when there is no worker, so the end of a run can call it for searches by name alone
// too.
void TFormMain::JoinContentsWorker() {
  if (!contents_) return;
  contents_->Join();
  contents_.reset();
}

// Checks everything first and returns before any list or field is touched, so a refused start
// leaves the old results on screen. After that it clears the view, locks the fields, sets up the
// workers, resets the shared flags and only then starts the threads and the monitor.
void TFormMain::DiskSearch() {
  if (bSearch->isHidden() || Busy()) return;
  TSearchFormState form = DiskFields();
  std::string message;
  if (form.ContentsRegex && !IsRegularExpressionValid(form.Contents, &message)) {
    Prompter().ShowMessage(message);
    return;
  }
  if (form.FilenameRegex && !IsRegularExpressionValid(form.Filename, &message)) {
    Prompter().ShowMessage(message);
    return;
  }
  // From the refine page the button narrows the present results instead of reading the disk,
  // unless the run is to add to a database.
  if (pcMain->currentWidget() == tsRefineSearch && !AddingToDatabase()) {
    Prompter().ShowMessage("Will use refine search instead");
    RefineRun(TRefineSender::RunButton);
    return;
  }
  if (Trim(form.Directory).empty()) return;
  TDiskSearchRequest request;
  std::string error;
  std::vector<std::string> notices;
  if (!PrepareDiskSearch(form, 0, snapshotsDirectory_, request, error, notices)) {
    Prompter().ShowMessage(error);
    return;
  }
  for (const std::string& n : notices) Prompter().ShowMessage(n);

  sort_.Clear();
  UpdateSortIndicator();
  if (!AddingToDatabase()) setWindowTitle(baseCaption_ + " - Disk results: " + edtDirectoryEdit->text());

  // The model drops its rows before the worker empties the entry lists, so the view cannot ask for
  // an entry that no longer exists.
  resultsModel_->ResetRows(0);
  selection_.Clear();
  labelFoldersCount->setText("(0)");
  runTime_.start();
  state_.SearchTotalBytes = 0;
  state_.FolderCount = 0;
  // Text made only of blanks counts as no contents search, so no contents worker is created.
  contentsActive_ = !Trim(form.Contents).empty();

  // Must be read before the fields are disabled, because Qt takes the focus away from a widget
  // that gets disabled.
  focusBeforeRun_ = QApplication::focusWidget();
  SetDiskRunning(true, contentsActive_);
  treeBuildMs_ = 0;

  worker_ = std::make_unique<TThreadSearch>(state_, dispatcher_.get());
  if (contentsActive_) {
    contentsUsed_ = true;
    contents_ = NewContentsWorker(&request);
  }
  // The request is moved away here, so the contents worker above had to be configured from it
  // first.
  ConfigureWorker(std::move(request), *worker_);
  AttachListQueries(*worker_);
  // One core less for reading folders ahead: the window thread keeps one to itself.
  const unsigned cores = std::thread::hardware_concurrency();
  worker_->Threads = cores > 1 ? int(cores - 1) : 1;
  dispatcher_->SearchParametersText = GetFormSearchParametersText(form);
  state_.AddToDatabase = false;
  PrepareCatalogRun(form.Directory);  // adding to the open database when "Add to database" is open

  SetStatus(0, "Searching");
  SetStatus(1, "");
  SetStatus(2, "");
  // Leftovers of the last run have to go before the threads start: an old cancel request would end
  // the new run at once, and an old pause would hold it.
  state_.ContentsQueue.Clear();
  state_.CancelRequested = false;
  state_.ActionCancelRequested = false;
  state_.SetPauseRequested(false);
  ticks_ = 0;
  maxTickGapMs_ = 0;
  maxTickWorkMs_ = 0;
  lastTickMs_ = 0;
  tickClock_.start();
  worker_->Start();  // empties AllEntries, ViewEntries and SelectedEntries first
  if (contents_) contents_->Start();
  monitor_.Begin(state_, *worker_, contentsActive_, ContentsProbe());
  monitorTimer_.start();
}

// Switches the window between its idle and running states. Starting also clears the figures and
// the refine page; ending gives back the saved enabled states and leaves the figures alone.
void TFormMain::SetDiskRunning(bool running, bool contentsActive) {
  bSearch->setVisible(!running);
  bPause->setVisible(running);
  bCancel->setVisible(running);
  bPause->setText("Pause");
  bPause_x->setText("Pause");
  Action_CancelSearch->setEnabled(running);
  const QList<QWidget*> fields = panelDiskSearch->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  if (running) {
    // The states are saved by position and not by name, so the panel's direct children must stay
    // the same during the run. If their number differs at the end, nothing is restored. Deeper
    // children follow their parent.
    diskFieldsEnabled_.clear();
    for (QWidget* w : fields) {
      diskFieldsEnabled_.push_back(w->isEnabled());
      w->setEnabled(false);
    }
  } else if (diskFieldsEnabled_.size() == size_t(fields.size())) {
    for (int i = 0; i < fields.size(); ++i) fields[i]->setEnabled(diskFieldsEnabled_[size_t(i)]);
  }
  bExport->setEnabled(!running);
  bRefineResults->setEnabled(!running);
  HTLabelx_RefineResults->setEnabled(!running);
  actSaveResults_->setEnabled(!running);
  if (running) {
    for (QLabel* l : {Label_c1, Label_c2, label_c3, labelTotalSize, labelFilesCount}) {
      l->setText("-");
      SetBold(l, false);
    }
    panelContentStats->setVisible(contentsActive);
    HTLabelx_ShowAll->hide();
    ShowTreeInFront();
    ClearRefineFields();
    {
      // The box is set to match the run, not by the user, so handlers of its signal must not run.
      QSignalBlocker block(cbFilterContents);
      cbFilterContents->setChecked(contentsActive);
    }
    cbFilterContents->setVisible(cbFilterContents->isChecked());
    cbFilterContents->setEnabled(false);
    {
      QSignalBlocker block(cbFilterDuplicates);
      cbFilterDuplicates->setChecked(false);
    }
    cbFilterDuplicates->hide();
  } else {
    cbFilterContents->setEnabled(true);
  }
}

// Sizes go to 0 and dates to today with both date boxes off. The signals of the date fields are
// blocked, so their handlers do not take this for input.
void TFormMain::ClearRefineFields() {
  edtFilenameSubstring_x->clear();
  edtDirectoryEdit_x->clear();
  edtSizeFrom_x->setValue(0);
  edtSizeTo_x->setValue(0);
  for (QDateEdit* d : {dtpDateAfter_x, dtpDateBefore_x}) {
    QSignalBlocker block(d);
    d->setDate(QDate::currentDate());
  }
  chkDateAfter_x->setChecked(false);
  chkDateBefore_x->setChecked(false);
}

// The shared state decides the new value, not the button text, so both buttons agree whichever was
// pressed.
void TFormMain::TogglePause() {
  bool paused = !state_.PauseRequested();
  state_.SetPauseRequested(paused);
  bPause->setText(paused ? "Resume" : "Pause");
  bPause_x->setText(paused ? "Resume" : "Pause");
}

// Only raises the request and returns; the workers stop on their own, and the run is closed when
// MonitorTick sees it finished.
void TFormMain::CancelRun() { state_.RequestCancel(); }

// An open captioned panel holds the cancel back and is named in a hint; only the first visible one
// is mentioned.
void TFormMain::CancelSearchAction() {
  if (!DiskSearchRunning()) return;
  for (TCaptionedPanel* p : findChildren<TCaptionedPanel*>(Qt::FindDirectChildrenOnly)) {
    if (p->isVisible()) {
      Prompter().ShowHint(QStringToBytes(p->Caption() + " is open"));
      return;
    }
  }
  CancelRun();
}

// Carries the state of the workers to the window: one report from the monitor, then just the parts
// that changed. It also records the longest gap between ticks and the longest tick, as a measure
// of how smoothly the window runs.
void TFormMain::MonitorTick() {
  if (!worker_) return;
  qint64 now = tickClock_.elapsed();
  // The first tick has no predecessor and is left out. With the last tick at 100 ms and this one
  // at 180 ms the gap is 80 ms.
  if (ticks_ > 0 && now - lastTickMs_ > maxTickGapMs_) {
    maxTickGapMs_ = now - lastTickMs_;
    maxTickGapAt_ = ticks_;
  }
  lastTickMs_ = now;
  ++ticks_;
  QElapsedTimer work;
  work.start();

  TMonitorReport r = monitor_.Tick();
  if (r.ActivityChanged) SetStatus(3, BytesToQString(r.Activity));
  if (r.StateTextChanged) SetStatus(0, QString::fromStdString(r.StateText));
  if (r.PauseReleased) {
    bPause->setText("Pause");
    bPause_x->setText("Pause");
  }
  Label_c1->setText(QString::fromStdString(r.ContentsMB));
  label_c3->setText(QString::fromStdString(r.QueueCount));
  Label_c2->setText(QString::fromStdString(r.CandidateMB));
  labelTotalSize->setText(QString::fromStdString(r.TotalSizeMB));
  labelFilesCount->setText(QString::fromStdString(r.FilesCount));
  if (r.ViewGrew) {
    resultsModel_->SetRowCount(r.ViewCount);
    SetStatus(1, QString::fromStdString(RunStatisticsText(state_.FolderCount.load(), int64_t(r.ViewCount),
                                                          state_.SearchTotalBytes.load())));
  }
  if (r.CandidateBold) SetBold(Label_c2, true);
  if (r.TotalBold) SetBold(labelTotalSize, true);
  if (r.AllGrew) {
    QElapsedTimer t;
    t.start();
    // The tree can be large, so building it takes a callback through which a cancel can cut it
    // short; EndDiskSearch builds it again without one.
    db_.CreateTreeViewNodes([this] { return state_.ActionCancelRequested.load(); });
    RefreshFoldersCount();
    treeBuildMs_ += t.elapsed();
  }
  FlushRunMessages();
  maxTickWorkMs_ = std::max(maxTickWorkMs_, work.elapsed());
  // Stays last, because the worker and the probe behind the monitor are gone after this call.
  if (r.Finished) EndDiskSearch();
}

// The timer stops first so no tick can meet a half-closed run. Both threads are joined before the
// lists are read, which makes the row count, tree and totals below final.
void TFormMain::EndDiskSearch() {
  monitorTimer_.stop();
  worker_->Join();
  worker_.reset();
  JoinContentsWorker();
  // This repeats the close that closeEvent refused during the run. The rest of the ending is
  // skipped, and DiskSearchFinished is not emitted.
  if (state_.CloseRequested) {
    SetDiskRunning(false, false);
    close();
    return;
  }
  resultsModel_->SetRowCount(state_.ViewEntries.Count());
  db_.CreateTreeViewNodes();
  SetBold(Label_c2, false);
  panelContentStats->hide();
  SetStatus(3, "");
  SetDiskRunning(false, false);
  FinishCatalogRun();

  if (db_.CurrentCatalog) db_.CurrentCatalog->Updated = NowLocal();
  db_.ExpandLastCatalogNodes();
  if (state_.Cancelled()) {
    SetStatus(0, "[Canceled]");
    state_.CancelRequested = false;
  }
  SetStatus(0, "Ready");
  SetStatus(3, "");
  RefreshTotals();
  RefreshViewStatistics();
  db_.RefreshFolderTreeText();
  // New entries have come in during the run, so an active name filter or hidden folders must be
  // applied to the whole list again.
  if (!edListViewFilter->text().isEmpty() || cbHideFolders->isChecked()) filterTimer_.start();
  ShowFinishedNotice();
  // Works only after SetDiskRunning has enabled the fields again; a widget that is still disabled
  // is passed over.
  if (focusBeforeRun_ && focusBeforeRun_->isEnabled()) focusBeforeRun_->setFocus();
  FlushRunMessages();
  emit DiskSearchFinished();
}

void TFormMain::RefreshTotals() {
  QString files = QString::fromStdString(IntToStrN(int64_t(state_.AllEntries.Count())));
  labelFilesCount->setText(files);
  labelFilesCount_x->setText(files);
  QString total = QString::fromStdString(BytesToMBText(state_.SearchTotalBytes.load()));
  labelTotalSize->setText(total);
  labelTotalSize_x->setText(total);
  Label_c2_x->setText(total);
  HTLabelx_RefineResults->setVisible(state_.AllEntries.Count() > 0);
  RefreshFoldersCount();
}

void TFormMain::RefreshFoldersCount() {
  labelFoldersCount->setText("(" + QString::fromStdString(IntToStrN(int64_t(db_.Tree.Count()))) + ")");
}

// messagesShown_ is the index of the first line not yet shown: with 5 shown and 8 in the list, 3
// are added and the index becomes 8. The call at the end of a run picks up lines written after the
// last tick.
void TFormMain::FlushRunMessages() {
  std::vector<std::string> lines = state_.MessageList.From(messagesShown_);
  if (lines.empty()) return;
  messagesShown_ += lines.size();
  for (const std::string& l : lines) lbLog->addItem(BytesToQString(l));
  lbLog->scrollToBottom();
}

// Shown only when the application is not in front; if no test for that is set, it counts as not in
// front. The tray is preferred, and the label inside the window is used when there is none.
void TFormMain::ShowFinishedNotice() {
  noticeShown_ = false;
  if (ApplicationInFront && ApplicationInFront()) return;
  noticeShown_ = true;
  noticeTime_.start();
  if (tray_) {
    tray_->show();
    tray_->showMessage("Lodexa search", "Your search has finished", QSystemTrayIcon::Information,
                       24 * 3600 * 1000);
    return;
  }
  // The size must be settled before the position is worked out from it. In a window 800 wide, a
  // notice of 200 goes to x 588, which leaves 12 at the right edge.
  finishedNotice_->adjustSize();
  finishedNotice_->move(width() - finishedNotice_->width() - 12,
                        height() - finishedNotice_->height() - statusBar()->height() - 12);
  finishedNotice_->show();
  finishedNotice_->raise();
}

void TFormMain::HideFinishedNotice() {
  finishedNotice_->hide();
  if (tray_) tray_->hide();
}

void TFormMain::ShowMessageLine(const QString& text) {
  // The Messages panel: the newest line on top, the focus stays where it was.
  QWidget* focus = QApplication::focusWidget();
  lbMessages->insertItem(0, text);
  // Placed only when it is opened, so a panel already on screen stays put. In a window 500 high, a
  // panel of 200 goes to y 300; the limits keep it between 0 and 400.
  if (panelMessages->isHidden()) {
    panelMessages->adjustSize();
    panelMessages->move(std::max(0, width() - panelMessages->width() - 100),
                        std::max(0, std::min(400, height() - panelMessages->height())));
    panelMessages->show();
    panelMessages->raise();
  }
  if (focus) focus->setFocus();
}

// A run in progress turns the close into a cancel, and EndDiskSearch closes the window later.
// Otherwise the catalog is asked first, so a refusal there leaves a running job untouched; once it
// agrees, the job is told to stop and the close is accepted.
void TFormMain::closeEvent(QCloseEvent* event) {
  if (DiskSearchRunning()) {
    // Refused: the run's end closes the window.
    state_.CloseRequested = true;
    state_.RequestCancel();
    event->ignore();
    return;
  }
  if (!CatalogAllowsClose()) {
    event->ignore();
    return;
  }
  if (job_) {
    state_.ActionCancelRequested = true;
    state_.RequestCancel();
  }
  event->accept();
}

}  // namespace lodexa
