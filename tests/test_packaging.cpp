// What the package installs beside the program: the desktop entry names the
// picture types Qt's readers open and passes the validators, the metainfo
// passes AppStream's and names the licence, the changelog's first entry is
// this version's, the manual pages read without warnings, and each icon has
// the size its folder says.
#include "tests/watchdog.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

const QString kPackaging = QStringLiteral(KAMOJIRA_PACKAGING);
const QString kDesktopEntry = kPackaging + QStringLiteral("/io.github.kamojira.Kamojira.desktop");
const QString kMetainfo = kPackaging + QStringLiteral("/io.github.kamojira.Kamojira.metainfo.xml");
const QString kSources = kPackaging + QStringLiteral("/..");

QString readText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The value of `key` in the desktop entry's main group.
QString entryValue(const QString& key) {
  QFile file(kDesktopEntry);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  const QString prefix = key + u'=';
  for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n'))
    if (line.startsWith(prefix)) return line.mid(prefix.size());
  return {};
}

}  // namespace

class TestPackaging : public QObject {
  Q_OBJECT

 private slots:
  void init() { watch.Start(); }
  void cleanup() { watch.Stop(); }
  void desktopEntryOpensWhatQtReads();
  void desktopEntryStartsTheWindowWithAFile();
  void validators_data();
  void validators();
  void licence();
  void changelogIsThisVersions();
  void iconSizes_data();
  void iconSizes();

 private:
  FunctionWatch watch;
};

void TestPackaging::desktopEntryOpensWhatQtReads() {
  QStringList listed = entryValue(QStringLiteral("MimeType")).split(u';', Qt::SkipEmptyParts);
  listed.sort();
  QStringList read;
  for (const QByteArray& type : QImageReader::supportedMimeTypes()) read << QString::fromLatin1(type);
  read << QStringLiteral("image/x-portable-anymap");  // the family name of the three portable formats
  read.sort();
  QCOMPARE(listed, read);
}

void TestPackaging::desktopEntryStartsTheWindowWithAFile() {
  QCOMPARE(entryValue(QStringLiteral("Exec")), QStringLiteral("kamojira %f"));
  QCOMPARE(entryValue(QStringLiteral("Icon")), QStringLiteral("io.github.kamojira.Kamojira"));
  QVERIFY(!entryValue(QStringLiteral("Name[ja]")).isEmpty());
  QVERIFY(!entryValue(QStringLiteral("Comment[ja]")).isEmpty());
}

void TestPackaging::validators_data() {
  QTest::addColumn<QString>("program");
  QTest::addColumn<QStringList>("arguments");
  QTest::newRow("desktop entry") << "desktop-file-validate" << QStringList{kDesktopEntry};
  QTest::newRow("metainfo") << "appstreamcli" << QStringList{"validate", "--no-net", kMetainfo};
  // man-db's own check of a page, with its warnings, as lintian runs it.
  for (const char* page : {"/app/kamojira.1", "/cli/kamojira-convert.1"})
    QTest::newRow(page) << "man" << QStringList{"--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", kSources + page};
}

void TestPackaging::validators() {
  QFETCH(QString, program);
  QFETCH(QStringList, arguments);
  const QString path = QStandardPaths::findExecutable(program);
  if (path.isEmpty()) QSKIP(qPrintable(program + QStringLiteral(" is not installed")));
  QProcess run;
  run.setProcessChannelMode(QProcess::MergedChannels);
  run.start(path, arguments);
  QVERIFY(run.waitForFinished(60000));
  const QString output = QString::fromUtf8(run.readAll());
  QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, qPrintable(output));
  // desktop-file-validate prints nothing but its complaints, warnings included;
  // man prints the formatted page on standard output, and the warnings here.
  if (program == QLatin1String("desktop-file-validate")) QVERIFY2(output.trimmed().isEmpty(), qPrintable(output));
  if (program == QLatin1String("man")) QVERIFY2(!output.contains(QStringLiteral("warning")), qPrintable(output));
}

// MIT, in the sources and in the metainfo (the package's copyright file is
// made from LICENSE).
void TestPackaging::licence() {
  QVERIFY(readText(kSources + QStringLiteral("/LICENSE")).startsWith(QStringLiteral("MIT License\n\nCopyright (c) ")));
  QVERIFY(readText(kMetainfo).contains(QStringLiteral("<project_license>MIT</project_license>")));
}

// The package is this version, revision 1; its changelog must say so first.
void TestPackaging::changelogIsThisVersions() {
  const QString first = readText(kPackaging + QStringLiteral("/changelog")).section(u'\n', 0, 0);
  QCOMPARE(first, QStringLiteral("kamojira (" KAMOJIRA_VERSION "-1) unstable; urgency=medium"));
}

void TestPackaging::iconSizes_data() {
  QTest::addColumn<int>("size");
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) QTest::addRow("%d", size) << size;
}

void TestPackaging::iconSizes() {
  QFETCH(int, size);
  const QImage icon(kPackaging + QStringLiteral("/icons/%1x%1.png").arg(size));
  QCOMPARE(icon.size(), QSize(size, size));
  QVERIFY(icon.hasAlphaChannel());  // the rounded corners show what is behind
}

QTEST_GUILESS_MAIN(TestPackaging)
#include "test_packaging.moc"
#include "tests/watchdog.h"
