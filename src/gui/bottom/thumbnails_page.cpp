/*
 * Lays thumbnail tiles side by side in a horizontal strip and fills them as pictures arrive from
 * worker threads. ShowImages drops the old tiles, makes a loading tile for each accepted path and
 * queues the matching items. The loader's callback posts TakeResults to the window thread, which
 * moves a batch of pictures into the tiles and lays the strip out again. The round number and the
 * tile index tie a finished item to its tile, so the tiles must keep their order within a round.
 * waiting_ counts the tiles still loading; it decides when RoundLoaded is emitted and whether
 * scrolling needs to reorder the queue.
 */
#include "gui/bottom/thumbnails_page.h"

#include <QContextMenuEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/prompter.h"
#include "byte_text.h"
#include "gui/bottom/thumbnail_loader.h"
#include "widget_helpers.h"

namespace lodexa {

namespace {

// Margin around the picture and the caption; the picture area is at least this wide.
constexpr int kMargin = 5;
constexpr int kMinArea = 48;
// Finished thumbnails taken in one step of the window thread.
constexpr size_t kBatch = 48;
const QColor kSelectedColor(0x44, 0x44, 0xFA);

QImage MakeErrorPicture(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(0xF0, 0xF0, 0xF0));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
  // The half-pixel offset puts the one-pixel border on pixel centres, so antialiasing does not
  // blur it.
  p.drawRect(QRectF(0.5, 0.5, size - 1, size - 1));
  // For size 48 the cross is 48 / 12 = 4 pixels wide and starts 48 / 4 = 12 pixels from the edges.
  p.setPen(QPen(QColor(0xD0, 0x20, 0x20), std::max(2, size / 12)));
  const int inset = size / 4;
  p.drawLine(inset, inset, size - inset, size - inset);
  p.drawLine(size - inset, inset, inset, size - inset);
  return image;
}

}  // namespace

bool IsThumbnailFile(const std::string& path) {
  const size_t dot = path.rfind('.');
  // A slash after the last dot means that the dot belongs to a folder: "/a.png/readme" has no
  // extension and is refused.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  if (ext.size() > 4) return false;
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (ext == "bmp" || ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "ico") return true;
  // Qt is asked for its formats once, at the first call that gets past the fixed extensions, and
  // the list is kept.
  static const QList<QByteArray> formats = QImageReader::supportedImageFormats();
  return (ext == "gif" || ext == "webp") && formats.contains(QByteArray::fromStdString(ext));
}

// name_ is cut from path_, not from the moved-from parameter, so path_ must stay declared before
// name_. Without a slash, npos + 1 wraps to 0 and the whole path becomes the name.
TThumbnailTile::TThumbnailTile(std::string path, int imageHeight, QWidget* parent)
    : QWidget(parent),
      path_(std::move(path)),
      name_(BytesToQString(std::string_view(path_).substr(path_.rfind('/') + 1))),
      imageHeight_(imageHeight) {
  setObjectName("frameX");
  setFocusPolicy(Qt::StrongFocus);
  setToolTip(name_);
  setAccessibleName(name_);
  Describe();
}

int TThumbnailTile::TileHeight(int imageHeight, const QFontMetrics& metrics) {
  return imageHeight + metrics.height() + 2 * kMargin;
}

int TThumbnailTile::TileWidth() const {
  // While loading, a square stands for the picture.
  const int area = state_ == TState::Loading ? imageHeight_ : image_.width();
  // At height 150 a loading tile is 150 + 10 = 160 wide; a picture 30 wide still gets 48 + 10 =
  // 58. The width can thus change when the picture arrives, and the page has to lay the strip out
  // again.
  return std::max(area, kMinArea) + 2 * kMargin;
}

// Reads state_ and the size of image_, so both must be set before the call.
void TThumbnailTile::Describe() {
  switch (state_) {
    case TState::Loading:
      setAccessibleDescription("loading");
      break;
    case TState::Ready:
      setAccessibleDescription(QString("picture %1 x %2").arg(image_.width()).arg(image_.height()));
      break;
    case TState::Failed:
      setAccessibleDescription("the picture cannot be read");
      break;
  }
}

