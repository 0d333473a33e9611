#pragma once
// The converter's parts that need Qt Gui: pictures loaded whole by Qt's
// readers (every picture the stream of rows does not read: BMP, GIF, TIFF,
// WebP, an arithmetic-coded JPEG, an interlaced PNG ...) and the PNG format,
// which draws glyphs. The program links Qt Core alone; these parts are a
// module of their own, kamojira-convert-gui.so (module_entry.cpp), opened the
// first time a run needs one of them: so a run of JPEG and PNG pictures to
// any other format never maps Qt Gui, libtiff or fontconfig.
//
// The module is looked for only where the program itself lies, from the
// path of the program's own file (/proc/self/exe): beside it (the build tree,
// or a copy of it), then in its installed folder, which lies where the
// install puts it from the program's (bin/../libexec/kamojira, as the build
// recorded it). Never in the current folder, and never by the loader's
// search of library paths: the file is opened by its absolute path.
#include "core/base/pixels.h"
#include "core/cells/sampling.h"
#include "core/decode/picture_file.h"
#include "core/formats/format.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

class QCoreApplication;

namespace cli {

// A picture loaded whole, as the window loads it: its pixels and how the
// load went.
struct WholePicture : decode::LoadStatus {
  sampling::Picture pixels;          // RGB32, opaque, upright; valid while `held` lives
  std::shared_ptr<const void> held;  // the decoded picture; empty when the load failed
};

// What the module hands the program. Its parts may be called from any
// thread, except makeApplication (the main thread, before any other).
struct ModuleParts {
  // A QGuiApplication on the offscreen platform: the PNG format's glyphs need
  // one. It is given no argument of the program's but its name: the command
  // line is the converter's alone.
  QCoreApplication* (*makeApplication)();
  // decode::LoadPicture's, for a file and for bytes read from standard input.
  WholePicture (*loadFile)(const QString& path, base::Rgb32 backColour, const decode::MemoryGate& gate);
  WholePicture (*loadBytes)(const QByteArray& data, base::Rgb32 backColour, const decode::MemoryGate& gate);
  // decode::PictureSize and decode::MayBeAPicture.
  std::optional<QSize> (*pictureSize)(const QString& path);
  bool (*mayBeAPicture)(const QByteArray& start);
  // decode::SizeBoundingTheFile: what bounds standard input's bytes.
  std::optional<QSize> (*sizeBoundingTheFile)(const QByteArray& start);
  // The module's own code reads the memory it may still take from its own
  // copy of base/: the program's --max-memory goes there too.
  void (*setMemoryCeiling)(double bytes);
  formats::DrawnMakers drawn;  // the PNG format's
};

// The interface the program and the module are built for; the module gives
// its parts only to a program of the same (raise it when ModuleParts, or a
// type its parts are handed such as formats::Job, changes).
inline constexpr int kModuleInterface = 3;

// The module's parts, opened on the first call (from any thread; the others
// wait); nothing when it cannot be opened.
const ModuleParts* Module();
// Why the module could not be opened (the loader's own words, which name
// the file), for a picture's line; empty while it has not been asked for or
// opened.
QString ModuleFailure();

// The application object of a run of the PNG format (drawing): the module's
// QGuiApplication, its drawn formats handed to the table of formats; made on
// the main thread before any worker starts. Nothing for any other run (none
// needs one), or when the module cannot be opened.
std::unique_ptr<QCoreApplication> MakeApplication(bool drawing);

// Why no PNG can be made in this run (the module could not be opened when
// the run started); empty when it can.
QString DrawingRefusal();

// Sets base::SetMemoryCeiling's ceiling in the program and in the module's
// copy of base/, now or once it is opened.
void SetMemoryCeiling(double bytes);

// The parts linked into a program that holds Qt Gui anyway (the fuzz
// target): Module() gives them without opening anything.
void UseLinkedModule(const ModuleParts* parts);

}  // namespace cli

// The module's one symbol: its parts, for a program built for `interface`;
// nothing for another.
extern "C" const cli::ModuleParts* kamojira_convert_module(int interface);
