#include "byte_text.h"

namespace lodexa {

namespace {

// Length of the valid UTF-8 sequence starting at p (0 when it is not valid).
size_t ValidSequence(const unsigned char* p, size_t left) {
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (left <= need) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (size_t i = 2; i <= need; ++i)
    if ((p[i] & 0xC0) != 0x80) return 0;
  return need + 1;
}

}  // namespace

QString BytesToQString(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  // The common case: valid UTF-8 throughout.
  size_t i = 0;
  while (i < n) {
    size_t len = ValidSequence(p + i, n - i);
    if (len == 0) break;
    i += len;
  }
  if (i == n) return QString::fromUtf8(bytes.data(), qsizetype(n));
  QString out;
  out.reserve(qsizetype(n));
  size_t start = 0;
  i = 0;
  while (i < n) {
    size_t len = ValidSequence(p + i, n - i);
    if (len) {
      i += len;
      continue;
    }
    out += QString::fromUtf8(bytes.data() + start, qsizetype(i - start));
    out += QChar(char16_t(0xDC00 + p[i]));
    ++i;
    start = i;
  }
  out += QString::fromUtf8(bytes.data() + start, qsizetype(n - start));
  return out;
}

std::string QStringToBytes(const QString& text) {
  bool escaped = false;
  for (QChar c : text) {
    ushort u = c.unicode();
    if (u >= 0xDC80 && u <= 0xDCFF) {
      escaped = true;
      break;
    }
  }
  if (!escaped) return text.toStdString();
  std::string out;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    ushort u = text[i].unicode();
    // A lone low surrogate (not preceded by a high one) that came from an invalid byte.
    bool lone = u >= 0xDC80 && u <= 0xDCFF && !(i > 0 && text[i - 1].isHighSurrogate());
    if (!lone) continue;
    out += text.mid(start, i - start).toStdString();
    out.push_back(char(u - 0xDC00));
    start = i + 1;
  }
  out += text.mid(start).toStdString();
  return out;
}

}  // namespace lodexa
