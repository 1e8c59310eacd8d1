#include <QTest>
class TestTvRemoteApi : public QObject { Q_OBJECT private slots: void none() {} };
QTEST_MAIN(TestTvRemoteApi)
#include "tst_tv_remote_api.moc"