void TThumbnailTile::SetImage(QImage image) {
  image_ = std::move(image);
  state_ = TState::Ready;
  Describe();
  update();
}

void TThumbnailTile::SetFailed(const QImage& errorPicture) {
  image_ = errorPicture;
  state_ = TState::Failed;
  Describe();
  update();
}

void TThumbnailTile::SetSelected(bool on) {
  if (selected_ == on) return;
  selected_ = on;
  update();
}

void TThumbnailTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), selected_ ? kSelectedColor : QColor(Qt::white));
  const QRect area(kMargin, kMargin, width() - 2 * kMargin, imageHeight_);
  if (state_ == TState::Loading) {
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawText(area, Qt::AlignCenter, "loading");
  } else {
    // At the top-left corner of the picture area.
    p.drawImage(area.topLeft(), image_);
    picturePainted_ = true;
  }
  const QRect caption(kMargin, kMargin + imageHeight_, width() - 2 * kMargin, fontMetrics().height());
  p.setPen(selected_ ? QColor(Qt::white) : QColor(Qt::black));
  p.drawText(caption, Qt::AlignHCenter | Qt::AlignVCenter,
             fontMetrics().elidedText(name_, Qt::ElideMiddle, caption.width()));
  if (hasFocus()) {
    p.setPen(QPen(selected_ ? QColor(Qt::white) : QColor(Qt::black), 1, Qt::DotLine));
    // Drawn with a one-pixel pen the outline reaches one pixel past the rectangle's size: on a
    // tile 100 wide it covers 1 to 98 and leaves one pixel free on both sides.
    p.drawRect(rect().adjusted(1, 1, -2, -2));
  }
}

void TThumbnailTile::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit Clicked();
  QWidget::mousePressEvent(event);
}

// The base handler is left out because it forwards to mousePressEvent, which would emit Clicked
// again. The first press of the double click has already done so.
void TThumbnailTile::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit Activated();
}

void TThumbnailTile::contextMenuEvent(QContextMenuEvent* event) {
  // From the keyboard the menu opens over the tile.
  const QPoint at =
      event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : mapToGlobal(rect().center());
  emit MenuRequested(at);
}

void TThumbnailTile::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      emit Activated();
      return;
    case Qt::Key_Left:
      emit StepRequested(-1);
      return;
    case Qt::Key_Right:
      emit StepRequested(1);
      return;
    case Qt::Key_Space:
      emit Clicked();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

TThumbnailsPage::TThumbnailsPage(IPrompter& prompter, QWidget* parent)
    : QWidget(parent), prompter_(prompter) {
  setObjectName("tsPreviewImages");
  setAccessibleName("Preview Images");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  sbPreviewImages = Named(new QScrollArea(this), "sbPreviewImages");
  sbPreviewImages->setAccessibleName("Preview Images");
  sbPreviewImages->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sbPreviewImages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The strip keeps the size Relayout gives it and may be wider than the viewport, which is what
  // the scroll bar moves through.
  sbPreviewImages->setWidgetResizable(false);
  sbPreviewImages->setBackgroundRole(QPalette::Base);
  panelImages = Named(new QWidget, "panelImages");
  panelImages->setAccessibleName("Thumbnails");
  panelImages->resize(1, 1);
  sbPreviewImages->setWidget(panelImages);
  v->addWidget(sbPreviewImages);

  menu_ = Named(new QMenu(this), "ImagePopupMenu");
  auto action = [this](const char* caption, const char* name,
                       void (TThumbnailsPage::*signal)(const QString&)) {
    connect(Named(menu_->addAction(caption), name), &QAction::triggered, this, [this, signal] {
      // The path is read when the action is chosen, not when the menu is built. MenuRequested
      // selects its tile before the pop-up opens, so the action applies to the tile under the
      // menu.
      const QString path = SelectedPath();
      if (!path.isEmpty()) emit(this->*signal)(path);
    });
  };
  action("Open / Execute", "ActionImageOpen", &TThumbnailsPage::OpenRequested);
  action("Open File Location", "ActionImageLocate", &TThumbnailsPage::LocateRequested);
  action("Open File Location (Lodexa)", "ActionImageLocateInLodexa",
         &TThumbnailsPage::LocateInLodexaRequested);

  // Scrolling brings the tiles in sight to the front of the queue (once per burst of scrolling).
  prioritizeTimer_.setSingleShot(true);
  prioritizeTimer_.setInterval(30);
  connect(&prioritizeTimer_, &QTimer::timeout, this, &TThumbnailsPage::PrioritizeVisible);
  connect(sbPreviewImages->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    // Starting a running timer restarts it, so the reordering comes 30 ms after the last scroll
    // step. With no tile waiting there is nothing to move forward.
    if (waiting_ > 0) prioritizeTimer_.start();
  });

  errorPicture_ = MakeErrorPicture(48);
  // The callback runs on a worker, where widgets must not be touched; the queued call carries the
  // work over to the window thread.
  loader_ = std::make_unique<TThumbnailLoader>(
      [this] { QMetaObject::invokeMethod(this, &TThumbnailsPage::TakeResults, Qt::QueuedConnection); });
}

