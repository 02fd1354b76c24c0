/*
 * Builds a group of search fields as a Qt grid, converts it to and from TSearchFormState, and
 * turns keys, buttons and menu entries into signals for its user. The kind passed to the
 * constructor sets object names, starting values and whether recursive_ exists, which is why later
 * code tests that pointer first. Edits reach MarkFields through signals, so the setters don't call
 * it themselves. Key presses in the two text fields and two size fields go through eventFilter to
 * OnKey before the field sees them. DisableForRun and RestoreAfterRun work as a pair around a run,
 * sharing enabledBeforeRun_.
 */
#include "gui/criteria/criteria_fields.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSpinBox>
#include <QToolButton>

#include "byte_text.h"
#include "search/regex.h"
#include "widget_helpers.h"

namespace lodexa {

namespace {

// The order is fixed: OnKey picks an entry by its index, 0 to 3. The texts matter too, since Read
// stores the chosen one in the form and Apply looks it up again, with "bytes" as its fallback.
const QStringList kUnits = {"bytes", "kb", "MB", "GB"};

// The caption of a field group, drawn bottom to top along its left edge.
class TVerticalLabel : public QWidget {
 public:
  TVerticalLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    QFont f = font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 0.85);
    setFont(f);
    // The text is drawn turned by a quarter, so its line height gives the widget's width and its
    // length the minimum height. Both are measured after setFont, because the smaller bold font
    // has metrics of its own.
    setFixedWidth(fontMetrics().height() + 6);
    setMinimumHeight(fontMetrics().horizontalAdvance(text_) + 10);
    setAccessibleName(text);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Mid));
    p.setPen(palette().color(QPalette::Light));
    // With the origin moved to the bottom left corner and turned by -90 degrees, x runs upwards
    // and y to the right. That is why the rectangle swaps its sides: a widget 20 wide and 200 high
    // draws its text in a box of 200 by 20.
    p.translate(0, height());
    p.rotate(-90);
    p.drawText(QRect(0, 0, height(), width()), Qt::AlignCenter, text_);
  }

 private:
  QString text_;
};

// The tool tip doubles as the accessible name, because a text such as "..." tells a screen reader
// nothing.
QToolButton* FieldButton(const QString& text, const QString& tip, const std::string& name, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromStdString(name));
  b->setText(text);
  b->setToolTip(tip);
  b->setAccessibleName(tip);
  // Reached with Tab; the editors also open with F2 in their field.
  b->setFocusPolicy(Qt::TabFocus);
  return b;
}

// A field with buttons on its right, as one cell of the grid.
QWidget* FieldRow(QWidget* field, std::initializer_list<QWidget*> buttons, QWidget* parent) {
  // Field and buttons become children of the row, so the row is the direct child of the group.
  // DisableForRun relies on this nesting: disabling the row disables what is in it.
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(2);
  field->setParent(row);
  h->addWidget(field, 1);
  for (QWidget* b : buttons) {
    b->setParent(row);
    h->addWidget(b);
  }
  return row;
}

}  // namespace

