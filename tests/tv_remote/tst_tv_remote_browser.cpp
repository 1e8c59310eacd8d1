#include <QTest>
class TestTvRemoteBrowser : public QObject { Q_OBJECT private slots: void none() {} };
QTEST_MAIN(TestTvRemoteBrowser)
#include "tst_tv_remote_browser.moc"