// Waits for the workers while the page is still whole, since their callback posts to it.
TThumbnailsPage::~TThumbnailsPage() { loader_.reset(); }

void TThumbnailsPage::SetThumbnailHeight(int height) { height_ = std::clamp(height, kMinHeight, kMaxHeight); }

void TThumbnailsPage::SetMaxTiles(int count) { maxTiles_ = std::max(1, count); }

void TThumbnailsPage::SetWorkerThreads(int threads) { loader_->SetThreads(threads); }

// The vertical scroll bar is switched off, so a lower page would cut off the captions with no way
// to reach them.
int TThumbnailsPage::PreferredHeight() const {
  const int frame = 2 * sbPreviewImages->frameWidth();
  return TThumbnailTile::TileHeight(height_, fontMetrics()) +
         sbPreviewImages->horizontalScrollBar()->sizeHint().height() + frame;
}

void TThumbnailsPage::Clear() {
  // Results of the old round that are still on their way carry the old number and are dropped by
  // TakeResults. Without the new number, their tile index could hit a tile of the next round.
  round_ = loader_->NewRound();
  prioritizeTimer_.stop();
  for (TThumbnailTile* tile : tiles_) delete tile;
  tiles_.clear();
  paths_.clear();
  selected_ = -1;
  waiting_ = 0;
  panelImages->resize(1, 1);
}

int TThumbnailsPage::ShowImages(const std::vector<std::string>& paths) {
  Clear();
  // Skipped entries stay in paths_, so a tile index is not an index into it; take a tile's path
  // from the tile.
  paths_ = paths;
  const QString cacheRoot = ThumbnailCacheRoot();
  std::vector<TThumbnailLoader::TItem> items;
  for (const std::string& path : paths) {
    if (path.empty() || path[0] != '/') {
      prompter_.ShowMessage("Frame must be referenced using its full path");
      continue;
    }
    if (int(tiles_.size()) >= maxTiles_) {
      prompter_.ShowMessage("cannot add more than " + std::to_string(maxTiles_) + " frames");
      // Leaving the loop here tells the limit once: 250 good paths with a limit of 200 give 200
      // tiles and one message.
      break;
    }
    const int index = int(tiles_.size());
    auto* tile = new TThumbnailTile(path, height_, panelImages);
    connect(tile, &TThumbnailTile::Clicked, this, [this, index] { SelectTile(index); });
    connect(tile, &TThumbnailTile::Activated, this, [this, index] {
      SelectTile(index);
      emit OpenRequested(BytesToQString(tiles_[size_t(index)]->Path()));
    });
    connect(tile, &TThumbnailTile::MenuRequested, this, [this, index](const QPoint& at) {
      SelectTile(index);
      menu_->popup(at);
    });
    connect(tile, &TThumbnailTile::StepRequested, this, [this, index](int delta) {
      // At the ends the step stays on the same tile: Left on tile 0 gives 0 again.
      const int next = std::clamp(index + delta, 0, TileCount() - 1);
      SelectTile(next);
      // The focus moves along, so that the next arrow key starts from the new tile.
      tiles_[size_t(next)]->setFocus();
    });
    tiles_.push_back(tile);
    TThumbnailLoader::TItem item;
    item.Tile = index;
    item.Request.Path = path;
    item.Request.Height = height_;
    item.Request.CacheRoot = cacheRoot;
    items.push_back(std::move(item));
  }
  waiting_ = int(tiles_.size());
  Relayout();
  // Child widgets added to a parent that is already visible stay hidden until they are shown.
  for (TThumbnailTile* tile : tiles_) tile->show();
  loader_->Add(std::move(items));
  return TileCount();
}

