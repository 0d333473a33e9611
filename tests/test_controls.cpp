#include <QtTest>
class test_controls_stub : public QObject { Q_OBJECT private slots: void placeholder() {} };
QTEST_MAIN(test_controls_stub)
#include "test_controls.moc"
