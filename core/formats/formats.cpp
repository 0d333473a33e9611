/*
 * Picks the writer for a job and pushes its output out row by row. Write either hands an untuned
 * page to WritePage or asks Make for a Format, then feeds it header, rows and footer through one
 * OutputBuffer that goes to append. The rows are sampled from the job, taken from its ready art
 * cells, or made by a stream as the picture is read. PNG goes through the makers set with
 * SetDrawnMakers. The rest serves this path: names, size estimates, and the text and number
 * helpers that build output.
 */
#include "core/formats/format.h"

#include "core/base/characters.h"
#include "core/formats/art_choices.h"
#include "core/formats/fixed_width.h"

#include <QFileInfo>
#include <array>
#include <stdexcept>

namespace formats {
namespace {

DrawnMakers drawn;  // set before main by the library that draws

}  // namespace

void SetDrawnMakers(const DrawnMakers& makers) { drawn = makers; }

// Built on the first call and kept for the whole run, so references and pointers into it stay
// valid. Page must stay first: InfoOf falls back to the front entry.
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

// The match is exact, case included; an unknown name gives null.
const Info* Find(QStringView name) {
  for (const Info& info : Table())
    if (name == QLatin1String(info.name)) return &info;
  return nullptr;
}

// Given "cat.html", PNG gives "cat.png" and Web gives "cat.web.html"; an empty name stays empty.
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
  // Keeps the output from taking the source picture's own name: "cat.html" made from "cat.png" as
  // PNG becomes "cat.art.png". Absolute paths are compared, so a relative and a full spelling of
  // one file still match.
  if (format.kind != Kind::Page && !picture.isEmpty() &&
      QFileInfo(name + extension).absoluteFilePath() == QFileInfo(picture).absoluteFilePath())
    name += QStringLiteral(".art");
  return name + extension;
}

// Another extension is kept, not replaced: "a.jpg" becomes "a.jpg.png" for PNG.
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
    // Null for an untuned page, which Write sends to WritePage before it gets here.
    case Kind::Page: return Tuned(job) ? MakeArtPage(job) : nullptr;
    case Kind::Web: return MakeWeb(job);
    case Kind::Ansi: return MakeAnsi(job);
    case Kind::Text: return MakeText(job);
    case Kind::Svg: return MakeSvg(job);
    case Kind::Png: break;
  }
  return drawn.make ? drawn.make(job) : nullptr;
}

double HeldBytes(const Job& job) {
  // Counted in double, so huge column counts cannot overflow an integer.
  const double columns = sampling::ColumnCount(job.cells.columnBound);
  double rowOfCells = columns * (sizeof(Look) + sizeof(Cell) + sizeof(int32_t));
  // The art layer's cells made from the picture while they are written.
  if (Tuned(job) && !job.artCells) rowOfCells += art::CellStream::HeldBytes(ArtJobOf(job));
  // For text of 3 bytes this is 31, so 100 untuned columns add 100 * (64 + 31) + 4096 = 13596
  // bytes to the row of cells.
  const double textBytes = double(Utf8(job.cellText).size()) * 5 + 16;  // escaped, in a run's tags
  switch (job.kind) {
    case Kind::Page:
      if (!Tuned(job)) return sampling::WriterBytes(job.cells);
      break;
    case Kind::Png: return rowOfCells + (drawn.heldBytes ? drawn.heldBytes(job) : 0);
    default: break;
  }
  // Every cell may open a run of its own: its tags (a background and a
  // block's shapes too) and its text.
  return rowOfCells + columns * ((Tuned(job) ? 256 : 64) + textBytes) + 4096;
}

// Only a custom text repeated whole is wider than one column; the floor of 1 covers a text that
// measures zero.
int CellColumns(const Job& job) {
  if (job.cells.mode != page::CharMode::ColorAnyChar || job.choices.textFlow) return 1;
  return std::max(1, TextColumns(job.cellText));
}

// -1 means the size is not known before writing.
double ExactBytes(const Job& job) {
  return job.kind == Kind::Page && !Tuned(job) ? sampling::PageBytes(job.cells) : -1;
}

PictureSize PictureSizeOf(const Job& job) {
  return job.kind == Kind::Png && drawn.size ? drawn.size(job) : PictureSize{};
}