TCriteriaFields::TCriteriaFields(TKind kind, QWidget* parent) : QFrame(parent), kind_(kind) {
  const bool disk = kind == TKind::DiskSearch;
  const std::string sfx = disk ? "" : "_x";
  auto name = [&sfx](const char* base) { return QString::fromStdString(base + sfx); };
  setObjectName(disk ? "panelDiskSearch" : "panel_catalog_search");
  setFrameShape(QFrame::StyledPanel);
  auto* ph = new QHBoxLayout(this);
  ph->setContentsMargins(0, 0, 4, 0);
  ph->addWidget(new TVerticalLabel(disk ? "DISK SEARCH" : "DATABASE MODE", this));
  auto* g = new QGridLayout;
  g->setHorizontalSpacing(4);
  ph->addLayout(g, 1);

  filename_ = new QLineEdit(disk ? "*.mp3; *.wma" : "", this);
  filename_->setObjectName(name("edtFilenameSubstring"));
  filenameRegex_ = new QCheckBox("regular expression", this);
  filenameRegex_->setObjectName(name("cbFilename_regexpr"));
  directory_ = new QLineEdit(disk ? "/" : "", this);
  directory_->setObjectName(name("edtDirectoryEdit"));
  // The upper limit is the largest int, the value type of QSpinBox. The lower limit of 0 is also
  // the value that MarkFields treats as not narrowing the search.
  auto spin = [&](const char* base) {
    auto* s = new QSpinBox(this);
    s->setObjectName(name(base));
    s->setRange(0, 2147483647);
    s->setMinimumWidth(64);
    return s;
  };
  sizeFrom_ = spin("edtSizeFrom");
  sizeTo_ = spin("edtSizeTo");
  unit_ = new QComboBox(this);
  unit_->setObjectName(name("cbbByteUnit"));
  unit_->addItems(kUnits);
  unit_->setAccessibleName("Size unit");
  dateMode_ = new QComboBox(this);
  dateMode_->setObjectName(name("cbbDateMode"));
  dateMode_->addItems({"modified", "created"});
  after_ = new QCheckBox("after:", this);
  after_->setObjectName(name("chkDateAfter"));
  before_ = new QCheckBox("before:", this);
  before_->setObjectName(name("chkDateBefore"));
  auto date = [&](const char* base, const QString& accessible) {
    auto* d = new QDateEdit(QDate::currentDate(), this);
    d->setObjectName(name(base));
    d->setCalendarPopup(true);
    d->setDisplayFormat("yyyy-MM-dd");
    d->setAccessibleName(accessible);
    return d;
  };
  afterDate_ = date("dtpDateAfter", "Date after");
  beforeDate_ = date("dtpDateBefore", "Date before");

  QToolButton* criteria = FieldButton("...", "Define search criteria (F2)", "bCriteriaEditor" + sfx, this);
  QToolButton* paths = FieldButton("...", "Define search paths (F2)", "bPathEditor" + sfx, this);
  QToolButton* volumes = FieldButton("Select volumes", "Select volumes / directories", "bSelectVolumes" + sfx, this);
  groups_ = FieldButton("Groups", "Directory groups", "bDirectoryGroups" + sfx, this);
  auto* menu = new QMenu(groups_);
  menu->setObjectName("DirectoryGroupsMenu");
  groups_->setMenu(menu);
  // A click opens the menu at once, so the button needs no clicked handler like its neighbours.
  groups_->setPopupMode(QToolButton::InstantPopup);
  // Fills in the fixed entries until group names are supplied. It has to follow setMenu, because
  // SetGroupMenu fetches the menu from the button.
  SetGroupMenu({});
  // With icons from the theme the two buttons take little room beside the Directory field; their
  // captions stay their names (tool tips and accessible names).
  const std::pair<QToolButton*, const char*> icons[] = {{volumes, "drive-harddisk"}, {groups_, "folder-open"}};
  for (const auto& [button, iconName] : icons) {
    const QIcon icon = QIcon::fromTheme(iconName);
    // A theme without this icon leaves the button with its caption, so it is not shown blank.
    if (icon.isNull()) continue;
    button->setIcon(icon);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  }

  g->addWidget(FieldLabel("Filename:", filename_, this), 0, 0);
  g->addWidget(FieldRow(filename_, {criteria}, this), 0, 1, 1, 5);
  g->addWidget(filenameRegex_, 0, 6);
  // The refine page's long caption takes two lines instead of widening the label column.
  QLabel* directoryLabel = FieldLabel(disk ? "Directory:" : "Directory /\nDirectory patterns:", directory_, this);
  if (!disk) directory_->setAccessibleName("Directory / Directory patterns");
  g->addWidget(directoryLabel, 1, 0);
  // The disk row spans columns 1 to 5 and leaves column 6 to the subdirectories box. The refine
  // row takes column 6 as well, and recursive_ stays null there.
  if (disk) {
    recursive_ = new QCheckBox("search in subdirectories", this);
    recursive_->setObjectName("chkRecursive");
    recursive_->setChecked(true);
    g->addWidget(FieldRow(directory_, {paths, volumes, groups_}, this), 1, 1, 1, 5);
    g->addWidget(recursive_, 1, 6);
  } else {
    g->addWidget(FieldRow(directory_, {paths, volumes, groups_}, this), 1, 1, 1, 6);
  }
  // The size and date rows are rows of their own: their controls need not line up with the
  // columns of the fields above, which keeps the group narrow.
  auto row = [this](std::initializer_list<QWidget*> widgets) {
    auto* w = new QWidget(this);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    for (QWidget* x : widgets) {
      x->setParent(w);
      h->addWidget(x);
    }
    h->addStretch(1);
    return w;
  };
  QLabel* sizeLabel = FieldLabel("Size more than:", sizeFrom_, this);
  QLabel* lessLabel = FieldLabel("less than:", sizeTo_, this);
  g->addWidget(sizeLabel, 2, 0);
  g->addWidget(row({sizeFrom_, lessLabel, sizeTo_, unit_}), 2, 1, 1, 6);
  QLabel* dateLabel = FieldLabel("Date:", dateMode_, this);
  g->addWidget(dateLabel, 3, 0);
  g->addWidget(row({dateMode_, after_, afterDate_, before_, beforeDate_}), 3, 1, 1, 6);
  // Only column 5 stretches. It lies inside the span of the text fields, so they take the extra
  // width while the labels and the check boxes keep theirs.
  g->setColumnStretch(5, 1);

  connect(criteria, &QToolButton::clicked, this, [this] { emit CriteriaEditorRequested(filename_); });
  connect(paths, &QToolButton::clicked, this, [this] { emit PathEditorRequested(directory_); });
  connect(volumes, &QToolButton::clicked, this, [this] { emit SelectVolumesRequested(directory_); });
  // Changing a date ticks its box, whether the user or the code changes it. Code that sets a date
  // therefore has to set the box afterwards, as Apply and SetLastDays do, or block the picker's
  // signals, as Clear does.
  connect(afterDate_, &QDateEdit::dateChanged, this, [this] { after_->setChecked(true); });
  connect(beforeDate_, &QDateEdit::dateChanged, this, [this] { before_->setChecked(true); });
  for (QDateEdit* d : {afterDate_, beforeDate_}) {
    d->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(d, &QWidget::customContextMenuRequested, this, [this, d](const QPoint& pos) { emit DateMenuRequested(d, pos); });
  }
  // Every change marks the fields again.
  connect(filename_, &QLineEdit::textChanged, this, &TCriteriaFields::MarkFields);
  // Directory, the unit, the date mode and the dates are not connected here, because MarkFields
  // reads none of them.
  connect(filenameRegex_, &QCheckBox::toggled, this, &TCriteriaFields::MarkFields);
  for (QSpinBox* sp : {sizeFrom_, sizeTo_}) connect(sp, &QSpinBox::valueChanged, this, &TCriteriaFields::MarkFields);
  for (QCheckBox* c : {after_, before_}) connect(c, &QCheckBox::toggled, this, &TCriteriaFields::MarkFields);
  MarkFields();
  for (QWidget* w : std::initializer_list<QWidget*>{filename_, directory_, sizeFrom_, sizeTo_})
    w->installEventFilter(this);
}

