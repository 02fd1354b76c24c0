/*
 * Turns a file-type key into a small icon in two stages. The worker takes keys from the queue,
 * maps each to MIME icon names, picks a raster file through TIconThemeFiles and decodes it;
 * TakeBatch then builds the QIcons on the window thread and fills the cache that Find reads. The
 * mutex guards the queue, the finished batch and the two flags, while the cache and the set of
 * resolved keys each belong to one thread and need no lock. Theme descriptions and folder listings
 * are read once and kept as long as the service lives.
 */
#include "gui/results/icon_service.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPixmap>
#include <cmath>
#include <limits>

namespace lodexa {

namespace {

// The sections of an index.theme file: [name] followed by key=value lines.
std::vector<std::pair<QString, QHash<QString, QString>>> ReadIniSections(const QString& file) {
  std::vector<std::pair<QString, QHash<QString, QString>>> sections;
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return sections;
  const QList<QByteArray> lines = f.readAll().split('\n');
  for (const QByteArray& raw : lines) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    if (line.startsWith('[') && line.endsWith(']')) {
      sections.emplace_back(line.mid(1, line.size() - 2), QHash<QString, QString>());
      continue;
    }
    const qsizetype eq = line.indexOf('=');
    // Text before the first section, lines without "=" and lines with an empty key are skipped. A
    // key repeated within a section keeps its last value.
    if (eq <= 0 || sections.empty()) continue;
    sections.back().second.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
  }
  return sections;
}

// A missing key gives the fallback as well, because toInt fails on an empty string.
int IntOr(const QHash<QString, QString>& keys, const char* key, int fallback) {
  bool ok = false;
  const int v = keys.value(key).toInt(&ok);
  return ok ? v : fallback;
}

// Qt's theme folders and then the freedesktop ones ($HOME/.icons, $XDG_DATA_HOME/icons, each of
// $XDG_DATA_DIRS/icons): some platform plugins give Qt only its resource folder.
QStringList ThemeFolders() {
  // The order of this list is the search order: LoadTheme takes the first index.theme it meets, so
  // Qt's own paths win over the folders added here.
  QStringList folders = QIcon::themeSearchPaths();
  const QString home = qEnvironmentVariable("HOME");
  if (!home.isEmpty()) folders << home + "/.icons";
  QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  if (dataHome.isEmpty() && !home.isEmpty()) dataHome = home + "/.local/share";
  if (!dataHome.isEmpty()) folders << dataHome + "/icons";
  QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
  // Without the variable the standard's defaults apply, which adds /usr/local/share/icons before
  // /usr/share/icons.
  if (dataDirs.isEmpty()) dataDirs = "/usr/local/share:/usr/share";
  for (const QString& d : dataDirs.split(':', Qt::SkipEmptyParts)) folders << d + "/icons";
  folders.removeDuplicates();
  return folders;
}

// Folders that hold icons directly, without theme or size subfolders. Find turns to them for a
// name only after the whole theme chain had no raster file for it.
QStringList FlatFolders() {
  QStringList folders = QIcon::fallbackSearchPaths();
  folders << "/usr/share/pixmaps";
  folders.removeDuplicates();
  return folders;
}

}  // namespace

// Only stores paths and names. The first Find reads the index files, which keeps that disk access
// on the worker although the object is built on the window thread.
TIconThemeFiles::TIconThemeFiles(QStringList searchPaths, QString theme, QString fallbackTheme,
                                 QStringList flatPaths)
    : searchPaths_(std::move(searchPaths)),
      flatPaths_(std::move(flatPaths)),
      theme_(std::move(theme)),
      fallbackTheme_(std::move(fallbackTheme)) {}

