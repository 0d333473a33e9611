#include <QtTest>
class test_form_stub : public QObject { Q_OBJECT private slots: void placeholder() {} };
QTEST_MAIN(test_form_stub)
#include "test_form.moc"