TSearchFormState TCriteriaFields::Read() const {
  TSearchFormState f;
  f.Filename = QStringToBytes(filename_->text());
  f.Directory = QStringToBytes(directory_->text());
  f.SizeFrom = sizeFrom_->value();
  f.SizeTo = sizeTo_->value();
  f.SizeUnit = unit_->currentText().toStdString();
  // Anything but the second entry reads as 0, including a combo box with no selection (index -1).
  f.DateMode = dateMode_->currentIndex() == 1 ? 1 : 0;
  // The dates are stored even when their boxes are unticked; the two Enabled flags say whether
  // they count.
  f.DateAfter = QDateToDateTime(afterDate_->date());
  f.DateBefore = QDateToDateTime(beforeDate_->date());
  f.DateAfterEnabled = after_->isChecked();
  f.DateBeforeEnabled = before_->isChecked();
  // On the refine page Recursive keeps the default of TSearchFormState.
  if (recursive_) f.Recursive = recursive_->isChecked();
  f.FilenameRegex = filenameRegex_->isChecked();
  return f;
}

void TCriteriaFields::Apply(const TSearchFormState& f) {
  const TDateTime today = QDateToDateTime(QDate::currentDate());
  filename_->setText(BytesToQString(f.Filename));
  directory_->setText(BytesToQString(f.Directory));
  sizeFrom_->setValue(int(f.SizeFrom));
  sizeTo_->setValue(int(f.SizeTo));
  // An empty unit means bytes. The combo box is not editable, so a text that is not in its list
  // leaves the current choice as it was.
  unit_->setCurrentText(QString::fromStdString(f.SizeUnit.empty() ? "bytes" : f.SizeUnit));
  dateMode_->setCurrentIndex(f.DateMode == 1 ? 1 : 0);
  // A stored date of 0 stands for no date and shows today instead.
  afterDate_->setDate(DateTimeToQDate(f.DateAfter ? f.DateAfter : today));
  beforeDate_->setDate(DateTimeToQDate(f.DateBefore ? f.DateBefore : today));
  // The boxes have to come after the dates. If a form holds another date with its box off, setDate
  // first ticks the box through dateChanged, and this line unticks it again.
  after_->setChecked(f.DateAfterEnabled);
  before_->setChecked(f.DateBeforeEnabled);
  if (recursive_) recursive_->setChecked(f.Recursive);
  filenameRegex_->setChecked(f.FilenameRegex);
}

