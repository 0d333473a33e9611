#pragma once
// Where the art goes: the same cells as the page, in other forms. A format is
// a small object with a header, a row of cells and a footer; the sampling
// writer (sampling::CellRows), or the art layer when art choices are given
// (core/art/), hands it each row's cells, so no format samples or chooses a
// glyph on its own and every one holds a row (the PNG a strip of pixel rows).
// One table of formats serves the converter's -f, the preview's save and the
// tests.
#include "core/art/art.h"
#include "core/base/limits.h"
#include "core/cells/page.h"
#include "core/formats/fixed_width.h"
#include "core/cells/sampling.h"

#include <QString>
#include <QStringView>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace formats {

using Look = page::CellWriter::Look;
// What a format writes for a cell: a glyph (a code point, the custom text
// whole, or nothing for the second column of a wide character), its ink and,
// with art choices, a background of its own.
using Cell = art::Cell;

enum class Kind { Page, Web, Ansi, Text, Svg, Png };

// The colours of the ANSI format: 24-bit, the xterm palette's 256, the 16
// basic ones, or none (the glyphs alone).
enum class Colors { Full, Palette256, Basic16, None };

// The colours for a terminal when none are asked for: NO_COLOR set (to
// anything) means none; a COLORTERM of truecolor or 24bit, full; a TERM
// ending in 256color, 256; otherwise 16.
Colors DefaultColors();

// What one run writes.
struct Job {
  Kind kind = Kind::Page;
  sampling::PageJob cells;  // the grid, the selection, the mode, the custom text's page bytes
  QString cellText;         // ColorAnyChar: the custom text as the page's bytes give it back
  Colors colors = Colors::Full;
  QString title;            // the picture's name, for the web page and the SVG
  // The art choices (core/art/): neutral, the cells are the page's own.
  art::Choices choices;
  // With choices: the grid's cells, row by row, when they were made before
  // (the converter's stream); else Write makes them from cells.picture.
  const std::vector<Cell>* artCells = nullptr;
};

// Whether a job's cells come from the art layer.
inline bool Tuned(const Job& job) { return !job.choices.Neutral(); }
// The columns of the fixed-width face one cell takes: the custom text's
// when each cell holds it whole, else one.
int CellColumns(const Job& job);
// The background the art is drawn on where a cell has none of its own, and
// the one ink of the monochrome mode: white on black, or black on white with
// a light background.
inline art::Rgb PaperOf(const Job& job) {
  return job.choices.background == art::Background::Light ? art::Rgb{255, 255, 255} : art::Rgb{0, 0, 0};
}
inline art::Rgb PenOf(const Job& job) {
  return job.choices.background == art::Background::Light ? art::Rgb{0, 0, 0} : art::Rgb{255, 255, 255};
}

// The bytes a format makes, as a growing buffer that is never cleared to
// zeros: a row is written straight into the room it asks for.
class OutputBuffer {
 public:
  // Room for n more bytes at the end; Grow(end) keeps what was written up to end.
  char* Room(size_t n) {
    if (size_ + n > buffer_.size()) buffer_.resize(std::max(size_ + n, 2 * buffer_.size()));
    return buffer_.data() + size_;
  }
  void Grow(const char* end) { size_ = size_t(end - buffer_.data()); }
  void Append(const char* data, size_t n) {
    std::memcpy(Room(n), data, n);
    size_ += n;
  }
  void Append(const std::string& text) { Append(text.data(), text.size()); }
  const char* data() const { return buffer_.data(); }
  size_t size() const { return size_; }
  void clear() { size_ = 0; }

 private:
  std::vector<char> buffer_;
  size_t size_ = 0;
};

// Writing into a row's room.
template <size_t N>
inline char* Put(char* p, const char (&text)[N]) {
  std::memcpy(p, text, N - 1);
  return p + N - 1;
}
inline char* Put(char* p, const std::string& text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}
// A cell's text, stored so that writing a short one is one fixed-size store
// (which may write up to kSpare bytes beyond its end; a row's room has them).
class CellText {
 public:
  static constexpr size_t kSpare = 16;
  CellText() = default;
  explicit CellText(std::string text) : whole_(std::move(text)), fits_(whole_.size() <= kSpare) {
    if (fits_) std::memcpy(piece_, whole_.data(), whole_.size());
  }
  size_t size() const { return whole_.size(); }
  char* PutInto(char* p) const {
    if (fits_) std::memcpy(p, piece_, kSpare);
    else std::memcpy(p, whole_.data(), whole_.size());
    return p + whole_.size();
  }

 private:
  std::string whole_;
  char piece_[kSpare] = {};
  bool fits_ = true;
};
inline char* Put(char* p, const CellText& text) { return text.PutInto(p); }

// The ramp's glyphs as HTML and XML text, by glyph: what the web page and
// the SVG write for a cell. None is longer than kLongestGlyphText bytes.
const CellText* EscapedGlyphs();
inline constexpr size_t kLongestGlyphText = 6;

// Six lower-case hexadecimal digits of a colour.
char* PutHex(char* p, art::Rgb colour);
// A code point's UTF-8 bytes (at most four).
char* PutUtf8(char* p, char32_t code);
// A cell's glyph as HTML and XML text: the escaped ASCII of EscapedGlyphs,
// else its UTF-8 (at most kLongestGlyphText bytes; the custom text and a
// covered cell are the caller's).
char* PutEscapedGlyph(char* p, char32_t code);
// A whole number in decimal.
char* PutNumber(char* p, uint64_t v);

