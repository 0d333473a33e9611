/*
 * Turns the program's argument list into a checked run, a text to print or a usage error. table()
 * is the one list of options: Parser registers its rows with Qt, and the lookups, the messages and
 * the check for repeats go back to the same rows. ReadCommandLine parses, answers the help and the
 * version, then lets check() fill an Options and settleForTerminal() complete it, in that order,
 * since the second works on values the first has accepted. Faults travel as an empty optional or a
 * non-empty message, and the first message ends the reading. Besides filling the result, check()
 * may create the folder of --output-dir.
 */
#include "cli/options.h"

#include "core/base/characters.h"
#include "core/base/file_names.h"
#include "core/base/limits.h"
#include "core/base/memory.h"
#include "core/formats/art_choices.h"
#include "core/formats/format.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLocale>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace cli {

namespace {

// The keys by which the code asks for an option, so that no name is spelled twice. Each value
// needs its row in table(): rowOf dereferences what it finds without a test for the end.
enum class Option {
  Width,
  Height,
  Mode,
  Text,
  Region,
  Format,
  Colors,
  Sample,
  Symbols,
  Fill,
  Ramp,
  Levels,
  Brightness,
  Contrast,
  Gamma,
  Invert,
  Background,
  TextFlow,
  Output,
  OutputDir,
  Jobs,
  MaxMemory,
  Quiet
};

// One option of the converter: its names, its line in the help, and the value
// it takes (none for a flag) with the value it has when not given.
struct Row {
  Option option;
  // The first name is the one Parser looks the option up by; Qt treats the others as the same
  // option. One letter is written with one dash, longer names with two.
  QStringList names;
  QString description;
  // Empty marks a flag. Qt then takes no value for the option, and check() lets it be repeated,
  // while an option with a value name may be given once.
  QString valueName;
  // What Parser::Value returns when the option is absent. Where it is empty, the code asks IsSet
  // or ValueIfSet first, and the default is settled elsewhere.
  QString defaultValue;
};

// Every option of the converter, in the order the help lists them.
const std::vector<Row>& table() {
  // Built at the first call and kept until the program ends, so the references that rowOf hands
  // out stay valid.
  static const std::vector<Row> rows = {
      {Option::Width, {QStringLiteral("w"), QStringLiteral("width")},
       QStringLiteral("Columns (default 50; the rows follow the picture's proportions)."), QStringLiteral("N"), {}},
      {Option::Height, {QStringLiteral("H"), QStringLiteral("height")},
       QStringLiteral("Rows, at most %1 (alone, the columns follow from them).").arg(base::kLargestSide),
       QStringLiteral("N"), {}},
      {Option::Mode, {QStringLiteral("m"), QStringLiteral("mode")},
       QStringLiteral("mono, color, or text (colour with the custom text; the default)."), QStringLiteral("MODE"),
       QStringLiteral("text")},
      {Option::Text, {QStringLiteral("t"), QStringLiteral("text")},
       QStringLiteral("The custom text of the text mode, and of no other (default \"@\"), put in the page as HTML."),
       QStringLiteral("TEXT"), QStringLiteral("@")},
      {Option::Region, {QStringLiteral("region")},
       QStringLiteral("Only this part of the picture: LEFT,TOP its top left corner and WIDTH,HEIGHT its size, in "
                      "pixels. A part reaching beyond the picture is moved inside it (left, top) or cut at its edge "
                      "(right, bottom)."),
       QStringLiteral("LEFT,TOP,WIDTH,HEIGHT"), {}},
      {Option::Format, {QStringLiteral("f"), QStringLiteral("format")},
       QStringLiteral("page (the window's page; the default), web (a page that keeps the picture's proportions), "
                      "ansi (for terminals; to standard output unless -o names a file), text, svg or png."),
       QStringLiteral("FORMAT"), QStringLiteral("page")},
      {Option::Colors, {QStringLiteral("colors")},
       QStringLiteral("The colours of ansi: full (24-bit), 256, 16 or none. Default: none when NO_COLOR is set, "
                      "or on a terminal whose TERM is dumb or unset; full when COLORTERM is truecolor or 24bit, 256 "
                      "when TERM ends in 256color, else 16."),
       QStringLiteral("COLORS"), {}},
      // The art choices: each one's default is today's page.
      {Option::Sample, {QStringLiteral("sample")},
       QStringLiteral("point (the page's one pixel a cell; the ramp's default) or average (the exact mean of the "
                      "pixels whose centres lie in the cell; the default of the other symbols)."),
       QStringLiteral("HOW"), {}},
      {Option::Symbols, {QStringLiteral("symbols")},
       QStringLiteral("ramp (the page's nine glyphs by brightness; the default), ascii (the printable ASCII chosen by "
                      "shape), blocks (block elements), half (an upper half block, a colour for each half) or braille "
                      "(2 x 4 dots); blocks, half and braille take two colours a cell."),
       QStringLiteral("SET"), {}},
      {Option::Fill, {QStringLiteral("fill")},
       QStringLiteral("A background colour in every cell as well as its glyph's (not -m mono, -f page or -f text)."),
       {}, {}},
      {Option::Ramp, {QStringLiteral("ramp")},
       QStringLiteral("The ramp's characters, emptiest first, a column each; coverage: the printable ASCII by the "
                      "face's measured ink; =CHARS for a ramp that starts with = or is spelled coverage."),
       QStringLiteral("CHARS"), {}},
      {Option::Levels, {QStringLiteral("levels")},
       QStringLiteral("auto: the cells' 1st to 99th percentile of luma stretched over 0 to 255; none (the default). "
                      "The tone's steps, in order: levels, brightness, contrast, gamma, invert."),
       QStringLiteral("auto|none"), {}},
      {Option::Brightness, {QStringLiteral("brightness")},
       QStringLiteral("-100 to 100 (0): v + 2.55 N."), QStringLiteral("N"), {}},
      {Option::Contrast, {QStringLiteral("contrast")},
       QStringLiteral("-100 to 100 (0): 127.5 + (v - 127.5) (100 + N) / (100 - N); 100 is a threshold."),
       QStringLiteral("N"), {}},
      {Option::Gamma, {QStringLiteral("gamma")},
       QStringLiteral("0.1 to 10 (1): 255 (v / 255)^(1 / G); above 1 lightens the middle tones."), QStringLiteral("G"),
       {}},
      {Option::Invert, {QStringLiteral("invert")}, QStringLiteral("The tones turned over: 255 - v."), {}, {}},
      {Option::Background, {QStringLiteral("background")},
       QStringLiteral("dark (the default) or light: the art drawn on white, dark ink on light."),
       QStringLiteral("dark|light"), {}},
      {Option::TextFlow, {QStringLiteral("text-flow")},
       QStringLiteral("The custom text runs through the art a character a cell, row after row (-m text)."), {}, {}},
      {Option::Output, {QStringLiteral("o"), QStringLiteral("output")},
       QStringLiteral("The page of a single picture; - for standard output (ansi there on a terminal, unless -f says "
                      "otherwise)."),
       QStringLiteral("PATH"), {}},
      {Option::OutputDir, {QStringLiteral("output-dir")},
       QStringLiteral("Each page in DIR (made when missing), under the name the window proposes; standard input's as "
                      "stdin.html, or the format's name (stdin.web.html, stdin.svg ...)."),
       QStringLiteral("DIR"), {}},
      {Option::Jobs, {QStringLiteral("j"), QStringLiteral("jobs")},
       QStringLiteral("Pictures converted at once (default: the number of cores)."), QStringLiteral("N"), {}},
      {Option::MaxMemory, {QStringLiteral("max-memory")},
       QStringLiteral("The memory the pictures may take at once (K, M, G); default: what the system has available."),
       QStringLiteral("SIZE"), {}},
      {Option::Quiet, {QStringLiteral("q"), QStringLiteral("quiet")},
       QStringLiteral("No progress line and no summary."), {}, {}},
  };
  return rows;
}

// An option as the messages name it: "-o/--output", "--region".
QString namesOf(const Row& row) {
  QStringList names;
  // The dashes follow from the length alone: "o" becomes "-o" and "output" becomes "--output".
  for (const QString& name : row.names) names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
  return names.join(u'/');
}

// A linear search by key, which relies on each Option having a row.
const Row& rowOf(Option option) {
  const std::vector<Row>& rows = table();
  return *std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.option == option; });
}

