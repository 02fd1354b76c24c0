/*
 * Holds the text criteria of a search together with a replace bar that works on the same text.
 * Edits are announced through CriteriaChanged and plain Enter through RunRequested, so the panel
 * itself never starts a search. UpdateReplaceBar derives the link, the count and the button from
 * the text, the bar's hidden flag, the entries, the selection and replaceRunning_, and is called
 * after changes to the bar. A replace runs inside the button's click handler and handles events as
 * it goes, which is why replaceRunning_ guards against a second start.
 */
#include "gui/criteria/contents_panel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "byte_text.h"
#include "search/regex.h"
#include "contents/replace.h"
#include "gui/run/job_runner.h"
#include "gui/window_context.h"
#include "progress_panel.h"
#include "results/export.h"
#include "widget_helpers.h"

namespace lodexa {

// The order matters: BuildReplaceBar connects the link label, so that label must exist first, and
// the text handler uses the bar and template panels, so it is connected after they are built. The
// closing UpdateReplaceBar reads the context's state and selection, which must be ready by then.
TContentsPanel::TContentsPanel(TWindowContext& ctx, QWidget* window) : QObject(window), ctx_(ctx) {
  panelSearchReplace = Named(new QFrame, "panelSearchReplace");
  panelSearchReplace->setFrameShape(QFrame::StyledPanel);
  QWidget* p = panelSearchReplace;
  rows_ = new QVBoxLayout(p);
  auto* g = new QGridLayout;
  g->setHorizontalSpacing(4);
  edFileContents = Named(new QLineEdit(p), "edFileContents");
  edFileContents->setToolTip("Keep only files that contain this text");
  edFileContents->installEventFilter(this);
  cbFileContents_regexpr = Named(new QCheckBox("regular expression", p), "cbFileContents_regexpr");
  cbCaseSensitive = Named(new QCheckBox("case sensitive", p), "cbCaseSensitive");
  cbWholeWords = Named(new QCheckBox("whole words", p), "cbWholeWords");
  HTLabelx_ReplaceWith = LinkLabel("Replace with...", "HTLabelx_ReplaceWith", p);
  HTLabelx_ReplaceWith->setText("<a href=\"#\"><u>Replace with...</u></a>");
  HTLabelx_ReplaceWith->hide();
  // The field takes the panel's width; its toggles go in two rows below it.
  g->addWidget(FieldLabel("File contents:", edFileContents, p), 0, 0);
  g->addWidget(edFileContents, 0, 1, 1, 2);
  g->addWidget(cbFileContents_regexpr, 1, 0, 1, 2);
  g->addWidget(cbCaseSensitive, 1, 2);
  g->addWidget(cbWholeWords, 2, 0, 1, 2);
  g->addWidget(HTLabelx_ReplaceWith, 2, 2);
  g->setColumnStretch(2, 1);
  rows_->addLayout(g);
  BuildReplaceBar(rows_);
  rows_->addStretch(1);

  connect(edFileContents, &QLineEdit::textChanged, this, [this](const QString& text) {
    emit CriteriaChanged();
    // Emptying the text closes the bar (not while the template panel fills the fields).
    if (text.isEmpty() && panelReplaceTemplate->isHidden()) panelReplace->hide();
    // Needed on each text change because the link is offered only while there is text to replace.
    UpdateReplaceBar();
  });
  for (QCheckBox* c : {cbFileContents_regexpr, cbCaseSensitive, cbWholeWords})
    connect(c, &QCheckBox::toggled, this, &TContentsPanel::CriteriaChanged);
  // Marked: light blue with text, light red when the expression does not compile.
  auto mark = [this] {
    const QString text = edFileContents->text();
    QPalette p = edFileContents->palette();
    // Taken from the application's palette, not from the field's own, which may still carry the
    // last mark; an emptied field thus returns to the normal colour.
    QColor color = QApplication::palette(edFileContents).color(QPalette::Base);
    if (cbFileContents_regexpr->isChecked() && !text.isEmpty() && !IsRegularExpressionValid(QStringToBytes(text)))
      color = QColor(0xFF, 0xAA, 0xAA);
    else if (!text.isEmpty())
      color = QColor(0xE0, 0xEE, 0xFF);
    p.setColor(QPalette::Base, color);
    edFileContents->setPalette(p);
  };
  connect(edFileContents, &QLineEdit::textChanged, this, mark);
  // The same text can change colour without being edited: a pattern that does not compile is red
  // with the box checked and blue without it.
  connect(cbFileContents_regexpr, &QCheckBox::toggled, this, mark);

  auto* templateAction = Named(new QAction("Replace template", window), "ActionReplaceTemplate");
  templateAction->setShortcut(QKeySequence("Ctrl+Shift+D"));
  // A shortcut works only when its action belongs to a widget; adding it to the window makes it
  // usable without a menu item.
  window->addAction(templateAction);
  connect(templateAction, &QAction::triggered, this, &TContentsPanel::ToggleReplaceTemplatePanel);
  UpdateReplaceBar();
}

void TContentsPanel::BuildReplaceBar(QVBoxLayout* v) {
  panelReplace = Named(new QFrame(panelSearchReplace), "panelReplace");
  auto* rv = new QVBoxLayout(panelReplace);
  rv->setContentsMargins(0, 0, 0, 0);
  rv->setSpacing(2);
  auto* rh = new QHBoxLayout;
  rh->setSpacing(2);
  edReplaceWith = Named(new QLineEdit(panelReplace), "edReplaceWith");
  edReplaceWith->setPlaceholderText("replacement");
  edReplaceWith->setAccessibleName("Replace with");
  labelReplaceCount = Named(new QLabel(panelReplace), "labelReplaceCount");
  labelReplaceCount->setTextFormat(Qt::PlainText);
  bReplace = Named(new QPushButton("Replace", panelReplace), "bReplace");
  bCloseReplace = Named(new QPushButton("X", panelReplace), "bCloseReplace");
  bCloseReplace->setFixedWidth(28);
  bCloseReplace->setAccessibleName("Close the replace bar");
  rh->addWidget(edReplaceWith, 1);
  rh->addWidget(labelReplaceCount);
  rh->addWidget(bReplace);
  rh->addWidget(bCloseReplace);
  rv->addLayout(rh);

  panelReplaceTemplate = Named(new QFrame(panelReplace), "panelReplaceTemplate");
  auto* tg = new QGridLayout(panelReplaceTemplate);
  tg->setContentsMargins(0, 0, 0, 0);
  // Each caption and field pair takes two grid columns. For "R:" with col 1 the label lands in
  // column 2 and the field in column 3.
  auto templateField = [this, tg](const char* caption, const char* name, int row, int col) {
    auto* e = Named(new QLineEdit(panelReplaceTemplate), name);
    tg->addWidget(FieldLabel(caption, e, panelReplaceTemplate), row, col * 2);
    tg->addWidget(e, row, col * 2 + 1);
    return e;
  };
  edTemplateFind = templateField("F:", "edTemplateFind", 0, 0);
  edTemplateReplace = templateField("R:", "edTemplateReplace", 0, 1);
  edTemplateValue = templateField("%1:", "edTemplateValue", 1, 0);
  edTemplateSubValue = templateField("%1^:", "edTemplateSubValue", 1, 1);
  panelReplaceTemplate->hide();
  rv->addWidget(panelReplaceTemplate);
  panelReplace->hide();
  v->addWidget(panelReplace);

  connect(HTLabelx_ReplaceWith, &QLabel::linkActivated, this, [this] {
    panelReplace->show();
    UpdateReplaceBar();
    edReplaceWith->setFocus();
  });
  connect(bCloseReplace, &QPushButton::clicked, this, [this] {
    panelReplace->hide();
    UpdateReplaceBar();
  });
  connect(bReplace, &QPushButton::clicked, this, &TContentsPanel::ReplaceInSelectedFiles);
  // Only the two value fields rewrite the criteria; the find and replace patterns are read at that
  // moment, so editing a pattern alone changes nothing until a value changes.
  connect(edTemplateValue, &QLineEdit::textChanged, this, &TContentsPanel::ApplyReplaceTemplateFields);
  connect(edTemplateSubValue, &QLineEdit::textChanged, this, &TContentsPanel::ApplyReplaceTemplateFields);
}

// Rows keep the order of the calls, since each insertion pushes the bar down. The first row goes
// in at index 1, behind the grid, and moves the bar to 2; the second then goes in at 2.
void TContentsPanel::AddRow(QWidget* row) {
  // Rows go above the replace bar.
  rows_->insertWidget(rows_->indexOf(panelReplace), row);
}

TContentsCriteria TContentsPanel::Criteria() const {
  TContentsCriteria c;
  c.Text = QStringToBytes(edFileContents->text());
  c.Regex = cbFileContents_regexpr->isChecked();
  c.CaseSensitive = cbCaseSensitive->isChecked();
  c.WholeWords = cbWholeWords->isChecked();
  return c;
}

QString TContentsPanel::Text() const { return edFileContents->text(); }

// Both setters act like user edits, so a call that changes text and box emits CriteriaChanged
// twice, the first time with the old box state.
void TContentsPanel::SetTextAndRegex(const QString& text, bool regex) {
  edFileContents->setText(text);
  cbFileContents_regexpr->setChecked(regex);
}

void TContentsPanel::FocusContents() { edFileContents->setFocus(); }

void TContentsPanel::ClearFilters() {
  cbFileContents_regexpr->setChecked(false);
  cbCaseSensitive->setChecked(false);
  // Text is left alone while the field has the focus, so a clear triggered during typing does not
  // wipe what the user is entering.
  if (!edFileContents->hasFocus()) edFileContents->clear();
}

bool TContentsPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edFileContents && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    // Enter on the number pad carries the keypad modifier; without removing it that key would fail
    // the test for no modifiers. Enter with Ctrl, Shift or Alt still passes through.
    const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
      emit RunRequested();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void TContentsPanel::UpdateReplaceBar() {
  const bool hasText = !edFileContents->text().isEmpty();
  // isHidden() tells whether the bar itself was hidden, while isVisible() would also be false as
  // long as the window is not shown, as during construction.
  HTLabelx_ReplaceWith->setVisible(hasText && panelReplace->isHidden());
  if (ctx_.State.AllEntries.Count() == 0) {
    labelReplaceCount->setText("<no files selected>");
    labelReplaceCount->setStyleSheet("color: gray;");
    bReplace->setEnabled(false);
    return;
  }
  // An empty selection stands for the whole view: with 40 entries in view, 3 selected gives 3 and
  // none selected gives 40.
  const size_t count = ctx_.Selection.Empty() ? ctx_.State.ViewEntries.Count() : ctx_.Selection.Count();
  labelReplaceCount->setText("<in " + BytesToQString(FormatThousands(int64_t(count))) + " files>");
  labelReplaceCount->setStyleSheet("");
  bReplace->setEnabled(!replaceRunning_);
}

void TContentsPanel::ReplaceInSelectedFiles() {
  // Events are handled during a replace, so a second call can arrive before the first returns; a
  // running job blocks it too.
  if (replaceRunning_ || ctx_.Jobs->Running()) return;
  TReplaceRequest request;
  // The criteria and the replacement are copied before the first event is handled, so typing
  // during the run cannot alter it halfway.
  const TContentsCriteria c = Criteria();
  request.Text = c.Text;
  request.Replacement = QStringToBytes(edReplaceWith->text());
  request.RegularExpression = c.Regex;
  request.CaseSensitive = c.CaseSensitive;
  request.WholeWords = c.WholeWords;
  // Folders in the selection have no text to change.
  std::vector<std::string> paths;
  // Paths are collected as strings up front, so the replace does not depend on entry pointers
  // while events may change the view.
  for (TFileEntryX* e : ctx_.Selection.InViewOrder(ctx_.State.ViewEntries))
    if (!e->IsDirectory()) paths.push_back(FullPath(*e));

  // Set before the update, which reads it to disable the button.
  replaceRunning_ = true;
  UpdateReplaceBar();
  // A cancel left over from an earlier action would make the Stop hook end this run at once.
  ctx_.State.ActionCancelRequested = false;
  TProgressPanel& progress = *ctx_.Progress;
  progress.Start("Search and replace", 2.0);
  TReplaceHooks hooks;
  hooks.Note = [this](const std::string& m) { ctx_.Prompter.ShowMessage(m); };
  hooks.Progress = [&progress](size_t k, size_t n) {
    progress.Report("Processing file " + BytesToQString(FormatThousands(int64_t(k))) + " of " +
                        BytesToQString(FormatThousands(int64_t(n))),
                    qint64(k), qint64(n));
    QCoreApplication::processEvents();
  };
  // Between files; and inside a large one, where a cancel drops its new text and leaves it as it was.
  hooks.Stop = [this] { return ctx_.State.ActionCancelRequested.load(); };
  // Limits how often the Cancel hook handles events: at 49 ms since the last time it just reads
  // the flag, at 50 ms it handles events and restarts the clock. The hook holds the timer by
  // reference, which is valid because ReplaceInFiles returns before the timer goes out of scope.
  QElapsedTimer sinceEvents;
  sinceEvents.start();
  hooks.Cancel = [this, &sinceEvents] {
    if (sinceEvents.elapsed() >= 50) {  // the Cancel button is seen only when events are handled
      QCoreApplication::processEvents();
      sinceEvents.restart();
    }
    return ctx_.State.ActionCancelRequested.load();
  };
  ReplaceInFiles(paths, request, ctx_.Prompter, hooks);
  progress.Finish();
  // Cleared before the update and the signal, so the button comes back and a listener of
  // ReplaceFinished finds the panel idle.
  replaceRunning_ = false;
  UpdateReplaceBar();
  emit ReplaceFinished();
}

void TContentsPanel::ToggleReplaceTemplatePanel() {
  const bool show = panelReplaceTemplate->isHidden();
  // The template panel sits inside the replace bar and would stay invisible with the bar hidden.
  // Hiding the template leaves the bar open.
  if (show) panelReplace->show();
  panelReplaceTemplate->setVisible(show);
  UpdateReplaceBar();
  if (show) edTemplateFind->setFocus();
}

void TContentsPanel::ApplyReplaceTemplateFields() {
  TReplaceTemplate t;
  t.Find = edTemplateFind->text().toStdString();
  t.Replace = edTemplateReplace->text().toStdString();
  t.Value = edTemplateValue->text().toStdString();
  t.SubValue = edTemplateSubValue->text().toStdString();
  std::string contents, replacement;
  ApplyReplaceTemplate(t, contents, replacement);
  // Goes through the normal text handler, so the criteria, the colour and the bar follow as if
  // typed. An empty result does not close the bar while the template panel is shown.
  edFileContents->setText(QString::fromStdString(contents));
  edReplaceWith->setText(QString::fromStdString(replacement));
}

// Stores the four search criteria only; the replacement and the template fields are not kept.
void TContentsPanel::SaveState(TStateStore& store) const {
  const TContentsCriteria c = Criteria();
  store.Set("Contents.Text", c.Text);
  store.SetBool("Contents.Regex", c.Regex);
  store.SetBool("Contents.CaseSensitive", c.CaseSensitive);
  store.SetBool("Contents.WholeWords", c.WholeWords);
}

// Each test asks whether the key is present, not what it holds: a stored false still unchecks its
// box, and a missing key leaves the widget as it was. Values that differ raise the usual change
// signals.
void TContentsPanel::RestoreState(const TStateStore& store) {
  if (auto v = store.Get("Contents.Text")) edFileContents->setText(BytesToQString(*v));
  if (auto v = store.Bool("Contents.Regex")) cbFileContents_regexpr->setChecked(*v);
  if (auto v = store.Bool("Contents.CaseSensitive")) cbCaseSensitive->setChecked(*v);
  if (auto v = store.Bool("Contents.WholeWords")) cbWholeWords->setChecked(*v);
}

}  // namespace lodexa
