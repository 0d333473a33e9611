#pragma once
// A picture file's bytes as a reader is to be handed them, with a few ranges
// replaced: a palette padded to cover every index its pixels use, the footer
// a TGA file of the first version lacks. Read-only and random access; the
// file is never copied, nor changed.
#include <QByteArray>
#include <QIODevice>
#include <QList>

namespace decode {

// The bytes [at, at + removed) of the file give way to `inserted`.
struct Edit {
  qint64 at = 0;
  qint64 removed = 0;
  QByteArray inserted;
};

class EditedDevice final : public QIODevice {
 public:
  // edits: in ascending order, none overlapping another. The base device
  // must outlive this one; its position is moved as this one is read.
  EditedDevice(QIODevice& base, QList<Edit> edits);

  bool isSequential() const override { return false; }
  qint64 size() const override { return size_; }

 protected:
  qint64 readData(char* data, qint64 most) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  // A run of the edited bytes: from the base device at `from`, or from an
  // edit's inserted bytes.
  struct Piece {
    qint64 start = 0, length = 0;  // in the edited bytes
    qint64 from = 0;               // in the base device, when `inserted` is null
    const QByteArray* inserted = nullptr;
  };

  QIODevice& base_;
  QList<Edit> edits_;
  QList<Piece> pieces_;
  qint64 size_ = 0;
};

}  // namespace decode
