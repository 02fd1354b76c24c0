/*
 * Collects the packaged PNGs whose names end in the suffix into one icon; images that fail to
 * decode are left out, so the icon can be empty.
 */
#include "app_icon.h"

#include <QPixmap>
#include <string>

#include "app/packaged_files.h"

namespace lodexa {

QIcon LodexaAppIcon() {
  QIcon icon;
  const std::string suffix = "/apps/lodexa.png";
  for (const std::string& name : PackagedFileNames("icons/hicolor/")) {
    // The size test comes first because the subtraction would wrap for shorter names.
    if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    std::string_view bytes = PackagedFile(name);
    QPixmap pixmap;
    if (pixmap.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), uint(bytes.size()), "PNG"))
      icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace lodexa
