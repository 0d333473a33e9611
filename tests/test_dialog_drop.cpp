#include <QtTest>
class test_dialog_drop_stub : public QObject { Q_OBJECT private slots: void placeholder() {} };
QTEST_MAIN(test_dialog_drop_stub)
#include "test_dialog_drop.moc"
