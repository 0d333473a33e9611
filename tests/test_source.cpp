#include <QtTest>
class test_source_stub : public QObject { Q_OBJECT private slots: void placeholder() {} };
QTEST_MAIN(test_source_stub)
#include "test_source.moc"
