#include "core/formats/format.h"

#include "core/base/characters.h"
#include "core/formats/fixed_width.h"

#include <QFileInfo>
#include <array>
#include <stdexcept>

namespace formats {
namespace {

DrawnMakers drawn;  // set before main by the library that draws

}  // namespace

void SetDrawnMakers(const DrawnMakers& makers) { drawn = makers; }

const std::vector<Info>& Table() {
  static const std::vector<Info> table = {
      {Kind::Page, "page", "html", "ページ（変換と同じ HTML）"},
      {Kind::Web, "web", "html", "Web ページ（縦横比を保つ）"},
      {Kind::Text, "text", "txt", "テキスト"},
      {Kind::Ansi, "ansi", "ans", "ANSI カラーテキスト（端末用）"},
      {Kind::Svg, "svg", "svg", "SVG 画像"},
      {Kind::Png, "png", "png", "PNG 画像"},
  };
  return table;
}

const Info& InfoOf(Kind kind) {
  for (const Info& info : Table())
    if (info.kind == kind) return info;
  return Table().front();
}

const Info* Find(QStringView name) {
  for (const Info& info : Table())
    if (name == QLatin1String(info.name)) return &info;
  return nullptr;
}

QString OutputName(const QString& given, const QString& picture, const Info& format) {
  if (given.isEmpty()) return {};
  QString name = given;
  for (const QLatin1String html : {QLatin1String(".html"), QLatin1String(".htm")})
    if (name.endsWith(html, Qt::CaseInsensitive)) {
      name.chop(html.size());
      break;
    }
  // The web page's name says which of the two pages it holds, beside the page's own.
  const QString extension = (format.kind == Kind::Web ? QStringLiteral(".web.") : QStringLiteral(".")) +
                            QLatin1String(format.extension);
  if (format.kind != Kind::Page && !picture.isEmpty() &&
      QFileInfo(name + extension).absoluteFilePath() == QFileInfo(picture).absoluteFilePath())
    name += QStringLiteral(".art");
  return name + extension;
}

QString WithExtension(const QString& fileName, const Info& format) {
  const QString extension = u'.' + QLatin1String(format.extension);
  const bool html = extension == QLatin1String(".html");  // .htm is HTML too
  if (fileName.endsWith(extension, Qt::CaseInsensitive) ||
      (html && fileName.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive)))
    return fileName;
  return fileName + extension;
}

std::unique_ptr<Format> Make(const Job& job) {
  switch (job.kind) {
    case Kind::Page: return nullptr;
    case Kind::Web: return MakeWeb(job);
    case Kind::Ansi: return MakeAnsi(job);
    case Kind::Text: return MakeText(job);
    case Kind::Svg: return MakeSvg(job);
    case Kind::Png: break;
  }
  return drawn.make ? drawn.make(job) : nullptr;
}

double HeldBytes(const Job& job) {
  const double columns = sampling::ColumnCount(job.cells.columnBound);
  const double rowOfCells = columns * (sizeof(Look) + sizeof(int32_t));
  const double textBytes = double(Utf8(job.cellText).size()) * 5 + 16;  // escaped, in a run's tags
  switch (job.kind) {
    case Kind::Page: return sampling::WriterBytes(job.cells);
    case Kind::Png: return rowOfCells + (drawn.heldBytes ? drawn.heldBytes(job) : 0);
    default: break;
  }
  // Every cell may open a run of its own: its tags and its text.
  return rowOfCells + columns * (64 + textBytes) + 4096;
}

double ExactBytes(const Job& job) { return job.kind == Kind::Page ? sampling::PageBytes(job.cells) : -1; }

PictureSize PictureSizeOf(const Job& job) {
  return job.kind == Kind::Png && drawn.size ? drawn.size(job) : PictureSize{};
}

bool Write(const Job& job, const std::function<bool(const char*, size_t)>& append,
           const std::function<void(size_t)>& tick) {
  if (job.kind == Kind::Page) return WritePage(job, append, tick);
  const std::unique_ptr<Format> format = Make(job);
  if (!format) return true;
  sampling::CellRows rows(job.cells);
  OutputBuffer out;
  format->Header(out);
  const bool stopped = rows.Each([&](const Look* cells, size_t count) {
    format->Row(cells, count, out);
    tick(count);
    if (format->Failed() || append(out.data(), out.size())) return true;
    out.clear();
    return false;
  });
  if (stopped) return true;
  format->Footer(out);
  return format->Failed() || append(out.data(), out.size());
}

std::string FontFamilies(char quote) {
  std::string families;
  for (const char* family : kTrueFamilies) families += quote + std::string(family) + quote + ',';
  return families + "monospace";
}

std::string Utf8(const QString& text) { return base::Writable(text).toStdString(); }

std::string Escaped(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

const CellText* EscapedGlyphs() {
  static const std::array<CellText, 256> glyphs = [] {
    std::array<CellText, 256> table;
    for (const char glyph : page::kGlyphRamp) table[uint8_t(glyph)] = CellText(Escaped(std::string(1, glyph)));
    return table;
  }();
  return glyphs.data();
}

namespace {
// Each byte's two hexadecimal digits.
struct HexPairs {
  char pair[256][2];
  HexPairs() {
    static const char digits[] = "0123456789abcdef";
    for (int v = 0; v < 256; ++v) {
      pair[v][0] = digits[v >> 4];
      pair[v][1] = digits[v & 15];
    }
  }
};
const HexPairs kHex;
}  // namespace

char* PutHex(char* p, const Look& look) {
  std::memcpy(p, kHex.pair[look.red & 0xFF], 2);
  std::memcpy(p + 2, kHex.pair[look.green & 0xFF], 2);
  std::memcpy(p + 4, kHex.pair[look.blue & 0xFF], 2);
  return p + 6;
}

char* PutNumber(char* p, uint64_t v) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) *p++ = digits[--n];
  return p;
}

}  // namespace formats
