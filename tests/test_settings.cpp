#include <QtTest>
class test_settings_stub : public QObject { Q_OBJECT private slots: void placeholder() {} };
QTEST_MAIN(test_settings_stub)
#include "test_settings.moc"