// The parser of the converter's command line, its options those of the table.
class Parser {
 public:
  Parser() {
    parser_.setApplicationDescription(QStringLiteral(
        "Turns pictures into HTML pages drawn with text characters, exactly as the KAMOJIRA window does."));
    // Adds --help-all beside -h and --help, which is why ReadCommandLine asks for both long names.
    // With -v of the version option, these names are taken: Qt refuses a row that reuses one.
    parser_.addHelpOption();
    parser_.addVersionOption();
    QList<QCommandLineOption> options;
    for (const Row& row : table())
      options << QCommandLineOption(row.names, row.description, row.valueName, row.defaultValue);
    parser_.addOptions(options);
    parser_.addPositionalArgument(QStringLiteral("picture"),
                                  QStringLiteral("Pictures to convert; - reads one from standard input."),
                                  QStringLiteral("PICTURE..."));
  }

  // Uses parse() and not process(), which would print and end the program by itself. A false
  // result leaves the reason in ErrorText().
  bool Parse(const QStringList& arguments) { return parser_.parse(arguments); }
  QString ErrorText() const { return parser_.errorText(); }
  bool IsSet(const QString& name) const { return parser_.isSet(name); }
  bool IsSet(Option option) const { return parser_.isSet(rowOf(option).names.first()); }
  QString Value(Option option) const { return parser_.value(rowOf(option).names.first()); }
  // How many times an option was given.
  qsizetype Times(const Row& row) const {
    // Qt's values() falls back to the default value, so without the isSet test an absent --mode
    // would count as given once. All names of an option count together: -w 10 --width 20 gives 2.
    return parser_.isSet(row.names.first()) ? parser_.values(row.names.first()).size() : 0;
  }
  // Tells "not given" apart from "given", which Value() cannot do, since it returns the default or
  // an empty string for an absent option.
  std::optional<QString> ValueIfSet(Option option) const {
    return IsSet(option) ? std::optional<QString>(Value(option)) : std::nullopt;
  }
  QStringList Pictures() const { return parser_.positionalArguments(); }

