/*
 * Turns art choices into option names and back, decides whether a mode, a format and its colours
 * can carry them, and builds the art layer's job. A check starts by listing the choices that
 * differ from the neutral ones, then puts three yes-or-no rules to that list in turn. The first
 * failure becomes a refusal, whose alternatives come from asking the same rules about the other
 * modes, formats and colours, so that the message and the check agree. The ramp's text form serves
 * both that list and the command line. Nothing is kept between calls.
 */
#include "core/formats/art_choices.h"

#include "core/base/characters.h"
#include "core/formats/fixed_width.h"

#include <QLocale>

namespace formats {

namespace {

// These tables are indexed by the enum's value in both directions, so their entries must stand in
// the order of the enumerators.
constexpr const char* kSampleNames[] = {"", "point", "average"};
constexpr const char* kSymbolNames[] = {"ramp", "ascii", "blocks", "half", "braille"};
constexpr const char* kBackgroundNames[] = {"dark", "light"};

// The match is exact, case included. A caller passes `first` to keep leading entries from being
// matched: SampleNamed starts at 1, so the default sample cannot be asked for by name.
template <class Enum, size_t N>
std::optional<Enum> named(const QString& name, const char* const (&names)[N], size_t first = 0) {
  for (size_t i = first; i < N; ++i)
    if (name == QLatin1String(names[i])) return Enum(i);
  return std::nullopt;
}

// The order here is the order in which a refusal lists its alternatives.
constexpr page::CharMode kModes[] = {page::CharMode::Monochrome, page::CharMode::Color, page::CharMode::ColorAnyChar};
constexpr Colors kColours[] = {Colors::Full, Colors::Palette256, Colors::Basic16, Colors::None};

using Choice = ArtRefusal::Choice;

// The choices given, in the order they are checked: each member that is not
// neutral (a value equal to the neutral one is no choice).
std::vector<Choice> given(const art::Choices& c) {
  std::vector<Choice> choices;
  if (c.Neutral()) return choices;
  if (c.textFlow) choices.push_back(Choice::TextFlow);
  if (c.symbols != art::Symbols::Ramp) choices.push_back(Choice::Symbols);
  // RampText is also empty for an own ramp without characters or equal to the page's, so neither
  // counts as a choice.
  if (!RampText(c).isEmpty()) choices.push_back(Choice::Ramp);
  if (c.fill) choices.push_back(Choice::Fill);
  if (c.background == art::Background::Light) choices.push_back(Choice::Background);
  return choices;
}

// The custom text is the glyph of the text mode, which alone flows it; half
// and a background need colours, which the monochrome mode has not.
bool modeCarries(Choice choice, const art::Choices& c, page::CharMode mode) {
  const bool text = mode == page::CharMode::ColorAnyChar, mono = mode == page::CharMode::Monochrome;
  switch (choice) {
    case Choice::TextFlow: return text;
    // The text mode refuses any symbols but the neutral ramp; monochrome refuses half alone.
    // Braille passes in mono, while half is left with color only.
    case Choice::Symbols: return !text && !(mono && c.symbols == art::Symbols::Half);
    case Choice::Ramp: return !text;
    case Choice::Fill: return !mono;
    case Choice::Background: return true;
  }
  return true;
}

// The page's black background is one of its fixed pieces: it says no
// background of a cell's own and no light one, and no two-coloured symbol.
// Plain text says glyphs alone: no background, no half (whose glyph is
// nothing without its two colours); blocks and braille are characters.
bool formatCarries(Choice choice, const art::Choices& c, Kind kind) {
  // Ascii is not among these, so a page takes it; plain text takes blocks and braille too, but not
  // half.
  const bool twoColours = c.symbols == art::Symbols::Blocks || c.symbols == art::Symbols::Half ||
                          c.symbols == art::Symbols::Braille;
  switch (kind) {
    case Kind::Page:
      return !(choice == Choice::Fill || choice == Choice::Background || (choice == Choice::Symbols && twoColours));
    case Kind::Text: return !(choice == Choice::Fill || (choice == Choice::Symbols && c.symbols == art::Symbols::Half));
    default: return true;
  }
}

// ANSI without colours is text: a background, half and a light ground need them.
bool coloursCarry(Choice choice, const art::Choices& c, Kind kind, Colors colours) {
  // Colours limit ANSI alone; the other formats pass whatever the setting.
  if (kind != Kind::Ansi || colours != Colors::None) return true;
  return !(choice == Choice::Fill || choice == Choice::Background ||
           (choice == Choice::Symbols && c.symbols == art::Symbols::Half));
}

QString optionOf(Choice choice, const art::Choices& c) {
  switch (choice) {
    case Choice::TextFlow: return QStringLiteral("--text-flow");
    case Choice::Symbols: return QStringLiteral("--symbols ") + NameOf(c.symbols);
    case Choice::Ramp: return QStringLiteral("--ramp");
    case Choice::Fill: return QStringLiteral("--fill");
    case Choice::Background: return QStringLiteral("--background light");
  }
  return {};
}

QString modeName(page::CharMode mode) {
  switch (mode) {
    case page::CharMode::Monochrome: return QStringLiteral("mono");
    case page::CharMode::Color: return QStringLiteral("color");
    case page::CharMode::ColorAnyChar: break;
  }
  return QStringLiteral("text");
}

QString coloursName(Colors colours) {
  switch (colours) {
    case Colors::Full: return QStringLiteral("full");
    case Colors::Palette256: return QStringLiteral("256");
    case Colors::Basic16: return QStringLiteral("16");
    case Colors::None: break;
  }
  return QStringLiteral("none");
}

// "a, b or c".
QString listed(const QStringList& names) {
  // An empty list has no last name to take, so none and one are settled here.
  if (names.size() <= 1) return names.join(QString());
  return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + names.last();
}

}  // namespace

std::optional<art::Sample> SampleNamed(const QString& name) { return named<art::Sample>(name, kSampleNames, 1); }
std::optional<art::Symbols> SymbolsNamed(const QString& name) { return named<art::Symbols>(name, kSymbolNames); }
std::optional<art::Background> BackgroundNamed(const QString& name) {
  return named<art::Background>(name, kBackgroundNames);
}
QString NameOf(art::Sample sample) { return QLatin1String(kSampleNames[size_t(sample)]); }
QString NameOf(art::Symbols symbols) { return QLatin1String(kSymbolNames[size_t(symbols)]); }
QString NameOf(art::Background background) { return QLatin1String(kBackgroundNames[size_t(background)]); }

// On false, `choices` is left as it was. The characters are not judged here; RampFaultOf does
// that.
bool RampOf(const QString& text, art::Choices& choices) {
  if (text == QLatin1String("coverage")) {
    choices.ramp = art::Ramp::Coverage;
    choices.ownRamp.clear();
    return true;
  }
  // Only the first "=" is dropped: "==" gives the ramp "=", and "=" alone is empty and fails.
  const QString own = text.startsWith(u'=') ? text.mid(1) : text;
  if (own.isEmpty()) return false;
  choices.ramp = art::Ramp::Own;
  choices.ownRamp = base::CodePoints(own);
  return true;
}

QString RampText(const art::Choices& choices) {
  if (choices.ramp == art::Ramp::Coverage) return QStringLiteral("coverage");
  if (choices.ramp != art::Ramp::Own || choices.ownRamp.empty() || choices.ownRamp == art::kPageRamp) return {};
  const QString own = QString::fromStdU32String(choices.ownRamp);
  // The "=" is added where RampOf would otherwise read something else: a ramp "=+" is written
  // "==+", from which RampOf takes "=+" again.
  return own == QLatin1String("coverage") || own.startsWith(u'=') ? u'=' + own : own;
}

// The whole ramp is searched for refused characters before any width is measured, so a refused
// character is reported even if one of the wrong width stands before it. `refused` is written only
// for that fault and may be null.
RampFault RampFaultOf(const art::Choices& choices, char32_t* refused) {
  if (choices.ramp != art::Ramp::Own) return RampFault::None;
  if (choices.ownRamp.empty()) return RampFault::Empty;
  for (const char32_t u : choices.ownRamp)
    if (base::RefusedInCell(u)) {
      if (refused) *refused = u;
      return RampFault::Refused;
    }
  for (const char32_t u : choices.ownRamp)
    if (TextColumns(QString::fromUcs4(&u, 1)) != 1) return RampFault::Columns;
  return RampFault::None;
}

// An option and its value are separate elements and nothing is quoted; joining them into one line
// is the caller's concern.
QStringList ArtArguments(const art::Choices& c) {
  QStringList arguments;
  if (c.Neutral()) return arguments;
  if (c.sample != art::Sample::Default) arguments << QStringLiteral("--sample") << NameOf(c.sample);
  if (c.symbols != art::Symbols::Ramp) arguments << QStringLiteral("--symbols") << NameOf(c.symbols);
  if (c.fill) arguments << QStringLiteral("--fill");
  if (const QString ramp = RampText(c); !ramp.isEmpty()) arguments << QStringLiteral("--ramp") << ramp;
  if (c.levelsAuto) arguments << QStringLiteral("--levels") << QStringLiteral("auto");
  if (c.brightness) arguments << QStringLiteral("--brightness") << QString::number(c.brightness);
  if (c.contrast) arguments << QStringLiteral("--contrast") << QString::number(c.contrast);
  // QString::number's default of six digits would round a finer gamma, and the copied command
  // would then draw other cells.
  if (c.gamma != 1) arguments << QStringLiteral("--gamma") << QString::number(c.gamma, 'g', 15);
  if (c.invert) arguments << QStringLiteral("--invert");
  if (c.background != art::Background::Dark) arguments << QStringLiteral("--background") << NameOf(c.background);
  if (c.textFlow) arguments << QStringLiteral("--text-flow");
  return arguments;
}

std::optional<ArtRefusal> RefusalOf(const art::Choices& c, page::CharMode mode, Kind kind, Colors colours) {
  const std::vector<Choice> choices = given(c);
  // Fills all three lists, whichever rule refused. Each answers for this one choice alone: for
  // half in mono the modes are just color, whatever the other choices would need.
  auto refusal = [&](Choice choice, ArtRefusal::By by) {
    ArtRefusal r;
    r.choice = choice;
    r.by = by;
    r.option = optionOf(choice, c);
    for (const page::CharMode m : kModes)
      if (modeCarries(choice, c, m)) r.modes.push_back(m);
    for (const Info& info : Table())
      if (formatCarries(choice, c, info.kind)) r.kinds.push_back(info.kind);
    // Asked as ANSI whatever the format is, since any other kind would let every colour setting
    // pass.
    for (const Colors k : kColours)
      if (coloursCarry(choice, c, Kind::Ansi, k)) r.colours.push_back(k);
    return r;
  };
  // Three loops rather than one, so that a mode's refusal of a later choice comes before a
  // format's refusal of an earlier one. Braille with fill, in mono for a page, is refused for the
  // fill by the mode, though the page could not carry braille either.
  for (const Choice choice : choices)
    if (!modeCarries(choice, c, mode)) return refusal(choice, ArtRefusal::By::Mode);
  for (const Choice choice : choices)
    if (!formatCarries(choice, c, kind)) return refusal(choice, ArtRefusal::By::Format);
  for (const Choice choice : choices)
    if (!coloursCarry(choice, c, kind, colours)) return refusal(choice, ArtRefusal::By::Colours);
  return std::nullopt;
}

// Expects the mode, kind and colours that RefusalOf was given. An example: "--fill cannot be drawn
// with -m mono (the default mode); -m color or -m text can".
QString RefusalText(const ArtRefusal& r, page::CharMode mode, Kind kind, Colors colours, bool modeGiven,
                    bool coloursGiven) {
  QStringList can;
  switch (r.by) {
    case ArtRefusal::By::Mode:
      for (const page::CharMode m : r.modes) can << QStringLiteral("-m ") + modeName(m);
      return QStringLiteral("%1 cannot be drawn with -m %2%3; %4 can")
          .arg(r.option, modeName(mode), modeGiven ? QString() : QStringLiteral(" (the default mode)"), listed(can));
    case ArtRefusal::By::Format:
      for (const Kind k : r.kinds) can << QLatin1String(InfoOf(k).name);
      return QStringLiteral("%1 cannot be written with -f %2; -f %3 can")
          .arg(r.option, QLatin1String(InfoOf(kind).name), listed(can));
    case ArtRefusal::By::Colours: break;
  }
  for (const Colors k : r.colours) can << coloursName(k);
  // Without a --colors option NO_COLOR is named, as it is the one case in which DefaultColors
  // gives None.
  return QStringLiteral("%1 needs colours, which %2 leaves out; --colors %3 can")
      .arg(r.option, coloursGiven ? QStringLiteral("--colors ") + coloursName(colours) : QStringLiteral("NO_COLOR"),
           listed(can));
}

art::Job ArtJobOf(const Job& job) {
  art::Job a;
  const page::CharMode mode = job.cells.mode;
  const bool glyphsAlone = job.kind == Kind::Text || (job.kind == Kind::Ansi && job.colors == Colors::None);
  // The custom text is tested first, so it stays text even where glyphs stand alone. Color becomes
  // Mono for plain text and for ANSI with no colours, but stays Color for ANSI with 16.
  if (mode == page::CharMode::ColorAnyChar) a.mode = art::Mode::Text;
  else if (mode == page::CharMode::Monochrome || glyphsAlone) a.mode = art::Mode::Mono;
  else a.mode = art::Mode::Color;
  a.text.clear();
  // Goes by code points, so a surrogate pair is one entry; each is measured by itself for the
  // columns it takes.
  for (const char32_t u : job.cellText.toUcs4()) a.text.push_back({u, TextColumns(QString::fromUcs4(&u, 1))});
  a.choices = job.choices;
  a.grid = {job.cells.columnBound, job.cells.rowBound};
  a.selection = {job.cells.selection.left, job.cells.selection.top, job.cells.selection.width,
                 job.cells.selection.height};
  a.pictureWidth = job.cells.picture.width;
  a.pictureHeight = job.cells.picture.height;
  return a;
}

// The stride stays in bytes, and must not be negative: the cast would make it huge.
art::Picture ArtPictureOf(const sampling::Picture& picture) {
  return {picture.bits, picture.width, picture.height, size_t(picture.bytesPerLine)};
}

}  // namespace formats