void TThumbnailsPage::SelectTile(int i) {
  if (i < 0 || i >= TileCount()) return;
  if (TThumbnailTile* old = Tile(selected_)) old->SetSelected(false);
  selected_ = i;
  tiles_[size_t(i)]->SetSelected(true);
  sbPreviewImages->ensureWidgetVisible(tiles_[size_t(i)], 0, 0);
}

QString TThumbnailsPage::SelectedPath() const {
  const TThumbnailTile* tile = Tile(selected_);
  return tile ? BytesToQString(tile->Path()) : QString();
}

// Places the tiles from left to right without gaps. Three loading tiles at height 150 start at 0,
// 160 and 320; when the first gets a picture 190 wide it grows to 200, and the others move to 200
// and 360. PrioritizeVisible relies on this order of x.
void TThumbnailsPage::Relayout() {
  const int h = TThumbnailTile::TileHeight(height_, fontMetrics());
  int x = 0;
  for (TThumbnailTile* tile : tiles_) {
    const int w = tile->TileWidth();
    if (tile->geometry() != QRect(x, 0, w, h)) tile->setGeometry(x, 0, w, h);
    x += w;
  }
  panelImages->resize(std::max(1, x), h);
}

void TThumbnailsPage::TakeResults() {
  bool more = false;
  std::vector<TThumbnailLoader::TDone> batch = loader_->Take(kBatch, more);
  bool changed = false;
  for (TThumbnailLoader::TDone& done : batch) {
    if (done.Round != round_ || done.Tile < 0 || done.Tile >= TileCount()) continue;
    TThumbnailTile* tile = tiles_[size_t(done.Tile)];
    // A second result for the same tile must not lower waiting_ twice.
    if (tile->Loaded()) continue;
    if (done.Result.Image.isNull())
      tile->SetFailed(errorPicture_);
    else
      tile->SetImage(std::move(done.Result.Image));
    --waiting_;
    changed = true;
    emit TileLoaded(done.Tile);
  }
  // Once for the whole batch, because one changed width moves the tiles after it.
  if (changed) Relayout();
  // The rest in a later step, so that input and painting come in between.
  if (more) QMetaObject::invokeMethod(this, &TThumbnailsPage::TakeResults, Qt::QueuedConnection);
  // Testing `changed` keeps a batch of stale results from announcing a finished round again. A
  // round without tiles emits nothing.
  if (changed && waiting_ == 0) emit RoundLoaded();
}

void TThumbnailsPage::PrioritizeVisible() {
  const int left = sbPreviewImages->horizontalScrollBar()->value();
  const int right = left + sbPreviewImages->viewport()->width();
  // Tiles are in order of x: the first one in sight by binary search.
  auto first = std::partition_point(tiles_.begin(), tiles_.end(),
                                    [left](const TThumbnailTile* t) { return t->geometry().right() < left; });
  std::vector<int> visible;
  for (auto it = first; it != tiles_.end() && (*it)->x() < right; ++it)
    if (!(*it)->Loaded()) visible.push_back(int(it - tiles_.begin()));
  loader_->Prioritize(visible);
}

void TThumbnailsPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A wider viewport can bring further loading tiles in sight.
  if (waiting_ > 0) prioritizeTimer_.start();
}

}  // namespace lodexa