// The unit, the date mode, the filename expression box and "search in subdirectories" keep their
// settings.
void TCriteriaFields::Clear() {
  filename_->clear();
  directory_->clear();
  sizeFrom_->setValue(0);
  sizeTo_->setValue(0);
  for (QDateEdit* d : {afterDate_, beforeDate_}) {
    // Without the blocker a changed date would tick its box, only for the lines below to untick
    // it, and the fields would be marked twice for nothing.
    QSignalBlocker block(d);
    d->setDate(QDate::currentDate());
  }
  after_->setChecked(false);
  before_->setChecked(false);
}

// Unlike Clear, this leaves the names and the dates alone, so ticking a date box again brings back
// the same date.
void TCriteriaFields::ClearFilters() {
  sizeFrom_->setValue(0);
  sizeTo_->setValue(0);
  for (QCheckBox* c : {after_, before_, filenameRegex_}) c->setChecked(false);
}

QString TCriteriaFields::Directory() const { return directory_->text(); }

void TCriteriaFields::SetDirectory(const QString& text) { directory_->setText(text); }

void TCriteriaFields::SetDirectoryGroup(const QString& drives) {
  directory_->setText(drives);
  if (recursive_) recursive_->setChecked(true);
}

void TCriteriaFields::SetGroupMenu(const std::vector<std::string>& groupNames) {
  QMenu* menu = groups_->menu();
  // The menu can be filled again at any time: clear deletes the actions it owns, and their
  // connections go with them.
  menu->clear();
  // Each caption is also the argument of DirectoryGroupChosen, so rewording one changes what the
  // receivers get.
  const std::pair<const char*, const char*> drives[] = {{"Local drives", "ActionLocalDrives"},
                                                        {"All drives", "ActionAllDrives"},
                                                        {"Local drives (cached)", "ActionLocalDrivesCached"}};
  for (const auto& [caption, actionName] : drives) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(actionName);
    connect(a, &QAction::triggered, this, [this, c = QString(caption)] { emit DirectoryGroupChosen(c); });
  }
  for (const std::string& name : groupNames) {
    // A "&" in a name is shown as it is, not as a mnemonic.
    const QString caption = QString::fromUtf8(name.data(), qsizetype(name.size()));
    // The replacement works on a copy, so the signal carries the real name. A group "R&B" goes
    // into the menu as "R&&B", appears as "R&B" and is reported as "R&B".
    QAction* a = menu->addAction(QString(caption).replace("&", "&&"));
    a->setObjectName("ActionGroup_" + caption);
    connect(a, &QAction::triggered, this, [this, caption] { emit GroupChosen(caption); });
  }
  menu->addSeparator();
  QAction* clear = menu->addAction("Clear");
  clear->setObjectName("ActionClearDirectory");
  connect(clear, &QAction::triggered, this, &TCriteriaFields::ClearDirectoryChosen);
  QAction* customize = menu->addAction("Customize");
  customize->setObjectName("ActionCustomizeGroups");
  connect(customize, &QAction::triggered, this, &TCriteriaFields::CustomizeGroupsChosen);
}

void TCriteriaFields::ShowGroupMenu() {
  // The field is disabled together with its row during a run, which keeps the menu shut then.
  // Otherwise showMenu returns only after the menu has closed.
  if (directory_->isEnabled()) groups_->showMenu();
}

void TCriteriaFields::FocusField(TField field) {
  // The casts give the conditional operator one common type, which QLineEdit* and QSpinBox* do not
  // have. Any value other than the first two means the size field.
  QWidget* w = field == kFilename ? static_cast<QWidget*>(filename_)
              : field == kDirectory ? static_cast<QWidget*>(directory_)
                                    : static_cast<QWidget*>(sizeFrom_);
  w->setFocus();
}

void TCriteriaFields::FocusFilename() {
  if (!filename_->isEnabled() || !isEnabled()) return;
  filename_->setFocus();
  filename_->selectAll();
}

void TCriteriaFields::SetLastDays(int days) {
  const QDate today = QDate::currentDate();
  afterDate_->setDate(today.addDays(-days));
  beforeDate_->setDate(today);
  // Set after the dates, whose changes may have ticked both boxes. With 7 days on the 10th, the
  // range starts on the 3rd and has no active upper bound.
  after_->setChecked(true);
  before_->setChecked(false);
}

