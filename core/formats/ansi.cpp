// Text for terminals with SGR colours: 24-bit, the nearest of the xterm
// palette's 256, the 16 basic ones, or none. Runs of one colour share one
// escape; a line with colours ends with a reset. Monochrome is the glyphs alone.
#include "core/formats/format.h"

#include <QByteArray>
#include <QtGlobal>
#include <array>
#include <climits>

namespace formats {

namespace {

// xterm's own values for the 16 basic colours.
constexpr std::array<std::array<int, 3>, 16> kBasic = {{{0, 0, 0},       {205, 0, 0},     {0, 205, 0},
                                                        {205, 205, 0},   {0, 0, 238},     {205, 0, 205},
                                                        {0, 205, 205},   {229, 229, 229}, {127, 127, 127},
                                                        {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                                                        {92, 92, 255},   {255, 0, 255},   {0, 255, 255},
                                                        {255, 255, 255}}};
// The levels of the palette's 6 x 6 x 6 cube (colours 16 to 231).
constexpr int kCube[6] = {0, 95, 135, 175, 215, 255};

int distance(int r, int g, int b, int r2, int g2, int b2) {
  return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
}

int cubeLevel(int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; }

}  // namespace

// The nearest of the palette's colours 16 to 255: the cube's or the grey ramp's.
int Nearest256(int r, int g, int b) {
  const int cr = cubeLevel(r), cg = cubeLevel(g), cb = cubeLevel(b);
  const int cube = 16 + 36 * cr + 6 * cg + cb;
  const int cubeDistance = distance(r, g, b, kCube[cr], kCube[cg], kCube[cb]);
  const int mean = (r + g + b) / 3;
  const int step = mean < 8 ? 0 : mean > 238 ? 23 : (mean - 8 + 5) / 10;
  const int grey = 8 + 10 * std::min(23, step);
  return distance(r, g, b, grey, grey, grey) < cubeDistance ? 232 + std::min(23, step) : cube;
}

int Nearest16(int r, int g, int b) {
  int best = 0, bestDistance = INT_MAX;
  for (int i = 0; i < 16; ++i) {
    const int d = distance(r, g, b, kBasic[size_t(i)][0], kBasic[size_t(i)][1], kBasic[size_t(i)][2]);
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

Colors DefaultColors() {
  if (qEnvironmentVariableIsSet("NO_COLOR")) return Colors::None;
  const QByteArray colorTerm = qgetenv("COLORTERM");
  if (colorTerm == "truecolor" || colorTerm == "24bit") return Colors::Full;
  if (qgetenv("TERM").endsWith("256color")) return Colors::Palette256;
  return Colors::Basic16;
}

namespace {

class AnsiFormat : public Format {
 public:
  explicit AnsiFormat(const Job& job)
      : mode_(job.cells.mode), colors_(job.colors), text_(Utf8(job.cellText)),
        light_(job.choices.background == art::Background::Light), pen_(PenOf(job)), paper_(PaperOf(job)) {
    // Monochrome is the glyphs alone; on a light background, the one ink
    // black on white, as every cell is painted.
    if (mode_ == page::CharMode::Monochrome && !light_) colors_ = Colors::None;
    for (int v = 0; v < 256; ++v) {
      const std::string text = std::to_string(v);
      std::memcpy(decimal_[size_t(v)].text, text.data(), text.size());
      decimal_[size_t(v)].size = uint8_t(text.size());
    }
    longestCell_ = std::max<size_t>(4, mode_ == page::CharMode::ColorAnyChar ? text_.size() : 1);
  }

  void Header(OutputBuffer&) override {}

  void Row(const Cell* cells, size_t count, OutputBuffer& out) override {
    constexpr size_t kLongestEscape = sizeof "\x1b[38;2;255;255;255;48;2;255;255;255m" - 1;
    char* p = out.Room(count * (kLongestEscape + longestCell_) + sizeof "\x1b[0m\n" + 4);
    if (colors_ == Colors::None) {
      for (size_t j = 0; j < count; ++j) p = glyph(p, cells[j]);
    } else {
      const bool mono = mode_ == page::CharMode::Monochrome;
      // A background of the cell's own, or the light ground painted under
      // every cell; none (-1) leaves the terminal's.
      const long ground = light_ ? codeOf(paper_) : -1;
      long previous = -1, previousBack = -1;
      for (size_t j = 0; j < count; ++j) {
        const Cell& cell = cells[j];
        if (cell.glyph == Cell::kCovered) continue;  // the wide character before it takes its column
        const long code = codeOf(mono ? pen_ : cell.ink);
        const long back = cell.hasBackground ? codeOf(cell.background) : ground;
        if (code != previous || back != previousBack) {
          p = escape(p, code, back, previousBack);
          previous = code;
          previousBack = back;
        }
        p = glyph(p, cell);
      }
      p = Put(p, "\x1b[0m");
    }
    *p++ = '\n';
    out.Grow(p);
  }

  void Footer(OutputBuffer&) override {}

 private:
  // What a colour's escape says: the colour itself, or its palette index.
  long codeOf(art::Rgb c) const {
    switch (colors_) {
      case Colors::Full: return long(c.red) << 16 | long(c.green) << 8 | long(c.blue);
      case Colors::Palette256: return Nearest256(c.red, c.green, c.blue);
      default: break;
    }
    return Nearest16(c.red, c.green, c.blue);
  }
  // One escape: the ink's colour, then the background's (or the
  // terminal's own again, after a cell that had one).
  char* escape(char* p, long code, long back, long previousBack) const {
    p = Put(p, "\x1b[");
    p = colour(p, code, false);
    if (back >= 0) {
      *p++ = ';';
      p = colour(p, back, true);
    } else if (previousBack >= 0) {
      p = Put(p, ";49");
    }
    *p++ = 'm';
    return p;
  }
  char* colour(char* p, long code, bool background) const {
    switch (colors_) {
      case Colors::Full:
        p = background ? Put(p, "48;2;") : Put(p, "38;2;");
        p = decimal(p, size_t(code >> 16));
        *p++ = ';';
        p = decimal(p, size_t(code >> 8 & 0xFF));
        *p++ = ';';
        return decimal(p, size_t(code & 0xFF));
      case Colors::Palette256:
        p = background ? Put(p, "48;5;") : Put(p, "38;5;");
        return decimal(p, size_t(code));
      default: break;
    }
    return decimal(p, size_t((code < 8 ? 30 + code : 90 + code - 8) + (background ? 10 : 0)));
  }
  // 0 to 255 in decimal: four bytes stored, the digits kept.
  char* decimal(char* p, size_t v) const {
    std::memcpy(p, decimal_[v].text, 4);
    return p + decimal_[v].size;
  }
  char* glyph(char* p, const Cell& cell) const {
    if (cell.glyph == Cell::kWholeText) return Put(p, text_);
    if (cell.glyph == Cell::kCovered) return p;
    return PutUtf8(p, cell.glyph);
  }

  page::CharMode mode_;
  Colors colors_;
  std::string text_;
  bool light_;
  art::Rgb pen_, paper_;
  size_t longestCell_ = 4;
  struct Decimal {
    char text[4] = {};
    uint8_t size = 0;
  };
  std::array<Decimal, 256> decimal_;
};

}  // namespace

std::unique_ptr<Format> MakeAnsi(const Job& job) { return std::make_unique<AnsiFormat>(job); }

}  // namespace formats
