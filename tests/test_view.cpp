#include <QtTest>
class test_view_stub : public QObject { Q_OBJECT private slots: void placeholder() {} };
QTEST_MAIN(test_view_stub)
#include "test_view.moc"
