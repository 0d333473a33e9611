#include "core/art/art.h"
#include <QtTest>
class TestArt : public QObject { Q_OBJECT private slots: void nothing() {} };
QTEST_APPLESS_MAIN(TestArt)
#include "test_art.moc"
