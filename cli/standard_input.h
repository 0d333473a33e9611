#pragma once
// Standard input taken for a picture: read into memory that grows page by
// page as the bytes arrive, so that it never holds more than the bytes read
// (a buffer that doubles and copies itself holds twice as much at its
// growth), and no more than a limit.
#include <QByteArray>
#include <QString>
#include <cstddef>

namespace cli {

// Puts a descriptor on each of 0, 1 and 2 that the caller left closed, so
// that no file the program opens later takes its place (a page written to
// "standard output" into another file, standard input read from an event
// descriptor); reads from and writes to them then fail. Returns whether
// standard input was closed. Call first, before anything opens a file.
bool HoldClosedStandardDescriptors();

class StandardInput {
 public:
  StandardInput() = default;
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;
  ~StandardInput();

  // Reads standard input to its end, or to the picture's end where it knows
  // it (a PNG's IEND chunk, a JPEG's end-of-image marker: nothing after it is
  // waited for), at most `limit` bytes of it; no more than its start when that
  // is no picture, than the first bytes that cannot be part of the PNG or
  // JPEG it begins, or than a picture of its header's size can take (what was
  // read is then the picture's file, for the loader to judge); or only says
  // that it was closed when the program started.
  void Read(double limit, bool closed);

  // The bytes read; empty when they were not taken.
  const QByteArray& Bytes() const { return bytes_; }
  // Why they were not taken; empty when they were.
  const QString& Cause() const { return cause_; }

 private:
  void release();

  char* memory_ = nullptr;
  size_t mapped_ = 0;
  QByteArray bytes_;  // over memory_, not a copy
  QString cause_;
};

}  // namespace cli
