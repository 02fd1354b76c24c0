// Thumbnails of pictures, and the freedesktop thumbnail cache they are shared through with the
// file managers: $XDG_CACHE_HOME/thumbnails/{normal,large,x-large,xx-large}/MD5(URI).png, where
// URI is "file://" + the percent-encoded absolute path and each folder holds pictures that fit in
// a square of 128, 256, 512 or 1024 pixels. A cached file counts when its "Thumb::URI" text key
// names the file and its "Thumb::MTime" (and "Thumb::Size", when present) match the file; new
// ones are written under a temporary name in the same folder and renamed (mode 0600, folders
// 0700). Everything here runs on worker threads (QImage and QImageReader are thread-safe).
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <string>

namespace lodexa {

struct TThumbnailFolder {
  const char* Name;
  int Box;
};
inline constexpr TThumbnailFolder kThumbnailFolders[] = {
    {"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};

// The size a picture of `source` size is shown at for a thumbnail `height` pixels high: that
// height and the width in proportion, but never larger than the picture itself.
QSize FixedHeightSize(QSize source, int height);

// "file://" + the absolute path, percent-encoded as the desktop's file managers do it.
QByteArray ThumbnailUri(const std::string& path);
// $XDG_CACHE_HOME/thumbnails, or ~/.cache/thumbnails.
QString ThumbnailCacheRoot();
// The cache file of `uri` in folder `folder` ("normal", "large", ...) of `root`.
QString ThumbnailCacheFile(const QString& root, const char* folder, const QByteArray& uri);

struct TThumbnailRequest {
  std::string Path;  // absolute, bytes
  int Height = 150;
  QString CacheRoot;  // empty: no cache
};

struct TThumbnailResult {
  QImage Image;            // at the shown size; null when the file could not be read
  QSize SourceSize;        // of the picture in the file
  bool FromCache = false;  // read from a cached thumbnail
  bool Decoded = false;    // the picture file itself was decoded
  bool Written = false;    // a new cache file was written
};

// Reads a valid cached thumbnail or decodes the picture (scaled while decoding where the format
// allows it), writes the cache file, and returns the picture at its shown size.
TThumbnailResult MakeThumbnail(const TThumbnailRequest& request);

}  // namespace lodexa
