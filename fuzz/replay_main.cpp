// Runs files through the fuzz entry point once each, in order, without
// libFuzzer: the corpus replay of the tests, and a way to rerun a crash file
// under any compiler.
//
//   kamojira-replay [--repeat N] FILE_OR_FOLDER...
//
// A folder stands for its files, sorted by name. Prints one line per file
// before running it, so that a crash names its input, and one after it
// saying what the window did. --repeat runs the whole list N times over, in
// the same window, for faults that take many loads to show.
#include "fuzz/window_entry.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
  QStringList files;
  int repeat = 1;
  for (int i = 1; i < argc; ++i) {
    const QString arg = QFile::decodeName(argv[i]);
    if (arg == QStringLiteral("--repeat") && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
      continue;
    }
    if (QFileInfo(arg).isDir()) {
      const QDir dir(arg);
      for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) files << dir.filePath(name);
    } else {
      files << arg;
    }
  }
  if (files.isEmpty()) {
    std::fprintf(stderr, "usage: %s [--repeat N] FILE_OR_FOLDER...\n", argv[0]);
    return 2;
  }

  const QStringList once = files;
  for (int i = 1; i < repeat; ++i) files += once;

  LLVMFuzzerInitialize(&argc, &argv);
  int unreadable = 0;
  for (const QString& path : files) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
      ++unreadable;
      continue;
    }
    const QByteArray bytes = file.readAll();
    std::printf("%s (%lld bytes)\n", qPrintable(path), static_cast<long long>(bytes.size()));
    std::fflush(stdout);
    QElapsedTimer timer;
    timer.start();
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    std::printf("  %s (%lld ms)\n", qPrintable(LastFuzzRun()), static_cast<long long>(timer.elapsed()));
    std::fflush(stdout);
  }
  std::printf("%lld files run\n", static_cast<long long>(files.size() - unreadable));
  EndFuzzSession();
  return unreadable ? 1 : 0;
}
