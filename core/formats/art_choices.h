#pragma once
// The art choices as both programs see them: their values' names (the
// converter's options spell them, the preview copies a command line of
// them), what a mode, a format or ANSI's colours cannot carry, and the job
// the art layer is given for a format's job. The converter and the preview
// read the same rules and make the same job, so that the same choices give
// the same cells in both.
#include "core/art/art.h"
#include "core/formats/format.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace formats {

// The values as the options name them.
std::optional<art::Sample> SampleNamed(const QString& name);        // point, average
std::optional<art::Symbols> SymbolsNamed(const QString& name);      // ramp, ascii, blocks, half, braille
std::optional<art::Background> BackgroundNamed(const QString& name);  // dark, light
QString NameOf(art::Sample sample);  // empty for the default
QString NameOf(art::Symbols symbols);
QString NameOf(art::Background background);

// --ramp's text: "coverage" is the face's measured ramp; a leading "=" takes
// the rest as the ramp's characters (so "=coverage" is those eight); any
// other text is the ramp itself, emptiest character first. An empty ramp is
// none.
bool RampOf(const QString& text, art::Choices& choices);
// The text that gives a choices' ramp back (empty for the page's own).
QString RampText(const art::Choices& choices);
// What is wrong with an own ramp's characters: nothing, none at all, a
// character that may not stand in a cell (base::RefusedInCell, the custom
// text's rule; the first such is put in `refused`), or one that does not take
// one column of the art's face (what a cell of the ramp holds).
enum class RampFault { None, Empty, Refused, Columns };
RampFault RampFaultOf(const art::Choices& choices, char32_t* refused = nullptr);

// The converter's options that make these choices, in the order its help
// lists them; the neutral values are left out.
QStringList ArtArguments(const art::Choices& choices);

// A choice that a mode, a format or ANSI's colours cannot carry, and what
// can: the modes, the formats or the colours that would.
struct ArtRefusal {
  enum class Choice { TextFlow, Symbols, Ramp, Fill, Background };
  enum class By { Mode, Format, Colours };
  Choice choice = Choice::Fill;
  By by = By::Mode;
  QString option;  // as the converter spells it: "--fill", "--symbols half"
  std::vector<page::CharMode> modes;
  std::vector<Kind> kinds;
  std::vector<Colors> colours;
};
// The first choice given that the mode, the format (with its colours, for
// ansi) cannot carry: the mode's refusals first, then the format's, then the
// colours'. Nothing when every choice can be carried.
std::optional<ArtRefusal> RefusalOf(const art::Choices& choices, page::CharMode mode, Kind kind, Colors colours);
// The converter's usage error for it; modeGiven false says that the mode is
// the default one, coloursGiven false that the colours are the terminal's
// (NO_COLOR).
QString RefusalText(const ArtRefusal& refusal, page::CharMode mode, Kind kind, Colors colours, bool modeGiven = true,
                    bool coloursGiven = true);

// The art layer's job for a format's job: its grid, selection and picture's
// size, the custom text as shown, and the mode the format can show (one
// ink's glyphs where a format has no colours: text, and ansi without them).
art::Job ArtJobOf(const Job& job);
// A picture's pixels as the art layer reads them.
art::Picture ArtPictureOf(const sampling::Picture& picture);

}  // namespace formats
