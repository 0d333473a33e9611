// The converter's module (module.h): what needs Qt Gui, handed to the program
// as one table. Built into kamojira-convert-gui.so, which the program opens
// when a run first needs it, and into the programs that link Qt Gui anyway
// (the fuzz target), which take the table at start (linked_module.cpp).
#include "cli/module.h"

#include "core/base/memory.h"
#include "core/decode/picture.h"

#include <QGuiApplication>
#include <QImage>
#include <utility>

namespace {

cli::WholePicture whole(decode::LoadedPicture loaded) {
  cli::WholePicture picture;
  static_cast<decode::LoadStatus&>(picture) = loaded;
  if (loaded.image.isNull()) return picture;
  const auto image = std::make_shared<const QImage>(std::move(loaded.image));
  picture.pixels = decode::PixelsOf(*image);
  picture.held = image;
  return picture;
}

QCoreApplication* makeApplication() {
  // No display is needed or used.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "kamojira-convert";
  static char* argv[] = {name, nullptr};
  return new QGuiApplication(argc, argv);
}

cli::WholePicture loadFile(const QString& path, base::Rgb32 back, const decode::MemoryGate& gate) {
  return whole(decode::LoadPicture(path, back, gate));
}

cli::WholePicture loadBytes(const QByteArray& data, base::Rgb32 back, const decode::MemoryGate& gate) {
  return whole(decode::LoadPicture(data, back, gate));
}

constexpr cli::ModuleParts kParts = {
    makeApplication,
    loadFile,
    loadBytes,
    decode::PictureSize,
    decode::MayBeAPicture,
    decode::SizeBoundingTheFile,
    base::SetMemoryCeiling,
    {formats::MakePng, formats::PngHeldBytes, formats::PngSize},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const cli::ModuleParts* kamojira_convert_module(int interface) {
  return interface == cli::kModuleInterface ? &kParts : nullptr;
}
