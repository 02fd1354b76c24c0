#include "gui/options/options_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/prompter.h"
#include "base/line_file.h"
#include "base/text.h"
#include "byte_text.h"
#include "captioned_panel.h"
#include "catalog/snapshot_select.h"
#include "gui/criteria/select_volumes_dialog.h"
#include "platform/folders.h"
#include "widget_helpers.h"

namespace lodexa {

namespace {

std::vector<std::string> EditorLines(const QPlainTextEdit* e) { return SplitLines(QStringToBytes(e->toPlainText())); }

QString LinesText(const std::vector<std::string>& lines) { return BytesToQString(Join(lines, "\n")); }

QWidget* Page(const char* name, QVBoxLayout*& v) {
  auto* page = Named(new QWidget, name);
  v = new QVBoxLayout(page);
  v->setContentsMargins(8, 4, 4, 4);
  return page;
}

}  // namespace

// ---- The group dialog ----------------------------------------------------------------------------------

TDirectoryGroupDialog::TDirectoryGroupDialog(IPrompter& prompter, std::string snapshotsDirectory, QWidget* parent)
    : QDialog(parent), prompter_(prompter) {
  setObjectName("FormDirectoryGroup");
  setWindowTitle("Directory groups");
  auto* v = new QVBoxLayout(this);
  edGroupName_ = Named(new QLineEdit(this), "edGroupName");
  v->addWidget(FieldLabel("Directory group name:", edGroupName_, this));
  v->addWidget(edGroupName_);
  edGroupPaths_ = Named(new QPlainTextEdit(this), "edGroupPaths");
  edGroupPaths_->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* label = new QLabel("Directories, volumes or disk spanshots ", this);
  label->setBuddy(edGroupPaths_);
  edGroupPaths_->setAccessibleName("Directories, volumes or disk snapshots");
  v->addWidget(label);
  v->addWidget(edGroupPaths_, 1);
  QLabel* add = LinkLabel("Add directory or snapshot", "HTLabel_AddGroupPath", this);
  v->addWidget(add);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* ok = Named(new QPushButton("OK", this), "bGroupOK");
  auto* cancel = Named(new QPushButton("Cancel", this), "bGroupCancel");
  ok->setDefault(true);
  row->addWidget(ok);
  row->addWidget(cancel);
  v->addLayout(row);
  resize(480, 340);
  ChoosePath = [this, dir = std::move(snapshotsDirectory)] {
    TFormSelectVolumes dialog(dir, this);
    if (dialog.exec() != QDialog::Accepted) return std::string();
    return dialog.SelectedPath();
  };
  connect(add, &QLabel::linkActivated, this, [this] {
    const std::string path = Trim(ChoosePath ? ChoosePath() : std::string());
    if (!path.empty()) AddPath(path);
  });
  connect(ok, &QPushButton::clicked, this, &TDirectoryGroupDialog::TryAccept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TDirectoryGroupDialog::SetGroup(const std::string& name, const std::string& paths) {
  edGroupName_->setText(BytesToQString(name));
  std::string text;
  for (const std::string& line : SplitGroupPaths(paths)) text += line + "\n";
  edGroupPaths_->setPlainText(BytesToQString(text));
}

std::string TDirectoryGroupDialog::Name() const { return Trim(QStringToBytes(edGroupName_->text())); }
std::string TDirectoryGroupDialog::EditorText() const { return QStringToBytes(edGroupPaths_->toPlainText()); }

void TDirectoryGroupDialog::AddPath(const std::string& path) {
  const std::string p = Trim(path);
  if (PathListContains(EditorLines(edGroupPaths_), p)) {
    prompter_.ShowMessage(std::string(kDuplicatePathMessage));
    return;
  }
  QString text = edGroupPaths_->toPlainText();
  if (!text.isEmpty() && !text.endsWith('\n')) text += '\n';
  edGroupPaths_->setPlainText(text + BytesToQString(p) + '\n');
}

void TDirectoryGroupDialog::TryAccept() {
  if (Name().empty()) {
    prompter_.ShowMessage("Please type a name for the directory group");
    return;
  }
  if (JoinGroupPaths(EditorText()).empty()) {
    prompter_.ShowMessage("Please specify at least one directory or disk snapshot");
    return;
  }
  accept();
}

// ---- The panel -----------------------------------------------------------------------------------------

const char* TOptionsPanel::PageCaption(TPage page) {
  static const char* const captions[kPageCount] = {"Directory groups", "Safe extensions",  "Listing Options",
                                                   "Shell Options",    "External Tools",   "Advanced Options",
                                                   "_Advanced"};
  return captions[int(page)];
}

TOptionsPanel::TOptionsPanel(IPrompter& prompter, QWidget* window)
    : QObject(window), prompter_(prompter), window_(window) {
  settings_ = DefaultAppSettings();
  RunGroupDialog = [](TDirectoryGroupDialog& d) { return d.exec(); };
  Build(window);
  ToControls();
}

TOptionsPanel::~TOptionsPanel() { ReleaseLock(); }

void TOptionsPanel::Build(QWidget* window) {
  panel_ = Named(new TCaptionedPanel("Lodexa Options", window), "panelOptions");
  auto* h = new QHBoxLayout;
  tvOptions_ = Named(new QTreeWidget(panel_), "tvOptions");
  tvOptions_->setHeaderHidden(true);
  tvOptions_->setAccessibleName("Option pages");
  tvOptions_->setRootIsDecorated(false);
  tvOptions_->setMaximumWidth(170);
  pages_ = Named(new QStackedWidget(panel_), "pcOptions");
  for (QWidget* page : {BuildGroupsPage(), BuildSafeExtensionsPage(), BuildListingPage(), BuildShellPage(),
                        BuildToolsPage(), BuildAdvancedPage(), BuildHiddenAdvancedPage()})
    pages_->addWidget(page);
  for (int i = 0; i < kPageCount; ++i) new QTreeWidgetItem(tvOptions_, {PageCaption(TPage(i))});
  connect(tvOptions_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (!item) return;
    const int i = tvOptions_->indexOfTopLevelItem(item);
    pages_->setCurrentIndex(i);
    if (TPage(i) == TPage::Shell) RefreshShellStatus();
  });
  h->addWidget(tvOptions_);
  h->addWidget(pages_, 1);
  panel_->Body()->addLayout(h, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = Named(new QPushButton("OK", panel_), "bAcceptOptions");
  auto* cancel = Named(new QPushButton("Cancel", panel_), "bCancelOptions");
  buttons->addWidget(ok);
  buttons->addSpacing(8);
  buttons->addWidget(cancel);
  buttons->addSpacing(8);
  panel_->Body()->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &TOptionsPanel::Accept);
  connect(cancel, &QPushButton::clicked, this, &TOptionsPanel::Cancel);
  connect(panel_, &TCaptionedPanel::Closed, this, &TOptionsPanel::ReleaseLock);
  panel_->setFixedSize(700, 500);

  // Every control writes into the settings at once.
  auto changed = [this] {
    if (filling_) return;
    FromControls();
    emit OptionsChanged();
  };
  for (QCheckBox* c : panel_->findChildren<QCheckBox*>()) connect(c, &QCheckBox::toggled, this, changed);
  for (QComboBox* c : panel_->findChildren<QComboBox*>())
    connect(c, qOverload<int>(&QComboBox::currentIndexChanged), this, changed);
  for (QSpinBox* s : panel_->findChildren<QSpinBox*>()) connect(s, qOverload<int>(&QSpinBox::valueChanged), this, changed);
  for (QLineEdit* e : panel_->findChildren<QLineEdit*>()) connect(e, &QLineEdit::textChanged, this, changed);
  for (QPlainTextEdit* e : panel_->findChildren<QPlainTextEdit*>())
    connect(e, &QPlainTextEdit::textChanged, this, changed);
}

QWidget* TOptionsPanel::BuildGroupsPage() {
  QVBoxLayout* v;
  QWidget* page = Page("tsDirectoryGroups", v);
  lvDirectoryGroups_ = Named(new QTreeWidget(page), "lvDirectoryGroups");
  lvDirectoryGroups_->setHeaderLabels({"id", "Name", "Paths"});
  lvDirectoryGroups_->setAccessibleName("Directory groups");
  lvDirectoryGroups_->setRootIsDecorated(false);
  lvDirectoryGroups_->setColumnWidth(0, 40);
  lvDirectoryGroups_->setColumnWidth(1, 140);
  v->addWidget(lvDirectoryGroups_, 1);
  auto* row = new QHBoxLayout;
  auto* add = Named(new QPushButton("Add new", page), "bAddGroup");
  bEditGroup_ = Named(new QPushButton("Edit", page), "bEditGroup");
  bDeleteGroup_ = Named(new QPushButton("Delete", page), "bDeleteGroup");
  row->addWidget(add);
  row->addWidget(bEditGroup_);
  row->addWidget(bDeleteGroup_);
  row->addStretch(1);
  v->addLayout(row);
  connect(add, &QPushButton::clicked, this, &TOptionsPanel::AddGroup);
  connect(bEditGroup_, &QPushButton::clicked, this, &TOptionsPanel::EditGroup);
  connect(bDeleteGroup_, &QPushButton::clicked, this, &TOptionsPanel::DeleteGroup);
  connect(lvDirectoryGroups_, &QTreeWidget::itemDoubleClicked, this, [this] { EditGroup(); });
  connect(lvDirectoryGroups_, &QTreeWidget::itemSelectionChanged, this, &TOptionsPanel::UpdateGroupButtons);
  return page;
}

QWidget* TOptionsPanel::BuildSafeExtensionsPage() {
  QVBoxLayout* v;
  QWidget* page = Page("tsSafeExtensions", v);
  auto* label = new QLabel("Safe extensions, one per line (opened without asking):", page);
  edSafeExtensions_ = Named(new QPlainTextEdit(page), "edSafeExtensions");
  label->setBuddy(edSafeExtensions_);
  v->addWidget(label);
  v->addWidget(edSafeExtensions_, 1);
  return page;
}

QWidget* TOptionsPanel::BuildListingPage() {
  QVBoxLayout* v;
  QWidget* page = Page("tsListingOptions", v);
  cbSizeInBytes_ = Named(new QCheckBox("Show size in KB instead of KB/MB/GB", page), "cbSizeInBytes");
  cbEnablePreview_ = Named(new QCheckBox("Enable Preview on program start", page), "cbEnablePreview");
  v->addWidget(cbSizeInBytes_);
  v->addWidget(cbEnablePreview_);
  auto* form = new QFormLayout;
  edDirectorySorting_ = Named(new QComboBox(page), "edDirectorySorting");
  edDirectorySorting_->addItems({"Directories always on top", "Directories near large files", "Directories near small files"});
  edDirectorySorting2_ = Named(new QComboBox(page), "edDirectorySorting2");
  edDirectorySorting2_->addItems({"Keep directories grouped", "Mixed sorting"});
  edThumbHeight_ = Named(new QSpinBox(page), "ed_thumb_height");
  edThumbHeight_->setRange(kMinThumbHeight, kMaxThumbHeight);
  form->addRow(FieldLabel("Sorting by size", edDirectorySorting_, page), edDirectorySorting_);
  form->addRow(FieldLabel("Sorting by name/date", edDirectorySorting2_, page), edDirectorySorting2_);
  form->addRow(FieldLabel("Image thumbnails height:", edThumbHeight_, page), edThumbHeight_);
  v->addLayout(form);
  cbCustomColumnWidths_ = Named(new QCheckBox("Custom column widths", page), "cbCustomColumnWidths");
  cbShowDateCreatedColumn_ =
      Named(new QCheckBox("Show 'date created' column (requires restart)", page), "cbShowDateCreatedColumn");
  cbShowAttributesColumn_ =
      Named(new QCheckBox("Show 'attributes' column (requires restart)", page), "cbShowAttributesColumn");
  for (QCheckBox* c : {cbCustomColumnWidths_, cbShowDateCreatedColumn_, cbShowAttributesColumn_}) v->addWidget(c);
  v->addStretch(1);
  return page;
}

QWidget* TOptionsPanel::BuildShellPage() {
  QVBoxLayout* v;
  QWidget* page = Page("tsShellOptions", v);
  cbExplorerMatchWindowSize_ = Named(new QCheckBox("Match Explorer Window Size", page), "cbExplorerMatchWindowSize_2");
  cbExplorerShowLevel1_ = Named(new QCheckBox("Display folder contents (1 level only)", page), "cbExplorerShowLevel1_2");
  cbExplorerFocusResultsBox_ =
      Named(new QCheckBox("Set focus on results filter box", page), "cbExplorerFocusResultsBox_2");
  for (QCheckBox* c : {cbExplorerMatchWindowSize_, cbExplorerShowLevel1_, cbExplorerFocusResultsBox_}) v->addWidget(c);
  shellStatus_ = Named(new QLabel(page), "lblShellStatus");
  shellStatus_->setTextFormat(Qt::RichText);
  shellStatus_->setWordWrap(true);
  v->addWidget(shellStatus_);
  auto* row = new QHBoxLayout;
  auto* reg = Named(new QPushButton("Register", page), "bRegisterShell");
  auto* unreg = Named(new QPushButton("Unregister", page), "bUnregisterShell");
  row->addWidget(reg);
  row->addWidget(unreg);
  row->addStretch(1);
  v->addLayout(row);
  for (const auto& [button, on] : {std::pair{reg, true}, std::pair{unreg, false}})
    connect(button, &QPushButton::clicked, this, [this, on = on] {
      if (!ShellRegister) return;
      const std::vector<std::string> problems = ShellRegister(on);
      if (!problems.empty()) prompter_.ShowMessage(Join(problems, "\n"));
      RefreshShellStatus();
    });
  v->addStretch(1);
  return page;
}

QWidget* TOptionsPanel::BuildToolsPage() {
  QVBoxLayout* v;
  QWidget* page = Page("tsExternalTools", v);
  auto* form = new QFormLayout;
  edTwinfixPath_ = Named(new QLineEdit(page), "edTwinfixPath");
  edWinMergePath_ = Named(new QLineEdit(page), "edWinMergePath");
  edTextEditorPath_ = Named(new QLineEdit(page), "edTextEditorPath");
  form->addRow(FieldLabel("Twinfix Location", edTwinfixPath_, page), edTwinfixPath_);
  form->addRow(FieldLabel("WinMerge Location", edWinMergePath_, page), edWinMergePath_);
  form->addRow(FieldLabel("Text Editor Location", edTextEditorPath_, page), edTextEditorPath_);
  v->addLayout(form);
  v->addStretch(1);
  return page;
}

QWidget* TOptionsPanel::BuildAdvancedPage() {
  QVBoxLayout* v;
  QWidget* page = Page("tsAdvancedOptions", v);
  cbCompressCatalogs_ = Named(new QCheckBox("Compress catalogs (ZLIB)", page), "cbCompressCatalogs");
  cbSearchPdf_ = Named(new QCheckBox("Search for text in PDF files", page), "cbSearch_PDF");
  cbSearchDocXls_ = Named(
      new QCheckBox("Search for text in Word and Excel files (.doc, .docx, .xls, .xlsx files)", page), "cbSearch_DOC_XLS");
  cbSearchBinary_ = Named(new QCheckBox("Search In Binary Files", page), "cbSearchInBinaryFiles");
  cbDisplayMessages_ = Named(new QCheckBox("Display error and other messages", page), "cbDisplayMessages");
  cbClearCacheOnExit_ = Named(new QCheckBox("Clear cache on exit", page), "cbClearCacheOnExit");
  cbRememberResultsFilter_ = Named(new QCheckBox("Remember results filter", page), "cbRememberResultsFilter");
  for (QCheckBox* c : {cbCompressCatalogs_, cbSearchPdf_, cbSearchDocXls_, cbSearchBinary_, cbDisplayMessages_,
                       cbClearCacheOnExit_, cbRememberResultsFilter_})
    v->addWidget(c);
  v->addStretch(1);
  return page;
}

QWidget* TOptionsPanel::BuildHiddenAdvancedPage() {
  QVBoxLayout* v;
  QWidget* page = Page("tsAdvancedHidden", v);
  auto* form = new QFormLayout;
  edSnapshotsDirectory_ = Named(new QLineEdit(page), "edSnapshotsDirectory2");
  edMaxSnapshots_ = Named(new QSpinBox(page), "edMaxSnapshots");
  edMaxSnapshots_->setRange(1, 100000);
  form->addRow(FieldLabel("Snapshots Directory", edSnapshotsDirectory_, page), edSnapshotsDirectory_);
  form->addRow(FieldLabel("Max snapshots", edMaxSnapshots_, page), edMaxSnapshots_);
  edUpdateFeedUrl_ = Named(new QLineEdit(page), "edUpdateFeedUrl");
  edUpdateFeedUrl_->setPlaceholderText("empty: updates are never checked");
  form->addRow(FieldLabel("Update feed address", edUpdateFeedUrl_, page), edUpdateFeedUrl_);
  v->addLayout(form);
  edAliases_ = Named(new QPlainTextEdit(page), "ed_search_contents_aliases");
  auto* aliasLabel = new QLabel("Search Contents Aliases (separate by >>>)", page);
  aliasLabel->setBuddy(edAliases_);
  v->addWidget(aliasLabel);
  v->addWidget(edAliases_, 1);
  auto* box = Named(new QGroupBox("Search time extension", page), "gbSearchTimeExtension");
  auto* bh = new QHBoxLayout(box);
  edDateAfterHour_ = Named(new QSpinBox(box), "edDateAfterHour");
  edDateAfterHour_->setRange(kMinDateAfterHour, kMaxDateAfterHour);
  bh->addWidget(FieldLabel("\"date-after\" time part (HH): (default=0)", edDateAfterHour_, box));
  bh->addWidget(edDateAfterHour_);
  bh->addStretch(1);
  v->addWidget(box);
  return page;
}

void TOptionsPanel::ToControls() {
  filling_ = true;
  const TAppSettings& s = settings_;
  edSafeExtensions_->setPlainText(LinesText(s.SafeExtensions));
  FillGroupsList();
  edTwinfixPath_->setText(BytesToQString(s.DuplicateToolPath));
  edWinMergePath_->setText(BytesToQString(s.DiffToolPath));
  edTextEditorPath_->setText(BytesToQString(s.TextEditorPath));
  edSnapshotsDirectory_->setText(BytesToQString(s.SnapshotsDirectory));
  edMaxSnapshots_->setValue(s.MaxSnapshots);
  cbCompressCatalogs_->setChecked(s.CompressCatalogs);
  cbSizeInBytes_->setChecked(s.SizeInKb);
  cbEnablePreview_->setChecked(s.EnablePreview);
  edAliases_->setPlainText(BytesToQString(ReplaceAll(s.SearchContentsAliases, "\r\n", "\n")));
  edDirectorySorting_->setCurrentIndex(s.DirectorySorting);
  edDirectorySorting2_->setCurrentIndex(s.DirectorySorting2);
  edThumbHeight_->setValue(s.ThumbHeight);
  cbSearchPdf_->setChecked(s.SearchPdf);
  cbSearchDocXls_->setChecked(s.SearchOffice);
  cbExplorerMatchWindowSize_->setChecked(s.ExplorerMatchWindowSize);
  cbExplorerShowLevel1_->setChecked(s.ExplorerShowLevel1);
  cbExplorerFocusResultsBox_->setChecked(s.ExplorerFocusResultsBox);
  cbDisplayMessages_->setChecked(s.DisplayMessages);
  cbClearCacheOnExit_->setChecked(s.ClearCacheOnExit);
  cbCustomColumnWidths_->setChecked(s.CustomColumnWidths);
  cbShowDateCreatedColumn_->setChecked(s.ShowDateCreatedColumn);
  cbShowAttributesColumn_->setChecked(s.ShowAttributesColumn);
  cbRememberResultsFilter_->setChecked(s.RememberResultsFilter);
  cbSearchBinary_->setChecked(s.SearchBinary);
  edDateAfterHour_->setValue(s.DateAfterHour);
  edUpdateFeedUrl_->setText(BytesToQString(s.UpdateFeedUrl));
  filling_ = false;
}

void TOptionsPanel::FromControls() {
  TAppSettings& s = settings_;
  // A memo's lines as they are (a last empty line is no item).
  std::vector<std::string> ext = EditorLines(edSafeExtensions_);
  s.SafeExtensions = ext;
  s.DuplicateToolPath = Trim(QStringToBytes(edTwinfixPath_->text()));
  s.DiffToolPath = Trim(QStringToBytes(edWinMergePath_->text()));
  s.TextEditorPath = Trim(QStringToBytes(edTextEditorPath_->text()));
  s.SnapshotsDirectory = Trim(QStringToBytes(edSnapshotsDirectory_->text()));
  s.MaxSnapshots = edMaxSnapshots_->value();
  s.CompressCatalogs = cbCompressCatalogs_->isChecked();
  s.SizeInKb = cbSizeInBytes_->isChecked();
  s.EnablePreview = cbEnablePreview_->isChecked();
  s.SearchContentsAliases = Trim(Join(EditorLines(edAliases_), "\r\n"));
  s.DirectorySorting = std::max(0, edDirectorySorting_->currentIndex());
  s.DirectorySorting2 = std::max(0, edDirectorySorting2_->currentIndex());
  s.ThumbHeight = edThumbHeight_->value();
  s.SearchPdf = cbSearchPdf_->isChecked();
  s.SearchOffice = cbSearchDocXls_->isChecked();
  s.ExplorerMatchWindowSize = cbExplorerMatchWindowSize_->isChecked();
  s.ExplorerShowLevel1 = cbExplorerShowLevel1_->isChecked();
  s.ExplorerFocusResultsBox = cbExplorerFocusResultsBox_->isChecked();
  s.DisplayMessages = cbDisplayMessages_->isChecked();
  s.ClearCacheOnExit = cbClearCacheOnExit_->isChecked();
  s.CustomColumnWidths = cbCustomColumnWidths_->isChecked();
  s.ShowDateCreatedColumn = cbShowDateCreatedColumn_->isChecked();
  s.ShowAttributesColumn = cbShowAttributesColumn_->isChecked();
  s.RememberResultsFilter = cbRememberResultsFilter_->isChecked();
  s.SearchBinary = cbSearchBinary_->isChecked();
  s.DateAfterHour = edDateAfterHour_->value();
  s.UpdateFeedUrl = QStringToBytes(edUpdateFeedUrl_->text().trimmed());
}

void TOptionsPanel::FillGroupsList() {
  lvDirectoryGroups_->clear();
  for (const TDirectoryGroup& g : settings_.DirectoryGroups)
    new QTreeWidgetItem(lvDirectoryGroups_, {BytesToQString(g.Id), BytesToQString(g.Name), BytesToQString(g.Paths)});
  UpdateGroupButtons();
}

void TOptionsPanel::UpdateGroupButtons() {
  const bool selected = !lvDirectoryGroups_->selectedItems().isEmpty();
  bEditGroup_->setEnabled(selected);
  bDeleteGroup_->setEnabled(selected);
}

void TOptionsPanel::RefreshShellStatus() {
  if (!ShellStatus) {
    shellStatus_->clear();
    return;
  }
  QString html;
  for (const auto& [text, registered] : ShellStatus())
    html += QString("<div style=\"color:%1\">%2</div>")
                .arg(registered ? "#0000ff" : "#008000", BytesToQString(text).toHtmlEscaped());
  shellStatus_->setText(html);
}

void TOptionsPanel::OpenSettings(const std::string& path) {
  file_ = TAppSettingsFile(path);
  const std::string problem = file_.Load(settings_);
  ToControls();
  emit GroupsChanged();
  emit OptionsChanged();
  if (!problem.empty()) prompter_.ShowMessage(problem);
}

bool TOptionsPanel::SaveSettingsIfChanged() {
  if (file_.Path().empty()) return false;
  std::string error;
  if (file_.SaveIfChanged(settings_, error)) return true;
  prompter_.ShowMessage(error);
  return false;
}

void TOptionsPanel::Update(const std::function<void(TAppSettings&)>& change) {
  change(settings_);
  ToControls();
}

bool TOptionsPanel::IsOpen() const { return panel_->isVisible(); }

bool TOptionsPanel::OpenPage(TPage page, bool showTree) {
  if (!IsOpen()) {
    std::string error;
    const std::string folder = file_.Path().empty() ? AppSettingsPath() : file_.Path().substr(0, file_.Path().rfind('/'));
    if (!lock_.TryLock(folder, error)) {
      prompter_.ShowMessage(error);
      return false;
    }
  }
  if (!file_.Path().empty() && file_.ChangedOnDisk() &&
      prompter_.Ask("Another instance has already modified the settings. Load new settings?", TPromptButtons::YesNo) ==
          TPromptAnswer::Yes) {
    TAppSettings reread = DefaultAppSettings();
    reread.SearchBinary = settings_.SearchBinary;
    reread.DateAfterHour = settings_.DateAfterHour;
    const std::string problem = file_.Load(reread);
    settings_ = reread;
    ToControls();
    emit GroupsChanged();
    emit OptionsChanged();
    if (!problem.empty()) prompter_.ShowMessage(problem);
  }
  tvOptions_->setVisible(showTree);
  tvOptions_->setCurrentItem(tvOptions_->topLevelItem(int(page)));
  pages_->setCurrentIndex(int(page));
  if (page == TPage::Shell) RefreshShellStatus();
  panel_->ShowCentered();
  return true;
}

void TOptionsPanel::Accept() {
  FromControls();
  if (!file_.Path().empty() && file_.ChangedOnDisk())
    prompter_.ShowMessage("Another instance has already modified the settings. The old settings will be discarded.");
  emit Accepted();
  std::string error;
  if (!file_.Path().empty() && !file_.Save(settings_, error)) prompter_.ShowMessage(error);
  ReleaseLock();
  panel_->hide();
}

void TOptionsPanel::Cancel() {
  ReleaseLock();
  panel_->hide();
}

void TOptionsPanel::ReleaseLock() { lock_.Unlock(); }

bool TOptionsPanel::ReloadIfChanged() {
  if (file_.Path().empty() || !file_.ChangedOnDisk()) return false;
  prompter_.ShowHint("settings changed. reloading");
  TAppSettings reread = DefaultAppSettings();
  reread.SearchBinary = settings_.SearchBinary;
  reread.DateAfterHour = settings_.DateAfterHour;
  const std::string problem = file_.Load(reread);
  settings_ = reread;
  ToControls();
  emit GroupsChanged();
  emit OptionsChanged();
  if (!problem.empty()) prompter_.ShowMessage(problem);
  return true;
}

// ---- Directory groups ----------------------------------------------------------------------------------

void TOptionsPanel::AddGroup() {
  lvDirectoryGroups_->clearSelection();
  TDirectoryGroupDialog dialog(prompter_, settings_.SnapshotsDirectory, window_);
  if (RunGroupDialog(dialog) != QDialog::Accepted) return;
  const std::string message = StoreDirectoryGroup(settings_.DirectoryGroups, -1, dialog.Name(), dialog.EditorText());
  if (!message.empty()) {
    prompter_.ShowMessage(message);
    return;
  }
  FillGroupsList();
  emit GroupsChanged();
}

void TOptionsPanel::EditGroup() {
  QTreeWidgetItem* item = lvDirectoryGroups_->currentItem();
  const int row = item && item->isSelected() ? lvDirectoryGroups_->indexOfTopLevelItem(item) : -1;
  if (row < 0 || size_t(row) >= settings_.DirectoryGroups.size()) return;
  TDirectoryGroupDialog dialog(prompter_, settings_.SnapshotsDirectory, window_);
  dialog.SetGroup(settings_.DirectoryGroups[size_t(row)].Name, settings_.DirectoryGroups[size_t(row)].Paths);
  if (RunGroupDialog(dialog) != QDialog::Accepted) return;
  const std::string message = StoreDirectoryGroup(settings_.DirectoryGroups, row, dialog.Name(), dialog.EditorText());
  if (!message.empty()) {
    prompter_.ShowMessage(message);
    return;
  }
  FillGroupsList();
  lvDirectoryGroups_->setCurrentItem(lvDirectoryGroups_->topLevelItem(row));
  emit GroupsChanged();
}

void TOptionsPanel::DeleteGroup() {
  QTreeWidgetItem* item = lvDirectoryGroups_->currentItem();
  const int row = item && item->isSelected() ? lvDirectoryGroups_->indexOfTopLevelItem(item) : -1;
  if (row < 0 || size_t(row) >= settings_.DirectoryGroups.size()) return;
  const std::string name = settings_.DirectoryGroups[size_t(row)].Name;
  if (prompter_.Ask("Are you sure you want to delete the directory group " + name + "?", TPromptButtons::YesNo) !=
      TPromptAnswer::Yes)
    return;
  settings_.DirectoryGroups.erase(settings_.DirectoryGroups.begin() + row);
  FillGroupsList();
  emit GroupsChanged();
}

std::string TOptionsPanel::CreateGroup(const std::string& name, const std::string& editorText) {
  const std::string message = StoreDirectoryGroup(settings_.DirectoryGroups, -1, name, editorText);
  if (!message.empty()) return message;
  FillGroupsList();
  emit GroupsChanged();
  return "";
}

}  // namespace lodexa
