#pragma once
// What the picture decoders say while they decode. Some of Qt's readers go on
// when their data fails them and fill in what they could not read (libjpeg's
// grey, libtiff's blank rows, an XPM's colour 0); they only say so in a
// warning. A picture whose decoder said that it made pixels up, or lost its
// place in the data, is damaged, exactly as a file cut short is.
#include <QByteArrayView>
#include <QString>

namespace decode {

// Whether a decoder's message (its logging category and text) says that
// pixels were made up or the data was lost track of:
//   libjpeg: "Corrupt JPEG data: ..." (premature end of data segment, bad
//            Huffman or arithmetic code, a marker where a restart was due ...),
//            "Premature end of JPEG file", "Inconsistent progression sequence";
//            but not "N extraneous bytes before marker" (junk between
//            segments, skipped) nor a bad ICC marker (a colour profile);
//   libtiff: every error, and the warnings of its decoders that pixels are
//            missing or made up: the fax codecs' "Premature EOL" and "Line
//            length mismatch", LZW's strip without its end code, PackBits'
//            lack of data, PixarLog's and JBIG's short data, a JPEG strip
//            smaller than its place, and libjpeg's own words inside the JPEG
//            codecs (module "JPEGLib", "LibJpeg"), judged as above; not the
//            directory's (unknown tags, unsorted tags, a count recomputed
//            from the picture's size) nor data to spare;
//   libpng:  a warning about the picture data (IDAT) other than data to spare
//            and indices beyond the palette; a checksum that fails in a chunk
//            that makes pixels (tRNS, which libpng would drop), and a tRNS
//            dropped as invalid or out of its place;
//   XPM:     "XPM pixels missing on image line N";
//   libmng:  any error Qt's MNG reader passes on ("MNG error ...").
bool IsDamageReport(QByteArrayView category, const QString& message);

// The logging categories of libtiff's messages, which the decoders' watch
// (decoder_watch.h) passes on through Qt's message handler.
inline constexpr char kTiffErrorCategory[] = "kamojira.tiff.error";
inline constexpr char kTiffWarningCategory[] = "kamojira.tiff.warning";

}  // namespace decode