  // The help text, under the program's own name rather than the path it was
  // started by (or Qt's stand-in for it): its first line is "Usage: PROGRAM
  // [options] ...".
  QString HelpText() const {
    QString help = parser_.helpText();
    const QString usage = QStringLiteral("Usage: ");
    const qsizetype end = help.indexOf(QStringLiteral(" [options]"));
    // The name is replaced only when the first line has the expected shape, with something between
    // "Usage: " and " [options]". A help text of another shape is returned as it is.
    if (help.startsWith(usage) && end > usage.size() && !help.left(end).contains(u'\n'))
      help.replace(usage.size(), end - usage.size(), QStringLiteral("kamojira-convert"));
    return help;
  }

 private:
  QCommandLineParser parser_;
};

// The result has no options and nothing in printed, so the caller sees the end of the program with
// kUsageError. The message and the help's first line go into a single arg() call, so a "%2" inside
// text the user typed is not taken for a placeholder.
CommandLine usageError(const Parser& parser, const QString& message) {
  const QString help = parser.HelpText();
  CommandLine line;
  line.exitStatus = kUsageError;
  line.usageError = QStringLiteral("kamojira-convert: %1\n%2\nTry 'kamojira-convert --help' for more.")
                        .arg(message, help.left(help.indexOf(u'\n')));
  return line;
}

// Expects exactly four numbers, blanks around each allowed: "10, 20, 300, 400" is accepted,
// "10,20,300" is not. Left and top may be negative or beyond the picture, as its size is not known
// yet.
std::optional<sampling::Selection> parseRegion(const QString& text) {
  const QStringList parts = text.split(u',');
  if (parts.size() != 4) return std::nullopt;
  float v[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    // The C locale keeps the point as the decimal sign whatever the user's locale, which matters
    // here because the comma separates the numbers.
    v[i] = QLocale::c().toFloat(parts[i].trimmed(), &ok);
    // Infinity and NaN are refused apart from ok, since they can be read as numbers without an
    // error.
    if (!ok || !std::isfinite(v[i])) return std::nullopt;
  }
  if (!(v[2] > 0 && v[3] > 0)) return std::nullopt;
  return sampling::Selection{v[0], v[1], v[2], v[3]};
}

