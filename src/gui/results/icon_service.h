// The icons of the results list, one per file type, found off the window thread.
//
// The window asks while painting (Find): a known key answers at once from the cache; an unknown
// one is queued and the row is painted without an icon for now. One worker thread takes the
// queued keys, finds the MIME type of the extension (QMimeDatabase is thread-safe), looks the
// type's icon names up in the desktop's icon theme and loads the raster file it finds as a QImage
// of the list's icon size; after a batch it asks the window thread (queued) to take the new icons,
// which builds each QIcon from its image once and signals IconsArrived for one repaint.
//
// Why the theme lookup is our own rather than QIcon::fromTheme: QIcon and QPixmap belong to the
// window thread, and a theme lookup there reads folders and icon files from disk. Resolving the
// icon file and decoding it on the worker keeps every disk access off the window thread; the
// window thread only wraps a finished image. Only when the theme has no raster file for a type
// (an SVG-only theme, which needs Qt's icon engines) does the window thread fall back to
// QIcon::fromTheme, once per key, in the batch and never while painting.
#pragma once

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lodexa {

// The icon files of a freedesktop icon theme: its index.theme folders, the themes it inherits and
// hicolor, then the flat fallback folders. Reads the disk; used by the icon worker only.
class TIconThemeFiles {
 public:
  TIconThemeFiles(QStringList searchPaths, QString theme, QString fallbackTheme, QStringList flatPaths);

  // The raster file (PNG or XPM) of the first of `names` that the themes have, at the size
  // closest to `size` pixels; empty when none. `vectorOnly` tells that a name was found only as a
  // scalable (SVG) file.
  QString Find(const QStringList& names, int size, bool* vectorOnly = nullptr);

 private:
  enum class TDirType { Fixed, Scalable, Threshold };
  struct TDir {
    QString Path;
    int Size = 0, Scale = 1, MinSize = 0, MaxSize = 0, Threshold = 2;
    TDirType Type = TDirType::Threshold;
  };
  struct TTheme {
    QString Name;
    std::vector<TDir> Dirs;
  };
  void LoadChain();
  void LoadTheme(const QString& name, QSet<QString>& seen);
  const QSet<QString>& FilesOf(const QString& dir);
  QString LookupInTheme(const TTheme& theme, const QString& name, int size, bool& vectorOnly);

  QStringList searchPaths_, flatPaths_;
  QString theme_, fallbackTheme_;
  bool loaded_ = false;
  std::vector<TTheme> chain_;
  std::unordered_map<std::string, QSet<QString>> filesByDir_;
};

class TIconService : public QObject {
  Q_OBJECT
 public:
  // Icons of `iconSize` logical pixels, from the theme the application uses now.
  explicit TIconService(int iconSize, QObject* parent = nullptr);
  // Stops the worker and waits for it; a batch it had posted is dropped with this object.
  ~TIconService() override;

  // The icon of a key (a lower-case extension with its dot, "" for a name without one, "folder"):
  // true with `icon` set (a null icon when the type has none) when it is known; otherwise the key
  // is queued for the worker and the answer is false.
  bool Find(const std::string& key, QIcon& icon);
  // Forgets the queued keys (the list scrolled: only the rows shown now matter).
  void ClearRequests();

  // Keys the worker has looked up, and keys waiting.
  size_t Lookups() const { return lookups_.load(); }
  size_t Pending() const;

 signals:
  // New icons entered the cache (on the window thread, once per batch).
  void IconsArrived();

 private:
  struct TResolved {
    std::string Key;
    QImage Image;
    QStringList Names;  // for the window thread when the theme has the icon only as SVG
  };
  void Run();
  TResolved Resolve(const std::string& key);
  void TakeBatch();

  const int iconSize_;
  const qreal scale_;
  TIconThemeFiles theme_;
  // Window thread only.
  std::unordered_map<std::string, QIcon> cache_;
  // Shared with the worker.
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::set<std::string> requests_;
  std::vector<TResolved> done_;
  bool posted_ = false;
  bool stop_ = false;
  // Worker only: keys resolved already (a request for one waits for its batch to be taken).
  std::unordered_set<std::string> resolved_;
  std::atomic<size_t> lookups_{0};
  std::thread worker_;
};

}  // namespace lodexa
