// The content preview: the "Content Results" page (wbContentResults) with the matching lines of
// the selected files, built on a worker thread into a results page in the settings folder; the
// "Preview Images" page (TThumbnailsPage) with thumbnails when the selection holds pictures; the
// "enable preview" toggle and the preview options menu (the row the contents criteria show); the
// 300 ms preview timer that every selection change, criteria key and option restarts. The window
// thread only collects the selection, starts a build and polls it every 50 ms.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "contents/preview_html.h"
#include "gui/state_store.h"

class QCheckBox;
class QPushButton;
class QTextBrowser;
class QWidget;

namespace lodexa {

class TBottomPages;
class TContentsPanel;
class TThumbnailsPage;
struct TWindowContext;

class TPreviewPanel : public QObject {
  Q_OBJECT
 public:
  TPreviewPanel(TWindowContext& ctx, TBottomPages& pages, TContentsPanel& contents, QWidget* window);
  ~TPreviewPanel() override;

  // "enable preview" and "Preview options", placed by the window below the contents criteria.
  QWidget* ToggleRow() const { return toggleRow_; }

  // The options of the preview menu; the multi-line setting of contents aliases; the text file a
  // result is previewed from (document extraction when unset; called on the build's thread).
  TPreviewOptions Options;
  std::string SearchContentsAliases;
  std::function<std::string(const std::string&)> TextOf;

  // The "Preview Images" page: its settings (thumbnail height, largest number of tiles) and its
  // requests (open a file, show its location) for the window to connect.
  TThumbnailsPage& Thumbnails() const { return *tsPreviewImages; }

  const std::string& ResultsFile() const { return file_.Path; }
  bool Building() const { return job_ != nullptr; }

  void RestartTimer() { timer_.start(); }
  // F4, Shift+F3: "enable preview" on or off.
  void TogglePreview();
  // "enable preview" on or off ("Enable Preview on program start").
  void SetPreviewEnabled(bool on);
  // The timer's step: thumbnails of the selected pictures, a build for the selection, or the pages
  // hidden.
  void Step();
  // The selection moved: a build going stops at its next file.
  void SelectionMoved();
  // A file drag or a drag selection holds the build back until it ends.
  void DragStarted();
  void DragEnded();
  void MouseReleased();
  // "Cancel" of the progress panel.
  void Cancel();

  void SaveState(TStateStore& store) const;
  void RestoreState(const TStateStore& store);

 signals:
  // The timer ran out (before the step: the selection statistics are refreshed first).
  void TimerFired();
  // A build ended (written, hidden, cancelled or superseded).
  void Finished();

 private:
  struct TJob;
  // The results page of the last build; removed when the window goes.
  struct TFile {
    std::string Path;
    ~TFile();
  };
  QWidget* BuildToggleRow();
  void StartBuild(std::vector<std::string> paths);
  void Poll();
  void ShowPane(const std::string& file);
  // The thumbnails of the selected pictures that exist, or the pages hidden when there are none.
  void ShowThumbnails(const std::vector<std::string>& paths);
  void DeleteFile();
  std::vector<std::string> SelectedPathsInListOrder() const;

  TWindowContext& ctx_;
  TBottomPages& pages_;
  TContentsPanel& contents_;
  QWidget* toggleRow_ = nullptr;
  QWidget* tsContentResults = nullptr;
  QTextBrowser* wbContentResults = nullptr;
  TThumbnailsPage* tsPreviewImages = nullptr;
  QCheckBox* cbPreview = nullptr;
  QPushButton* bPreviewOptions = nullptr;
  QTimer timer_;
  QTimer pollTimer_;
  TFile file_;
  std::shared_ptr<TJob> job_;
  bool again_ = false;      // a build was asked for while another one was stopping
  bool afterDrag_ = false;  // a build waits for the end of a drag
  bool dragging_ = false;
};

}  // namespace lodexa
