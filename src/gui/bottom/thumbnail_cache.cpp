#include "gui/bottom/thumbnail_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace lodexa {

namespace {

// The width of a shown or stored picture in proportion to its height, at least one pixel.
int Proportional(int value, int numerator, int denominator) {
  return std::max(1, int(std::lround(double(value) * numerator / denominator)));
}

// `source` fitted into a square of `box` pixels, never enlarged.
QSize FitInBox(QSize source, int box) {
  if (source.width() <= box && source.height() <= box) return source;
  if (source.width() >= source.height()) return {box, Proportional(source.height(), box, source.width())};
  return {Proportional(source.width(), box, source.height()), box};
}

bool IsValidFor(const QImage& thumb, const QByteArray& uri, const struct stat& st) {
  if (thumb.text("Thumb::URI").toUtf8() != uri) return false;
  bool ok = false;
  const double mtime = thumb.text("Thumb::MTime").toDouble(&ok);
  if (!ok || int64_t(std::floor(mtime)) != int64_t(st.st_mtime)) return false;
  const QString size = thumb.text("Thumb::Size");
  return size.isEmpty() || size.toLongLong() == int64_t(st.st_size);
}

// Makes the missing folders of `dir` (an absolute path) with mode 0700.
bool MakeFolders(const QByteArray& dir) {
  for (qsizetype slash = dir.indexOf('/', 1);; slash = dir.indexOf('/', slash + 1)) {
    const QByteArray part = slash < 0 ? dir : dir.left(slash);
    if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) return false;
    if (slash < 0) return true;
  }
}

// Writes `png` to `target` through a temporary file of the same folder and a rename, so that a
// reader sees the whole file or none.
bool WriteAtomically(const QByteArray& target, const QByteArray& png) {
  static std::atomic<unsigned> counter{0};
  const QByteArray temp =
      target + "." + QByteArray::number(::getpid()) + "-" + QByteArray::number(counter.fetch_add(1)) + ".tmp";
  const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  for (qsizetype at = 0; ok && at < png.size();) {
    const ssize_t n = ::write(fd, png.constData() + at, size_t(png.size() - at));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    at += ok ? n : 0;
  }
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.constData(), target.constData()) == 0) return true;
  ::unlink(temp.constData());
  return false;
}

bool WriteThumbnail(const QString& root, const char* folder, const QString& file, QImage thumb,
                    const QByteArray& uri, const struct stat& st, QSize source) {
  thumb.setText("Thumb::URI", QString::fromUtf8(uri));
  thumb.setText("Thumb::MTime", QString::number(int64_t(st.st_mtime)));
  thumb.setText("Thumb::Size", QString::number(int64_t(st.st_size)));
  thumb.setText("Thumb::Image::Width", QString::number(source.width()));
  thumb.setText("Thumb::Image::Height", QString::number(source.height()));
  thumb.setText("Software", "Lodexa");
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!thumb.save(&buffer, "PNG")) return false;
  if (!MakeFolders(QFile::encodeName(root + "/" + folder))) return false;
  return WriteAtomically(QFile::encodeName(file), png);
}

QImage ForPainting(QImage image) {
  image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  return image;
}

}  // namespace

QSize FixedHeightSize(QSize source, int height) {
  if (source.isEmpty() || height <= 0) return {};
  // Never enlarged: a picture no higher than the thumbnail keeps its own size.
  if (source.height() <= height) return source;
  return {Proportional(source.width(), height, source.height()), height};
}

QByteArray ThumbnailUri(const std::string& path) {
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) absolute = std::string(cwd) + "/" + absolute;
  }
  // Kept as they are: letters, digits and !$&'()*+,-./:=@_~ ; every other byte as %XX.
  static const char kKept[] = "!$&'()*+,-./:=@_~";
  static const char kHex[] = "0123456789ABCDEF";
  QByteArray uri = "file://";
  uri.reserve(qsizetype(absolute.size()) + 16);
  for (unsigned char c : absolute) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum || (c != 0 && std::strchr(kKept, c))) {
      uri += char(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

QString ThumbnailCacheRoot() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && cache[0] == '/') return QFile::decodeName(cache) + "/thumbnails";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return QFile::decodeName(home) + "/.cache/thumbnails";
  return {};
}

QString ThumbnailCacheFile(const QString& root, const char* folder, const QByteArray& uri) {
  return root + "/" + folder + "/" + QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex() + ".png";
}

TThumbnailResult MakeThumbnail(const TThumbnailRequest& request) {
  TThumbnailResult r;
  struct stat st;
  if (::stat(request.Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return r;
  // Opened by its bytes, so that a name in any encoding is read.
  const int fd = ::open(request.Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return r;
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return r;
  }
  QImageReader reader(&file);
  reader.setAutoTransform(true);
  // A picture turned by its orientation tag is measured and shown the way it is seen.
  const QSize raw = reader.size();
  const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
  QImage whole;
  QSize source = turned ? raw.transposed() : raw;
  if (source.isEmpty()) {
    // Formats that tell their size only by decoding.
    whole = reader.read();
    r.Decoded = true;
    if (whole.isNull()) return r;
    source = whole.size();
  }
  r.SourceSize = source;
  const QSize shown = FixedHeightSize(source, request.Height);
  const int box = std::max(shown.width(), shown.height());
  int folder = -1;
  for (int i = 0; i < int(std::size(kThumbnailFolders)) && folder < 0; ++i)
    if (kThumbnailFolders[i].Box >= box) folder = i;
  const bool cached = folder >= 0 && !request.CacheRoot.isEmpty();
  const QByteArray uri = ThumbnailUri(request.Path);

  // The smallest cached size that is large enough, else the larger ones.
  if (cached)
    for (int i = folder; i < int(std::size(kThumbnailFolders)); ++i) {
      const QString name = ThumbnailCacheFile(request.CacheRoot, kThumbnailFolders[i].Name, uri);
      QImageReader thumbReader(name, "png");
      if (!thumbReader.canRead()) continue;
      const QImage thumb = thumbReader.read();
      // Stale or of another file: made again below.
      if (thumb.isNull() || !IsValidFor(thumb, uri, st)) continue;
      if (thumb.height() + 1 < shown.height()) continue;
      r.FromCache = true;
      r.Image = ForPainting(thumb.size() == shown
                                ? thumb
                                : thumb.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
      return r;
    }

  // The picture itself, decoded at the size to keep (formats such as JPEG decode smaller faster).
  const QSize keep = cached ? FitInBox(source, kThumbnailFolders[folder].Box) : shown;
  QImage thumb;
  if (!whole.isNull()) {
    thumb =
        whole.size() == keep ? whole : whole.scaled(keep, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  } else {
    if (keep != source) reader.setScaledSize(turned ? keep.transposed() : keep);
    thumb = reader.read();
    r.Decoded = true;
    if (thumb.isNull()) return r;
    if (thumb.size() != keep) thumb = thumb.scaled(keep, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  // Thumbnails of the thumbnails themselves are not kept.
  const bool insideCache =
      QByteArray::fromStdString(request.Path).startsWith(QFile::encodeName(request.CacheRoot) + "/");
  if (cached && !insideCache)
    r.Written = WriteThumbnail(request.CacheRoot, kThumbnailFolders[folder].Name,
                               ThumbnailCacheFile(request.CacheRoot, kThumbnailFolders[folder].Name, uri),
                               thumb, uri, st, source);
  r.Image = ForPainting(
      thumb.size() == shown ? thumb : thumb.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  return r;
}

}  // namespace lodexa
