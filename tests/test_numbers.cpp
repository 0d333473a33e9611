#include <QtTest>
class test_numbers_stub : public QObject { Q_OBJECT private slots: void placeholder() {} };
QTEST_MAIN(test_numbers_stub)
#include "test_numbers.moc"