// A size in bytes: a number with K, M or G (powers of 1024), or plain bytes.
std::optional<double> parseSize(QString text) {
  // Upper case first, so one test serves both cases of each letter. The endings then come off from
  // the right: "1.5GiB" becomes "1.5GI", "1.5G" and at last "1.5", with a unit of 1073741824,
  // which gives 1610612736 bytes.
  text = text.trimmed().toUpper();
  if (text.endsWith(u'B')) text.chop(1);
  if (text.endsWith(u'I')) text.chop(1);
  double unit = 1;
  if (text.endsWith(u'K')) unit = 1024;
  else if (text.endsWith(u'M')) unit = 1024.0 * 1024;
  else if (text.endsWith(u'G')) unit = 1024.0 * 1024 * 1024;
  // A unit other than 1 means that a letter was recognised and still stands at the end, where it
  // would make the number unreadable.
  if (unit != 1) text.chop(1);
  bool ok = false;
  const double v = QLocale::c().toDouble(text, &ok) * unit;
  // Written as !(v > 0) so that NaN is refused along with zero and negative sizes. The test for
  // infinity also catches a product too large for a double.
  if (!ok || !(v > 0) || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Why a text for the cells (what) is refused, by the first character it may
// not hold (base::RefusedInCellText): a line feed or another control
// character, C1 (U+0080 to U+009F, such as U+0085, the next line) too; a
// noncharacter; a byte of the argument that is not UTF-8.
QString refusedCharacter(const QString& what, char32_t code) {
  if (code < 0x20 || (code >= 0x7F && code < 0xA0))
    return what + QStringLiteral(" holds a line feed or another control character");
  const bool byte = code >= 0xDC80 && code <= 0xDCFF;  // a byte not UTF-8, kept as file names keep them
  // A kept byte has 0xDC00 added to it: 0xDCE9 is shown as \xE9. A noncharacter is shown by its
  // own code, 0xFFFE as U+FFFE.
  const QString hex = QString::number(uint(byte ? code - 0xDC00 : code), 16).toUpper();
  if (byte) return what + QStringLiteral(" holds \\x%1, a byte that is not UTF-8").arg(hex);
  return what + QStringLiteral(" holds U+%1, which no output holds (a noncharacter or half of a surrogate pair)")
                    .arg(hex.rightJustified(4, u'0'));
}

// A whole number from -100 to 100.
std::optional<int> percent(const QString& text) {
  bool ok = false;
  const int v = QLocale::c().toInt(text.trimmed(), &ok);
  // The test of ok is needed because a failed reading yields 0, which lies in the range and would
  // pass for a valid setting. "1.5", "ten" and 101 are all refused.
  if (!ok || v < -100 || v > 100) return std::nullopt;
  return v;
}

// The art choices given, each value checked, then what the mode, the format
// and ANSI's colours cannot carry of them.
QString checkArt(const Parser& given, Request& request) {
  // A reference into the request, so each accepted choice is stored at once. After an error the
  // request is half filled, which does no harm since ReadCommandLine then drops the whole Options.
  art::Choices& c = request.choices;
  if (given.IsSet(Option::Sample)) {
    const std::optional<art::Sample> sample = formats::SampleNamed(given.Value(Option::Sample));
    if (!sample) return QStringLiteral("unknown sample (point or average): ") + given.Value(Option::Sample);
    c.sample = *sample;
  }
  if (given.IsSet(Option::Symbols)) {
    const std::optional<art::Symbols> symbols = formats::SymbolsNamed(given.Value(Option::Symbols));
    if (!symbols)
      return QStringLiteral("unknown symbols (ramp, ascii, blocks, half or braille): ") + given.Value(Option::Symbols);
    c.symbols = *symbols;
  }
  c.fill = given.IsSet(Option::Fill);
  if (given.IsSet(Option::Ramp)) {
    const QString ramp = given.Value(Option::Ramp);
    // RampOf has to come before RampFaultOf, which is handed the choices and not the text, and so
    // judges the ramp that was put there.
    if (!formats::RampOf(ramp, c)) return QStringLiteral("the ramp holds no character");
    char32_t refused = 0;
    switch (formats::RampFaultOf(c, &refused)) {
      case formats::RampFault::None: break;
      case formats::RampFault::Empty: return QStringLiteral("the ramp holds no character");
      case formats::RampFault::Refused: return refusedCharacter(QStringLiteral("the ramp"), refused);
      case formats::RampFault::Columns: return QStringLiteral("each character of the ramp takes one column of a cell: ") + ramp;
    }
  }
  if (given.IsSet(Option::Levels)) {
    const QString levels = given.Value(Option::Levels);
    if (levels != QLatin1String("auto") && levels != QLatin1String("none"))
      return QStringLiteral("unknown levels (auto or none): ") + levels;
    // Set both ways, so an explicit "none" turns the stretch off and does not rely on the starting
    // value.
    c.levelsAuto = levels == QLatin1String("auto");
  }
  // Brightness and contrast share one range and one message, so a loop carries for each the
  // option, the place to store the value and the name to show.
  for (const auto& [option, value, name] :
       {std::tuple{Option::Brightness, &c.brightness, "brightness"}, std::tuple{Option::Contrast, &c.contrast, "contrast"}}) {
    if (!given.IsSet(option)) continue;
    const std::optional<int> v = percent(given.Value(option));
    if (!v) return QStringLiteral("bad %1 (a whole number from -100 to 100): ").arg(QLatin1String(name)) + given.Value(option);
    *value = *v;
  }
  if (given.IsSet(Option::Gamma)) {
    bool ok = false;
    const double gamma = QLocale::c().toDouble(given.Value(Option::Gamma).trimmed(), &ok);
    // The negated range also refuses NaN, for which both comparisons are false. The ends 0.1 and
    // 10 themselves are accepted.
    if (!ok || !(gamma >= 0.1 && gamma <= 10)) return QStringLiteral("bad gamma (0.1 to 10): ") + given.Value(Option::Gamma);
    c.gamma = gamma;
  }
  c.invert = given.IsSet(Option::Invert);
  if (given.IsSet(Option::Background)) {
    const std::optional<art::Background> background = formats::BackgroundNamed(given.Value(Option::Background));
    if (!background) return QStringLiteral("unknown background (dark or light): ") + given.Value(Option::Background);
    c.background = *background;
  }
  c.textFlow = given.IsSet(Option::TextFlow);
  // Comes last because it judges the choices together, after each has been found valid alone. It
  // also reads the mode, format and colours, so check() must have set them before it calls this
  // function.
  if (const std::optional<formats::ArtRefusal> refusal =
          formats::RefusalOf(c, request.mode, request.format, request.colors))
    return formats::RefusalText(*refusal, request.mode, request.format, request.colors, given.IsSet(Option::Mode),
                                given.IsSet(Option::Colors));
  return {};
}

// Creates a folder and the folders above it as needed; false when it cannot.
bool makeFolders(const QByteArray& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as a folder. Something else under
  // that name ends the attempt here.
  if (::stat(path.constData(), &st) == 0) return S_ISDIR(st.st_mode);
  // The search starts before the last character so that a trailing slash is passed over: for
  // "a/b/" it finds the slash at 1 and the parent is "a".
  const qsizetype slash = path.lastIndexOf('/', path.size() - 2);
  // Parents are made first, as mkdir creates one level only. The recursion ends at a folder that
  // exists, at the root (slash 0, as in "/a") or at a relative name without a slash (-1).
  if (slash > 0 && !makeFolders(path.left(slash))) return false;
  // EEXIST counts as success because another process may have made the folder since the stat
  // above. The umask takes its bits off 0777.
  return ::mkdir(path.constData(), 0777) == 0 || errno == EEXIST;
}

// The width of the terminal on standard output: its own, else COLUMNS, else 80.
int terminalColumns() {
  struct winsize size {};
  // The call fails when standard output is not a terminal, and a terminal may also report 0
  // columns; both cases go on to COLUMNS.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  bool ok = false;
  const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
  return ok && columns > 0 ? columns : 80;
}

// Checks the options given and fills `options` with them, in the order their
// usage errors are told: the first that fails is the one returned. Empty when
// every one holds. The folder of --output-dir is made here when missing:
// that it cannot be is a usage error too, the last.
QString check(const Parser& given, Options& options) {
  Request& request = options.request;
  // An option of one value given twice: which was meant cannot be told.
  for (const Row& row : table())
    if (!row.valueName.isEmpty() && given.Times(row) > 1) return namesOf(row) + QStringLiteral(" given more than once");
  // Width and height stay the text that was typed. An absent one stays empty, which
  // settleForTerminal relies on to tell that no size was asked for.
  request.width = given.ValueIfSet(Option::Width);
  if (request.width && !IsWidthText(*request.width))
    return QStringLiteral("bad width (a whole number above 0): ") + *request.width;
  request.height = given.ValueIfSet(Option::Height);
  if (request.height && !IsHeightText(*request.height))
    return QStringLiteral("bad height (a whole number from 1 to %1): ").arg(base::kLargestSide) + *request.height;
  // Without -m this is the table's "text", so the default takes the same path as a given value.
  const QString mode = given.Value(Option::Mode);
  if (mode == QLatin1String("mono")) request.mode = page::CharMode::Monochrome;
  else if (mode == QLatin1String("color")) request.mode = page::CharMode::Color;
  else if (mode == QLatin1String("text")) request.mode = page::CharMode::ColorAnyChar;
  else return QStringLiteral("unknown mode: ") + mode;
  request.customText = given.Value(Option::Text);
  // IsSet is needed here: customText holds the default "@" in the other modes too, and that alone
  // must not be an error.
  if (given.IsSet(Option::Text) && request.mode != page::CharMode::ColorAnyChar)
    return namesOf(rowOf(Option::Text)) +
           QStringLiteral(" goes with -m text alone: the other modes draw no custom text");
  if (const auto refused = base::RefusedInCellText(request.customText))
    return refusedCharacter(QStringLiteral("the text"), *refused);
  if (given.IsSet(Option::Region)) {
    request.region = parseRegion(given.Value(Option::Region));
    if (!request.region)
      return QStringLiteral("bad region (LEFT,TOP,WIDTH,HEIGHT in pixels, WIDTH and HEIGHT above 0): ") +
             given.Value(Option::Region);
  }
  if (given.IsSet(Option::Format)) {
    const formats::Info* format = formats::Find(given.Value(Option::Format));
    if (!format) return QStringLiteral("unknown format: ") + given.Value(Option::Format);
    request.format = format->kind;
  }
  // The default is found first and replaced only by --colors. Both happen before checkArt, which
  // needs the final choice of this function.
  request.colors = formats::DefaultColors();
  if (given.IsSet(Option::Colors)) {
    const QString colors = given.Value(Option::Colors);
    if (colors == QLatin1String("full")) request.colors = formats::Colors::Full;
    else if (colors == QLatin1String("256")) request.colors = formats::Colors::Palette256;
    else if (colors == QLatin1String("16")) request.colors = formats::Colors::Basic16;
    else if (colors == QLatin1String("none")) request.colors = formats::Colors::None;
    else return QStringLiteral("unknown colours (full, 256, 16 or none): ") + colors;
  }
  if (const QString error = checkArt(given, request); !error.isEmpty()) return error;
  // The lower bound of 1 keeps the default within the rule that --jobs itself has to meet.
  int jobs = std::max(1, QThread::idealThreadCount());
  if (given.IsSet(Option::Jobs)) {
    bool ok = false;
    jobs = given.Value(Option::Jobs).toInt(&ok);
    if (!ok || jobs < 1) return QStringLiteral("bad number of jobs: ") + given.Value(Option::Jobs);
  }
  options.jobs = jobs;
  if (given.IsSet(Option::MaxMemory)) {
    // parseSize gives an empty result for bad text, which is an error only inside this branch;
    // without the option, an empty ceiling means that none was asked for.
    options.memoryCeiling = parseSize(given.Value(Option::MaxMemory));
    if (!options.memoryCeiling) return QStringLiteral("bad memory size: ") + given.Value(Option::MaxMemory);
  }
  options.quiet = given.IsSet(Option::Quiet);

  options.pictures = given.Pictures();
  const QStringList& pictures = options.pictures;
  if (pictures.isEmpty()) return QStringLiteral("no picture given");
  // Qt passes a lone "-" on as a positional argument, so standard input stands among the pictures.
  // It can be read through once only, hence one "-" at most.
  if (pictures.count(QStringLiteral("-")) > 1) return QStringLiteral("standard input given twice");
  options.output = given.ValueIfSet(Option::Output);
  options.outputDir = given.ValueIfSet(Option::OutputDir);
  if (options.output && options.outputDir) return QStringLiteral("-o and --output-dir do not go together");
  if (options.output && pictures.size() > 1) return QStringLiteral("-o names the page of a single picture");
  // Kept to the end so that a command line refused for another reason leaves no new folder behind.
  if (options.outputDir) {
    const QString& outputDir = *options.outputDir;
    const QByteArray folder = base::FileNameBytes(outputDir);
    struct stat st {};
    // Separates a path that exists as something else, "not a folder", from one that is missing. A
    // missing path goes on to makeFolders.
    if (folder.isEmpty() || (::stat(folder.constData(), &st) == 0 && !S_ISDIR(st.st_mode)))
      return QStringLiteral("not a folder: ") + base::PrintableFileName(outputDir);
    if (!makeFolders(folder))
      return QStringLiteral("cannot make the folder %1: %2")
          .arg(base::PrintableFileName(outputDir), QString::fromLocal8Bit(std::strerror(errno)));
  }
  return {};
}

// What the options leave open, settled for a terminal on standard output.
void settleForTerminal(Options& options, bool formatGiven, bool colorsGiven, bool outputIsTerminal) {
  Request& request = options.request;
  // A page of tags is no use on a terminal: what goes there with no -f is ansi.
  const bool toStandardOutput = options.output ? *options.output == QLatin1String("-")
                                               : !options.outputDir && options.pictures.contains(QStringLiteral("-"));
  // The format holds for the whole run, so with the pictures a.png and "-" on a terminal, a.png
  // becomes ansi as well. A format given with -f is left alone.
  if (!formatGiven && toStandardOutput && outputIsTerminal) request.format = formats::Kind::Ansi;
  // Reads the format as the line above may just have changed it. Without -o and --output-dir, ansi
  // goes to standard output for picture files too, so they count here although toStandardOutput is
  // false for them.
  const bool ansiOnTerminal = request.format == formats::Kind::Ansi && outputIsTerminal &&
                              (toStandardOutput || (!options.output && !options.outputDir));
  // A terminal that says it is dumb, or says nothing of itself, is given no escapes.
  const QByteArray terminal = qgetenv("TERM");
  // Colours asked for by name stay, even on a dumb terminal.
  if (ansiOnTerminal && !colorsGiven && (terminal.isEmpty() || terminal == "dumb"))
    request.colors = formats::Colors::None;
  // ansi for a terminal, without a size: as wide as the terminal, the rows under the aspect lock.
  if (ansiOnTerminal && !request.width && !request.height) {
    // In text mode without the flow, each cell draws the whole custom text, so a cell is as wide
    // as that text. The other cases take one column a cell. The lower bound keeps the division
    // below from dividing by 0.
    const int textColumns = request.mode == page::CharMode::ColorAnyChar && !request.choices.textFlow
                                ? std::max(1, formats::TextColumns(page::ShownText(request.customText)))
                                : 1;
    // On 80 columns a text two columns wide gives a width of 40. A text wider than the terminal
    // would give 0, which is no valid width, so 1 is the least.
    request.width = QString::number(std::max(1, terminalColumns() / textColumns));
  }
}

}  // namespace

// The order decides what wins: an argument Qt cannot parse is an error even beside --help, while
// --help and --version are answered before check(), so they need no picture and work beside values
// that check() would refuse.
CommandLine ReadCommandLine(const QStringList& arguments, bool outputIsTerminal) {
  Parser parser;
  if (!parser.Parse(arguments)) return usageError(parser, parser.ErrorText());
  CommandLine line;
  if (parser.IsSet(QStringLiteral("help")) || parser.IsSet(QStringLiteral("help-all"))) {
    line.printed = parser.HelpText().toLocal8Bit();
    return line;
  }
  if (parser.IsSet(QStringLiteral("version"))) {
    line.printed = "kamojira-convert " + QCoreApplication::applicationVersion().toLocal8Bit() + '\n';
    return line;
  }
  Options options;
  const QString error = check(parser, options);
  if (!error.isEmpty()) return usageError(parser, error);
  settleForTerminal(options, parser.IsSet(Option::Format), parser.IsSet(Option::Colors), outputIsTerminal);
  // A filled options is what marks a run; exitStatus stays 0 and the two texts stay empty.
  line.options = std::move(options);
  return line;
}

}  // namespace cli