// Appends the theme and then, depth first, its parents, so that a theme is searched before those
// it inherits. `seen` ends inheritance cycles and keeps a theme reached by two ways from entering
// the chain twice.
void TIconThemeFiles::LoadTheme(const QString& name, QSet<QString>& seen) {
  if (name.isEmpty() || seen.contains(name)) return;
  seen.insert(name);
  TTheme theme;
  theme.Name = name;
  QString inherits;
  for (const QString& base : searchPaths_) {
    const QString index = base + "/" + name + "/index.theme";
    if (!QFile::exists(index)) continue;
    const auto sections = ReadIniSections(index);
    QHash<QString, QHash<QString, QString>> byName;
    for (const auto& [section, keys] : sections) byName.insert(section, keys);
    const QHash<QString, QString> head = byName.value("Icon Theme");
    inherits = head.value("Inherits");
    QStringList dirs = head.value("Directories").split(',', Qt::SkipEmptyParts);
    dirs += head.value("ScaledDirectories").split(',', Qt::SkipEmptyParts);
    for (const QString& d : dirs) {
      const QString sub = d.trimmed();
      const QHash<QString, QString> keys = byName.value(sub);
      TDir dir;
      dir.Path = sub;
      dir.Size = IntOr(keys, "Size", 0);
      // A folder that has no section of its own, or no positive Size, cannot be compared with a
      // wanted size and is left out.
      if (dir.Size <= 0) continue;
      dir.Scale = std::max(1, IntOr(keys, "Scale", 1));
      dir.MinSize = IntOr(keys, "MinSize", dir.Size);
      dir.MaxSize = IntOr(keys, "MaxSize", dir.Size);
      dir.Threshold = IntOr(keys, "Threshold", 2);
      // A missing or unknown Type counts as Threshold.
      const QString type = keys.value("Type", "Threshold");
      dir.Type = type == "Fixed"      ? TDirType::Fixed
                 : type == "Scalable" ? TDirType::Scalable
                                      : TDirType::Threshold;
      theme.Dirs.push_back(dir);
    }
    // One index.theme describes the theme, but its subfolders may be spread over several search
    // paths; LookupInTheme therefore tries them all.
    break;
  }
  // A theme without usable folders is not searched itself, yet its parents still are.
  if (!theme.Dirs.empty()) chain_.push_back(std::move(theme));
  for (const QString& parent : inherits.split(',', Qt::SkipEmptyParts)) LoadTheme(parent.trimmed(), seen);
}

// The flag is set even if no theme is found, so the search is not repeated for each key. hicolor
// comes last, and `seen` makes that call do nothing when another theme has already inherited it.
void TIconThemeFiles::LoadChain() {
  loaded_ = true;
  QSet<QString> seen;
  LoadTheme(theme_, seen);
  LoadTheme(fallbackTheme_, seen);
  LoadTheme("hicolor", seen);
}

// Lists a folder once and remembers the names, including an empty set for a missing folder, so
// later lookups need no disk access. The returned reference stays valid while the map grows, since
// an unordered_map does not move its elements.
const QSet<QString>& TIconThemeFiles::FilesOf(const QString& dir) {
  const std::string key = dir.toStdString();
  auto it = filesByDir_.find(key);
  if (it != filesByDir_.end()) return it->second;
  QSet<QString> files;
  for (const QString& f : QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot)) files.insert(f);
  return filesByDir_.emplace(key, std::move(files)).first->second;
}

