#include <QtTest>
class test_selection_stub : public QObject { Q_OBJECT private slots: void placeholder() {} };
QTEST_MAIN(test_selection_stub)
#include "test_selection.moc"
