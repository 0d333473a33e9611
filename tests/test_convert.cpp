#include <QtTest>
class test_convert_stub : public QObject { Q_OBJECT private slots: void placeholder() {} };
QTEST_MAIN(test_convert_stub)
#include "test_convert.moc"