// A folder that matches the size and has a raster file ends the search at once. Otherwise the
// nearest folder with such a file wins, and the earlier one on a tie. `vectorOnly` is only ever
// set here, never cleared; Find resets it when a raster file turns up elsewhere.
QString TIconThemeFiles::LookupInTheme(const TTheme& theme, const QString& name, int size, bool& vectorOnly) {
  // Pixel sizes: a folder of Size 16 and Scale 2 holds 32-pixel pictures.
  auto matches = [size](const TDir& d) {
    switch (d.Type) {
      case TDirType::Fixed:
        return d.Size * d.Scale == size;
      case TDirType::Scalable:
        return d.MinSize * d.Scale <= size && size <= d.MaxSize * d.Scale;
      case TDirType::Threshold:
        // Size 16 with Threshold 2 accepts 14 to 18 pixels at Scale 1, and 28 to 36 at Scale 2.
        return (d.Size - d.Threshold) * d.Scale <= size && size <= (d.Size + d.Threshold) * d.Scale;
    }
    return false;
  };
  // Tells by how many pixels the wanted size misses the folder's range: 64 pixels asked of a
  // Scalable folder with MaxSize 48 and Scale 1 gives 16.
  auto distance = [size](const TDir& d) {
    int low = d.Size, high = d.Size;
    if (d.Type == TDirType::Scalable) low = d.MinSize, high = d.MaxSize;
    if (d.Type == TDirType::Threshold) low = d.Size - d.Threshold, high = d.Size + d.Threshold;
    if (size < low * d.Scale) return low * d.Scale - size;
    if (size > high * d.Scale) return size - high * d.Scale;
    return d.Type == TDirType::Fixed ? std::abs(d.Size * d.Scale - size) : 0;
  };
  const QString png = name + ".png", xpm = name + ".xpm", svg = name + ".svg";
  QString best;
  int bestDistance = std::numeric_limits<int>::max();
  for (const TDir& d : theme.Dirs) {
    const bool exact = matches(d);
    const int dist = exact ? 0 : distance(d);
    // Folders no nearer than the best hit are skipped before their listing is read. `bestDistance`
    // changes only with an actual file, so a near folder lacking the icon does not hide a farther
    // one that has it.
    if (dist >= bestDistance) continue;
    for (const QString& base : searchPaths_) {
      const QString dir = base + "/" + theme.Name + "/" + d.Path;
      const QSet<QString>& files = FilesOf(dir);
      if (files.isEmpty()) continue;
      QString found;
      if (files.contains(png))
        found = dir + "/" + png;
      else if (files.contains(xpm))
        found = dir + "/" + xpm;
      else if (files.contains(svg))
        vectorOnly = true;
      if (found.isEmpty()) continue;
      if (exact) return found;
      best = found;
      bestDistance = dist;
      break;
    }
  }
  return best;
}

// Each name goes through all themes and flat folders before the next name is tried, so a specific
// icon in hicolor beats a generic one in the chosen theme.
QString TIconThemeFiles::Find(const QStringList& names, int size, bool* vectorOnly) {
  if (!loaded_) LoadChain();
  bool vector = false;
  for (const QString& name : names) {
    if (name.isEmpty()) continue;
    for (const TTheme& theme : chain_) {
      const QString file = LookupInTheme(theme, name, size, vector);
      if (!file.isEmpty()) {
        if (vectorOnly) *vectorOnly = false;
        return file;
      }
    }
    for (const QString& flat : flatPaths_) {
      const QSet<QString>& files = FilesOf(flat);
      for (const QString& ext : {QStringLiteral(".png"), QStringLiteral(".xpm")})
        if (files.contains(name + ext)) {
          if (vectorOnly) *vectorOnly = false;
          return flat + "/" + name + ext;
        }
    }
  }
  if (vectorOnly) *vectorOnly = vector;
  return {};
}

TIconService::TIconService(int iconSize, QObject* parent)
    : QObject(parent),
      iconSize_(iconSize),
      scale_(qApp ? qApp->devicePixelRatio() : 1.0),
      theme_(ThemeFolders(), QIcon::themeName(), QIcon::fallbackThemeName(), FlatFolders()) {
  // Started last, when everything the worker reads has been constructed. Scale and theme names
  // were taken above, so the worker need not ask the application for them.
  worker_ = std::thread([this] { Run(); });
}

TIconService::~TIconService() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
    requests_.clear();
  }
  wake_.notify_all();
  worker_.join();
}

bool TIconService::Find(const std::string& key, QIcon& icon) {
  auto it = cache_.find(key);
  if (it != cache_.end()) {
    icon = it->second;
    return true;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A key already waiting needs no second wake-up.
    if (!requests_.insert(key).second) return false;
  }
  wake_.notify_one();
  return false;
}