// On the Format path false means everything was written; true means it stopped early, because
// append returned true, the format failed or there was no usable input.
bool Write(const Job& job, const std::function<bool(const char*, size_t)>& append,
           const std::function<void(size_t)>& tick) {
  if (job.kind == Kind::Page && !Tuned(job)) return WritePage(job, append, tick);
  const std::unique_ptr<Format> format = Make(job);
  if (!format) return true;
  OutputBuffer out;
  // Not appended yet: the header leaves with the first row, or with the footer when there are no
  // rows.
  format->Header(out);
  const auto row = [&](const Cell* cells, size_t count) {
    format->Row(cells, count, out);
    tick(count);
    // Failed is asked first, so a failed row's bytes never reach append.
    if (format->Failed() || append(out.data(), out.size())) return true;
    out.clear();
    return false;
  };
  bool stopped = false;
  if (!Tuned(job)) {
    // The page's own cells.
    sampling::CellRows rows(job.cells);
    const bool whole = job.cells.mode == page::CharMode::ColorAnyChar;
    std::vector<Cell> cells(rows.Columns());
    stopped = rows.Each([&](const Look* looks, size_t count) {
      for (size_t j = 0; j < count; ++j) {
        const Look& look = looks[j];
        Cell& cell = cells[j];
        // kWholeText tells the format to write the whole custom text instead of one character.
        cell.glyph = whole ? Cell::kWholeText : char32_t(uint8_t(look.glyph));
        cell.ink = {uint8_t(look.red), uint8_t(look.green), uint8_t(look.blue)};
      }
      return row(cells.data(), count);
    });
  } else if (job.artCells) {
    const size_t columns = size_t(sampling::ColumnCount(job.cells.columnBound));
    const size_t rows = size_t(sampling::RowCount(job.cells.rowBound));
    // The loop below steps by whole rows, so a count that differs from the grid would read past
    // the end; an 80 by 25 grid needs exactly 2000 cells.
    if (job.artCells->size() != columns * rows) return true;
    for (size_t i = 0; i < rows && !stopped; ++i) stopped = row(job.artCells->data() + i * columns, columns);
  } else {
    art::CellStream stream(ArtJobOf(job), [&](int, const Cell* cells, size_t count) { return row(cells, count); });
    stopped = stream.AddAll(ArtPictureOf(job.cells.picture));
  }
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

// Going byte by byte is right for UTF-8, since bytes of a multi-byte character are all 0x80 or
// above. Apostrophes pass unchanged, so attribute values holding this text need double quotes.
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
    for (int glyph = 0x20; glyph < 0x7F; ++glyph) table[size_t(glyph)] = CellText(Escaped(std::string(1, char(glyph))));
    return table;
  }();
  return glyphs.data();
}

// Needs room for four bytes and returns the position after the last one written. U+3042 takes the
// three-byte branch: E3 81 82.
char* PutUtf8(char* p, char32_t u) {
  if (u < 0x80) {
    *p++ = char(u);
  } else if (u < 0x800) {
    *p++ = char(0xC0 | (u >> 6));
    *p++ = char(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    *p++ = char(0xE0 | (u >> 12));
    *p++ = char(0x80 | ((u >> 6) & 0x3F));
    *p++ = char(0x80 | (u & 0x3F));
  } else {
    *p++ = char(0xF0 | (u >> 18));
    *p++ = char(0x80 | ((u >> 12) & 0x3F));
    *p++ = char(0x80 | ((u >> 6) & 0x3F));
    *p++ = char(0x80 | (u & 0x3F));
  }
  return p;
}

char* PutEscapedGlyph(char* p, char32_t code) {
  if (code < 0x80) return Put(p, EscapedGlyphs()[code]);
  return PutUtf8(p, code);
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
// Filled during static initialisation, so PutHex must not be called from another source file's
// static initialisers.
const HexPairs kHex;
}  // namespace

// Writes exactly six lowercase digits, with no leading # and no terminator: 255, 136, 0 gives
// ff8800.
char* PutHex(char* p, art::Rgb colour) {
  std::memcpy(p, kHex.pair[colour.red], 2);
  std::memcpy(p + 2, kHex.pair[colour.green], 2);
  std::memcpy(p + 4, kHex.pair[colour.blue], 2);
  return p + 6;
}

char* PutNumber(char* p, uint64_t v) {
  // Digits come out lowest first and are copied back reversed; 20 places hold the largest 64-bit
  // value. The do loop runs once even for 0, which gives "0".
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