class Format {
 public:
  virtual ~Format() = default;
  // Each appends its bytes to `out`.
  virtual void Header(OutputBuffer& out) = 0;
  virtual void Row(const Cell* cells, size_t count, OutputBuffer& out) = 0;
  virtual void Footer(OutputBuffer& out) = 0;
  // Whether the format could not make its bytes (the PNG's compressor out of memory).
  virtual bool Failed() const { return false; }
};

struct Info {
  Kind kind;
  const char* name;         // as -f names it
  const char* extension;    // of the file's name, without the dot
  const char* description;  // as the save dialog lists it
};

// Every format, in the order the save dialog lists them.
const std::vector<Info>& Table();
const Info& InfoOf(Kind kind);
const Info* Find(QStringView name);
// The file a format's output goes to, from the output's name as given (the
// page's path: its .html or .htm replaced by the format's extension, the web
// page's by ".web.html"); when that would be the picture itself (a PNG of a
// PNG), ".art" before the extension says what it holds.
QString OutputName(const QString& given, const QString& picture, const Info& format);
// A file name chosen for a format: as it is when it ends in the format's
// extension (in any case; .htm for the pages too), else with the extension
// appended ("x.png" for the web page: "x.png.html").
QString WithExtension(const QString& fileName, const Info& format);

// Makes a job's format (nothing for the page without art choices, which its
// own writer writes);
// the PNG needs a QGuiApplication (its glyphs are drawn). Throws
// std::bad_alloc when its memory cannot be had.
std::unique_ptr<Format> Make(const Job& job);

// The most memory a job's writer holds at once: a row of cells and its bytes
// (the PNG: its strip of pixels and the compressor).
double HeldBytes(const Job& job);
// The output's exact size when it is known before it is written (the page), else -1.
double ExactBytes(const Job& job);
// The PNG's width and height in pixels (0 for the other formats), and what
// they allow: a picture is made with a pixel at least and base::kLargestSide
// at most on each side. A size can be both empty and too large (no columns,
// many rows); each caller tells first what it finds worse.
struct PictureSize {
  double width = 0, height = 0;
  bool Empty() const { return width < 1 || height < 1; }
  bool TooLarge() const { return width > base::kLargestSide || height > base::kLargestSide; }
  bool Fits() const { return !Empty() && !TooLarge(); }
};
PictureSize PictureSizeOf(const Job& job);

// The formats drawn as pixels (the PNG) need Qt Gui for their glyphs: their
// makers live in kamojira_core_gui, which hands them to the table as a
// program that links it starts (core/formats/drawn_formats.cpp). Without
// them Make makes nothing for such a format, HeldBytes counts a row of its
// cells and PictureSizeOf gives no pixels.
struct DrawnMakers {
  std::unique_ptr<Format> (*make)(const Job& job) = nullptr;
  double (*heldBytes)(const Job& job) = nullptr;
  PictureSize (*size)(const Job& job) = nullptr;
};
void SetDrawnMakers(const DrawnMakers& makers);

// Writes a job: the header travels with the first row, then one append per
// row and one for the footer. append(data, size) returns true when it failed
// (or the run is to stop), which ends the run; tick(cells) counts each row's
// cells. Returns true when an append failed.
bool Write(const Job& job, const std::function<bool(const char*, size_t)>& append,
           const std::function<void(size_t)>& tick);

// ---- Pieces the formats share ----------------------------------------------------

// The font families of the formats that keep the picture's proportions, as
// CSS and SVG name them, each in `quote`s, the generic monospace last.
std::string FontFamilies(char quote);
inline bool SameColour(const Cell& a, const Cell& b) { return a.ink == b.ink; }
// A colour drawn at ink (0 to 255) over another, each channel rounded.
inline art::Rgb Mixed(art::Rgb over, art::Rgb under, int ink) {
  auto mix = [ink](int a, int b) { return uint8_t((a * ink + b * (255 - ink) + 127) / 255); };
  return {mix(over.red, under.red), mix(over.green, under.green), mix(over.blue, under.blue)};
}
// Whether two cells have the same background (none being one).
inline bool SameBackground(const Cell& a, const Cell& b) {
  return a.hasBackground == b.hasBackground && (!a.hasBackground || a.background == b.background);
}

// The UTF-8 bytes of a text (the custom text, the title) as the formats other
// than the page write it: a character that no output holds as U+FFFD.
std::string Utf8(const QString& text);
// Text as HTML and XML text need it: & < > (and " for attributes) escaped.
std::string Escaped(const std::string& utf8);

// The ANSI format's palettes: the nearest of the xterm palette's colours 16
// to 255 (its cube and grey ramp), and of its 16 basic colours (0 to 15).
int Nearest256(int red, int green, int blue);
int Nearest16(int red, int green, int blue);

// The makers, one file each (the PNG's three in kamojira_core_gui, reached
// through DrawnMakers).
bool WritePage(const Job& job, const std::function<bool(const char*, size_t)>& append,
               const std::function<void(size_t)>& tick);
std::unique_ptr<Format> MakeWeb(const Job& job);
std::unique_ptr<Format> MakeAnsi(const Job& job);
std::unique_ptr<Format> MakeText(const Job& job);
std::unique_ptr<Format> MakeArtPage(const Job& job);  // the page's bytes from the art layer's cells
std::unique_ptr<Format> MakeSvg(const Job& job);
std::unique_ptr<Format> MakePng(const Job& job);
double PngHeldBytes(const Job& job);
PictureSize PngSize(const Job& job);

}  // namespace formats
