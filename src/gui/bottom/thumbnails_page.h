// The "Preview Images" page of the bottom pages (tsPreviewImages): a tile (frameX) per selected
// picture, side by side in a horizontally scrolling strip. Each tile shows the picture at the
// thumbnail height (never enlarged) above its file name, "loading" until the picture is there and
// an error picture for a file that cannot be read. A click selects a tile, a double click or Enter
// asks to open its file, and its pop-up menu asks to open it or to show where it is; the page only
// signals these requests, the window carries them out.
//
// A round (ShowImages) replaces the tiles; the pictures are made on worker threads (read from the
// freedesktop thumbnail cache or decoded and written to it, see thumbnail_cache.h) and handed to
// the window thread in batches, the tiles in sight first. A new round drops what the old one still
// had queued.
#pragma once

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QScrollArea;

namespace lodexa {

class IPrompter;
class TThumbnailLoader;

// Whether the page shows the file: .bmp, .jpg, .jpeg, .png and .ico, and .gif and .webp when the
// installed image formats read them (any case). Window thread only.
bool IsThumbnailFile(const std::string& path);

class TThumbnailTile : public QWidget {
  Q_OBJECT
 public:
  TThumbnailTile(std::string path, int imageHeight, QWidget* parent);

  const std::string& Path() const { return path_; }
  const QString& FileName() const { return name_; }
  // The tile has its picture, or the error picture.
  bool Loaded() const { return state_ != TState::Loading; }
  bool Failed() const { return state_ == TState::Failed; }
  // The size the picture is shown at (the error picture's for a failed tile).
  QSize PictureSize() const { return image_.size(); }
  bool Selected() const { return selected_; }
  // The tile has been painted with its picture (or the error picture).
  bool PicturePainted() const { return picturePainted_; }

  void SetImage(QImage image);
  void SetFailed(const QImage& errorPicture);
  void SetSelected(bool on);
  int TileWidth() const;
  static int TileHeight(int imageHeight, const QFontMetrics& metrics);

 signals:
  void Clicked();
  void Activated();  // double click, Enter
  void MenuRequested(const QPoint& globalPos);
  void StepRequested(int delta);  // Left / Right

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  enum class TState { Loading, Ready, Failed };
  void Describe();

  const std::string path_;
  const QString name_;
  const int imageHeight_;
  TState state_ = TState::Loading;
  QImage image_;
  bool selected_ = false;
  bool picturePainted_ = false;
};

class TThumbnailsPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDefaultHeight = 150, kMinHeight = 50, kMaxHeight = 300;
  static constexpr int kDefaultMaxTiles = 200;

  explicit TThumbnailsPage(IPrompter& prompter, QWidget* parent = nullptr);
  // Drops the queue and waits for the thumbnails being made.
  ~TThumbnailsPage() override;

  // "Image thumbnails height:" (kept within 50..300); the next round uses it.
  void SetThumbnailHeight(int height);
  int ThumbnailHeight() const { return height_; }
  // The largest number of tiles ("Max snapshots").
  void SetMaxTiles(int count);
  int MaxTiles() const { return maxTiles_; }
  // Threads that make thumbnails (default: the processors less one).
  void SetWorkerThreads(int threads);

  // A new round: a tile for each of `paths` (absolute paths of existing pictures, in list order)
  // up to the largest number, which is told as "cannot add more than N frames". Returns the
  // number of tiles.
  int ShowImages(const std::vector<std::string>& paths);
  // No tiles; what was queued is dropped.
  void Clear();
  // The paths the current round was asked for.
  const std::vector<std::string>& Paths() const { return paths_; }

  int TileCount() const { return int(tiles_.size()); }
  TThumbnailTile* Tile(int i) const { return i >= 0 && i < TileCount() ? tiles_[size_t(i)] : nullptr; }
  int SelectedTile() const { return selected_; }
  void SelectTile(int i);
  // Tiles still waiting for their picture.
  int Waiting() const { return waiting_; }
  // The height that shows whole tiles with the scroll bar below them.
  int PreferredHeight() const;
  QScrollArea* ScrollArea() const { return sbPreviewImages; }
  QMenu* TileMenu() const { return menu_; }
  const TThumbnailLoader& Loader() const { return *loader_; }

 signals:
  // "Open / Execute" (also a double click or Enter on a tile), "Open File Location", "Open File
  // Location (Lodexa)" for the file of the selected tile; paths as BytesToQString gives them.
  void OpenRequested(const QString& path);
  void LocateRequested(const QString& path);
  void LocateInLodexaRequested(const QString& path);
  // A tile got its picture or the error picture; every tile of the round has one.
  void TileLoaded(int tile);
  void RoundLoaded();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void TakeResults();
  void Relayout();
  void PrioritizeVisible();
  QString SelectedPath() const;

  IPrompter& prompter_;
  int height_ = kDefaultHeight;
  int maxTiles_ = kDefaultMaxTiles;
  QScrollArea* sbPreviewImages = nullptr;
  QWidget* panelImages = nullptr;
  QMenu* menu_ = nullptr;
  QTimer prioritizeTimer_;
  std::vector<TThumbnailTile*> tiles_;
  std::vector<std::string> paths_;
  uint64_t round_ = 0;
  int selected_ = -1;
  int waiting_ = 0;
  QImage errorPicture_;
  // Last: destroyed first, so that no worker runs once the tiles go.
  std::unique_ptr<TThumbnailLoader> loader_;
};

}  // namespace lodexa