void TIconService::ClearRequests() {
  std::lock_guard<std::mutex> lock(mu_);
  requests_.clear();
}

size_t TIconService::Pending() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_.size();
}

void TIconService::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !requests_.empty(); });
    if (stop_) return;
    const std::string key = *requests_.begin();
    requests_.erase(requests_.begin());
    // A key resolved before waits in a batch the window has not taken yet.
    if (resolved_.insert(key).second) {
      // The lock is released during the lookup, so that Find on the window thread never waits for
      // the disk or for decoding.
      lock.unlock();
      TResolved r = Resolve(key);
      lookups_.fetch_add(1);
      lock.lock();
      done_.push_back(std::move(r));
    }
    // One hand-over per batch: when the queue ran dry, unless the last one is still waiting.
    if (requests_.empty() && !done_.empty() && !posted_) {
      posted_ = true;
      QMetaObject::invokeMethod(this, &TIconService::TakeBatch, Qt::QueuedConnection);
    }
  }
}

TIconService::TResolved TIconService::Resolve(const std::string& key) {
  TResolved r;
  r.Key = key;
  if (key == "folder") {
    r.Names = {"folder"};
  } else {
    static const QMimeDatabase mimes;
    // By name only: "x.ext" never touches the disk.
    const QMimeType type = mimes.mimeTypeForFile("x" + QString::fromUtf8(key), QMimeDatabase::MatchExtension);
    // The names run from specific to general: ".txt" gives "text-plain" and then "text-x-generic",
    // which the next line would add again and removeDuplicates drops.
    r.Names = {type.iconName(), type.genericIconName()};
    r.Names << (type.inherits("text/plain") ? "text-x-generic" : "application-x-generic");
    r.Names.removeDuplicates();
  }
  // An icon size of 16 at a scale of 1.5 asks for 24 pixels.
  const int pixels = int(std::lround(iconSize_ * scale_));
  bool vectorOnly = false;
  const QString file = theme_.Find(r.Names, pixels, &vectorOnly);
  // The names left in the result steer TakeBatch: with names it tries Qt's theme lookup, with none
  // it stores a null icon.
  if (file.isEmpty()) {
    // Only a scalable icon: the window thread renders it through Qt's icon engines.
    if (!vectorOnly) r.Names.clear();
    return r;
  }
  QImageReader reader(file);
  const QSize size = reader.size();
  // The proportions are kept: a 48x24 picture fitted into 16 pixels becomes 16x8.
  if (size.isValid() && size != QSize(pixels, pixels))
    reader.setScaledSize(size.scaled(pixels, pixels, Qt::KeepAspectRatio));
  QImage image = reader.read();
  // A file that cannot be decoded leaves the names in place, so the window thread still tries the
  // theme.
  if (image.isNull()) return r;
  image.convertTo(QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale_);
  r.Image = std::move(image);
  return r;
}

void TIconService::TakeBatch() {
  std::vector<TResolved> batch;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Taking the results and clearing the flag under one lock means that a result finished later
    // finds `posted_` false and gets a hand-over of its own.
    batch.swap(done_);
    posted_ = false;
  }
  if (batch.empty()) return;
  for (TResolved& r : batch) {
    QIcon icon;
    if (!r.Image.isNull()) {
      icon = QIcon(QPixmap::fromImage(std::move(r.Image)));
    } else {
      for (const QString& name : r.Names) {
        const QIcon themed = QIcon::fromTheme(name);
        if (themed.isNull()) continue;
        // Rendered here once, so that painting never loads the file.
        const QPixmap pixmap = themed.pixmap(QSize(iconSize_, iconSize_), scale_);
        if (!pixmap.isNull()) icon = QIcon(pixmap);
        break;
      }
    }
    // A null icon is stored too. The worker resolves a key only once, so a key left out here would
    // be requested at each paint and never answered.
    cache_[r.Key] = icon;
  }
  emit IconsArrived();
}

}  // namespace lodexa