void TCriteriaFields::MarkFields() {
  const QColor active(0xE0, 0xEE, 0xFF), invalid(0xFF, 0xAA, 0xAA);
  auto mark = [](QWidget* w, const QColor* color) {
    QPalette p = w->palette();
    // Only the Base colour changes. Without a mark it is taken from the application's palette
    // again, so a former mark leaves nothing behind.
    p.setColor(QPalette::Base, color ? *color : QApplication::palette(w).color(QPalette::Base));
    w->setPalette(p);
  };
  const bool disk = kind_ == TKind::DiskSearch;
  mark(sizeFrom_, disk && sizeFrom_->value() > 0 ? &active : nullptr);
  mark(sizeTo_, disk && sizeTo_->value() > 0 ? &active : nullptr);
  mark(afterDate_, disk && after_->isChecked() ? &active : nullptr);
  mark(beforeDate_, disk && before_->isChecked() ? &active : nullptr);
  // The text is judged only while the box is ticked, so a mask such as "*.mp3" is not tested as an
  // expression. This check applies to both kinds of group.
  const bool bad = filenameRegex_->isChecked() && !IsRegularExpressionValid(QStringToBytes(filename_->text()));
  mark(filename_, bad ? &invalid : nullptr);
}

// Saves the state of each direct child in child order, then disables it. A second call before
// RestoreAfterRun would record them all as disabled, and they would stay so after the run.
void TCriteriaFields::DisableForRun() {
  enabledBeforeRun_.clear();
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    enabledBeforeRun_.push_back(w->isEnabled());
    w->setEnabled(false);
  }
}

void TCriteriaFields::RestoreAfterRun() {
  const QList<QWidget*> children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  // States are matched to widgets by position, so a different number of children means no match
  // and nothing is changed. This also covers a call with no run before it, when the list is empty.
  if (enabledBeforeRun_.size() != size_t(children.size())) return;
  for (int i = 0; i < children.size(); ++i) children[i]->setEnabled(enabledBeforeRun_[size_t(i)]);
}

bool TCriteriaFields::eventFilter(QObject* watched, QEvent* event) {
  // Returning true consumes the key, so the field does not get it. The type test has to come
  // first, as it makes the cast valid.
  if (event->type() == QEvent::KeyPress && OnKey(watched, static_cast<QKeyEvent*>(event))) return true;
  return QFrame::eventFilter(watched, event);
}

bool TCriteriaFields::OnKey(QObject* watched, QKeyEvent* k) {
  // Enter on the keypad carries KeypadModifier; without the mask it would fail the NoModifier test
  // below.
  const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
  const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
  // Sent before the cases below, so keys that are consumed here are announced too.
  emit FieldKeyPressed();
  if (enter && mods == Qt::NoModifier) {
    emit RunRequested();
    return true;
  }
  if (k->key() == Qt::Key_F2 && mods == Qt::NoModifier) {
    if (watched == filename_) emit CriteriaEditorRequested(filename_);
    if (watched == directory_) emit PathEditorRequested(directory_);
    if (watched == filename_ || watched == directory_) return true;
  }
  if (watched == directory_ && kind_ == TKind::DiskSearch && k->key() == Qt::Key_Down && mods == Qt::AltModifier) {
    ShowGroupMenu();
    return true;
  }
  if (watched == directory_ && k->key() == Qt::Key_Backspace && mods == Qt::ShiftModifier) {
    // The parent folder, with a trailing separator and the caret at the end.
    QString t = directory_->text();
    // "/music/rock/" loses its last separator, is cut at the slash before "rock" and ends as
    // "/music/". A lone "/" is not chopped; it is cut to nothing and gets its separator back, so
    // the root stays the root.
    if (t.size() > 1 && t.endsWith('/')) t.chop(1);
    const int slash = t.lastIndexOf('/');
    if (slash >= 0) t = t.left(slash);
    if (!t.endsWith('/')) t += '/';
    directory_->setText(t);
    directory_->setCursorPosition(int(t.size()));
    return true;
  }
  if (watched == sizeFrom_ || watched == sizeTo_) {
    int unit = -1;
    switch (k->key()) {
      case Qt::Key_B:
        unit = 0;
        break;
      case Qt::Key_K:
        unit = 1;
        break;
      case Qt::Key_M:
        unit = 2;
        break;
      case Qt::Key_G:
        unit = 3;
        break;
    }
    // Consuming the key keeps the letter out of the number being typed.
    if (unit >= 0) {
      unit_->setCurrentText(kUnits[unit]);
      return true;
    }
  }
  return false;
}

}  // namespace lodexa
