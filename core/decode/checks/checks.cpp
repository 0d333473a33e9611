// The dispatcher: a file's first bytes name its format's checks; a file they
// name none for is tried as each format without a signature in turn.
#include "core/decode/checks/checks.h"

#include "core/decode/checks/reader.h"

#include <string_view>

namespace decode::checks {
namespace {

using namespace std::string_view_literals;

// The formats told by their first bytes, in the order they are tried.
// sizedByReader: Qt's reader tells the picture's size from its header, so
// the size needs nothing of the checks.
struct Signed {
  std::string_view signature;
  Findings (*check)(ByteReader&);
  bool sizedByReader;
};
constexpr Signed kSigned[] = {
    {"BM"sv, CheckBmp, true},
    {"GIF87a"sv, CheckGif, true},
    {"GIF89a"sv, CheckGif, true},
    {"\xFF\xD8"sv, CheckJpeg, true},
    {"\x89PNG\r\n\x1A\n"sv, CheckPng, true},
    {"II*\0"sv, CheckTiff, true},
    {"MM\0*"sv, CheckTiff, true},
    {"/* XPM"sv, CheckXpm, true},
    {"icns"sv, CheckIcns, false},
    {"\x8AMNG\r\n\x1A\n"sv, CheckMng, false},
};

// The formats without a signature, in the order they are tried: a TGA file
// by its footer or its header, an icon by its directory, an XBM file by its
// definitions, a PBM, PGM or PPM file by a header its reader takes.
constexpr std::optional<Findings> (*kUnsigned[])(ByteReader&) = {CheckTga, CheckIco, CheckXbm, CheckPnm};

Findings checkUnsigned(ByteReader& in) {
  for (const auto check : kUnsigned)
    if (const std::optional<Findings> found = check(in)) return *found;
  return {};
}

}  // namespace

Findings Check(QIODevice& device) {
  ByteReader in(device);
  for (const Signed& format : kSigned)
    if (StartsWith(in, format.signature)) return format.check(in);
  return checkUnsigned(in);
}

Findings CheckForSize(QIODevice& device) {
  ByteReader in(device);
  for (const Signed& format : kSigned)
    if (StartsWith(in, format.signature)) return format.sizedByReader ? Findings{} : format.check(in);
  return checkUnsigned(in);
}

}  // namespace decode::checks
