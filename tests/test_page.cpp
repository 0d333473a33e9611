#include <QtTest>
class test_page_stub : public QObject { Q_OBJECT private slots: void placeholder() {} };
QTEST_MAIN(test_page_stub)
#include "test_page.moc"
