#include "core/errors.h"
#include "core/failure_message.h"

#include <QTest>

#include <stdexcept>

using namespace tavimo;

Q_DECLARE_METATYPE(std::exception_ptr)

class TestFailureMessage : public QObject
{
    Q_OBJECT

private slots:
    void shows_data()
    {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("what");
        QTest::newRow("transport failure")
            << std::make_exception_ptr(NetworkError(u"Connection refused"_qs, NetworkError::Kind::Connect))
            << u"Connection refused"_qs << u"Connection refused"_qs;
        QTest::newRow("server failure")
            << std::make_exception_ptr(ApiError(u"Invalid GitHub API response."_qs, 500))
            << u"Exception: Invalid GitHub API response."_qs << u"Invalid GitHub API response."_qs;
        QTest::newRow("format failure") << std::make_exception_ptr(FormatError(u"地址无效"_qs))
                                        << u"Exception: 地址无效"_qs << u"地址无效"_qs;
        QTest::newRow("standard exception") << std::make_exception_ptr(std::runtime_error("disk full"))
                                            << u"Exception: disk full"_qs << u"disk full"_qs;
        QTest::newRow("anything else") << std::make_exception_ptr(42) << u"Exception: unknown error"_qs
                                       << u"Unknown error"_qs;
    }
    void shows()
    {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, message);
        QFETCH(QString, what);
        QCOMPARE(failureMessage(failure), message);
        QCOMPARE(failureText(failure), what);
    }
};

QTEST_GUILESS_MAIN(TestFailureMessage)
#include "tst_failure_message.moc"
