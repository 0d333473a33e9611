// What the package installs beside the program: the desktop entry names the
// picture types Qt's readers open and passes the validators, the metainfo
// passes AppStream's and names the licence, the changelog's first entry is
// this version's, the manual pages read without warnings and keep the
// window's captions in any locale, and each icon has the size its folder says.
#include "tests/watchdog.h"
#include "tests/tree_paths.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

const QString kPackaging = tree_paths::Path(KAMOJIRA_PACKAGING);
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
  void manualPagesKeepTheCaptions_data();
  void manualPagesKeepTheCaptions();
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
  // Pages are checked at lintian's width, 80 columns, whatever the terminal's
  // (man follows COLUMNS, and a narrow one cannot fit every line).
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
  run.setProcessEnvironment(env);
  run.start(path, arguments);
  QVERIFY(run.waitForFinished(60000));
  const QString output = QString::fromUtf8(run.readAll());
  QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, qPrintable(output));
  // desktop-file-validate prints nothing but its complaints, warnings included;
  // man prints the formatted page on standard output, and the warnings here.
  if (program == QLatin1String("desktop-file-validate")) QVERIFY2(output.trimmed().isEmpty(), qPrintable(output));
  if (program == QLatin1String("man")) QVERIFY2(!output.contains(QStringLiteral("warning")), qPrintable(output));
}

void TestPackaging::manualPagesKeepTheCaptions_data() {
  QTest::addColumn<QString>("page");
  QTest::addColumn<QString>("locale");
  QTest::addColumn<QStringList>("captions");  // each caption, then its meaning
  const QStringList window{"入力画像ファイル", "input picture file", "出力HTMLファイル", "output HTML file",
                           "開く", "Open", "読込", "Load", "出力サイズ", "output size",
                           "縦横比固定", "keep proportions", "出力キャラクタ", "output characters",
                           "白黒", "black and white", "カラー", "colour", "カラー任意文字", "colour, any characters",
                           "変換", "Convert", "プレビュー", "Preview", "コピー", "Copy"};
  const QStringList converter{"変換", "Convert", "縦横比固定", "keep proportions"};
  for (const char* locale : {"POSIX", "C.UTF-8"}) {
    QTest::addRow("window's page, %s", locale) << "/app/kamojira.1" << locale << window;
    QTest::addRow("converter's page, %s", locale) << "/cli/kamojira-convert.1" << locale << converter;
  }
}

// Read with man-db as a user reads it: where the locale's character set can
// show Japanese, each caption comes with its meaning beside it; where it
// cannot (POSIX is ASCII), the meaning takes its place, and troff has nothing
// to warn about in either.
void TestPackaging::manualPagesKeepTheCaptions() {
  QFETCH(QString, page);
  QFETCH(QString, locale);
  QFETCH(QStringList, captions);
  const QString man = QStandardPaths::findExecutable(QStringLiteral("man"));
  if (man.isEmpty()) QSKIP("man is not installed");
  QProcess run;
  QProcessEnvironment env;
  env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
  env.insert(QStringLiteral("LANG"), locale);  // LANG alone, as a login sets it
  env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("1000"));  // one line a paragraph: no word is broken
  run.setProcessEnvironment(env);
  run.start(man, {QStringLiteral("-l"), kSources + page});
  QVERIFY(run.waitForFinished(60000));
  const QByteArray errors = run.readAllStandardError();
  const QString text = QString::fromUtf8(run.readAllStandardOutput());
  QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, errors.constData());
  QVERIFY2(errors.isEmpty(), errors.constData());
  const bool ascii = locale == QLatin1String("POSIX");
  for (qsizetype i = 0; i + 1 < captions.size(); i += 2) {
    const QString shown = ascii ? u'"' + captions[i + 1] + u'"'
                                : QStringLiteral("\u201C%1\u201D (%2)").arg(captions[i], captions[i + 1]);
    QVERIFY2(text.contains(shown), qPrintable(shown + QStringLiteral(" is not in:\n") + text));
  }
  if (ascii) {
    for (const QChar c : text) QVERIFY2(c.unicode() < 128, qPrintable(QStringLiteral("not ASCII: ") + c));
    QVERIFY2(!text.contains(QStringLiteral("\"\"")), qPrintable(text));  // a caption lost
  }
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
