// Message lines for a list view (the Log page, the Messages panel) that stay cheap however many
// messages a run produces. TLogModel owns at most maxLines lines, oldest dropped first, plus one
// note row that tells how many were dropped. Appends are queued and reach the view only at Flush(),
// as one row insertion and at most one row removal, so the caller decides how often the view
// changes (e.g. from a timer). Everything runs on the window thread.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QString>
#include <QStringList>
#include <deque>
#include <string>
#include <vector>

namespace lodexa {

class TLogModel : public QAbstractListModel {
  Q_OBJECT
 public:
  // OldestFirst: the newest line is the last row, the note row the first.
  // NewestFirst: the newest line is row 0, the note row the last.
  enum class TOrder { OldestFirst, NewestFirst };

  // maxLines bounds both the lines held and the lines queued between two flushes (at least 1).
  TLogModel(size_t maxLines, TOrder order, QObject* parent = nullptr);

  // Queue lines for the next Flush(). Of more than maxLines queued lines only the newest maxLines
  // are kept; the others count as dropped. Byte strings are read with BytesToQString.
  void Append(const QString& line);
  void Append(const std::vector<std::string>& lines);
  void Append(std::vector<std::string>&& lines);

  // Moves the queued lines into the rows (one insertion), drops the oldest lines beyond maxLines
  // (one removal) and updates the note row. True when the rows changed.
  bool Flush();

  // Forgets the lines, the queue and the dropped count (a model reset).
  void Clear();

  TOrder Order() const { return order_; }
  size_t MaxLines() const { return maxLines_; }
  // Lines waiting for the next Flush().
  size_t Queued() const { return queue_.size(); }
  // Lines dropped so far, as the note row tells them (drops from the queue count at Flush()).
  size_t Dropped() const { return dropped_; }

  // Lines held (the rows without the note row).
  int LineCount() const { return int(lines_.size()); }
  // The i-th held line in row order, the note row left out.
  QString Line(int i) const;
  // The rows as the view shows them, the note row included.
  QStringList Lines() const;
  // The text of the note row for `dropped` lines: "(12,345 older lines dropped)".
  static QString DroppedNote(size_t dropped);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  // Around the row changes of a Flush() that changes rows (views keep their place with these).
  void AboutToFlush();
  void Flushed();

 private:
  bool HasNote() const { return dropped_ > 0; }
  int NoteRow() const;
  // The text of a row; the row is valid.
  QString RowText(int row) const;

  const size_t maxLines_;
  const TOrder order_;
  // Held lines as bytes, oldest first whatever the row order: a line becomes text only when a view
  // asks for its row, so a flush of thousands of lines converts none of them.
  std::deque<std::string> lines_;
  // Lines waiting for Flush(), oldest first, and how many the queue dropped since the last Flush().
  std::deque<std::string> queue_;
  size_t queueDropped_ = 0;
  size_t dropped_ = 0;
};

// A list view of `model`: rows of one height, read-only, one row selected at a time, named
// `objectName`. While it is scrolled to the end where new lines arrive (the bottom for
// OldestFirst, the top for NewestFirst), it stays there across flushes.
QListView* MakeLogView(TLogModel* model, const char* objectName, QWidget* parent);

// True when `view` shows the end of `model` where new lines arrive.
bool LogViewAtEnd(const QListView* view, const TLogModel* model);

}  // namespace lodexa
