/*
 * Converts between raw bytes and QString so that text which is not valid UTF-8 survives the round
 * trip. BytesToQString checks the whole input first and converts it in one go when it is valid;
 * otherwise it decodes the valid runs and escapes the bytes between them. QStringToBytes reverses
 * the escapes.
 */
#include "byte_text.h"

#include "base/utf8.h"

namespace lodexa {

QString BytesToQString(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  // The common case: valid UTF-8 throughout.
  size_t i = 0;
  while (i < n) {
    size_t len = Utf8SequenceLength(p + i, n - i);
    if (len == 0) break;
    i += len;
  }
  if (i == n) return QString::fromUtf8(bytes.data(), qsizetype(n));
  QString out;
  out.reserve(qsizetype(n));
  size_t start = 0;
  i = 0;
  while (i < n) {
    size_t len = Utf8SequenceLength(p + i, n - i);
    if (len) {
      i += len;
      continue;
    }
    out += QString::fromUtf8(bytes.data() + start, qsizetype(i - start));
    // Byte 0xFF becomes U+DCFF, and the scan goes on at the next byte.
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
    // The low half of a real surrogate pair can match too; the second loop tells the two apart.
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
