#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "core/failure_message.h"
#include "core/user_failure_text.h"

#include <QtCore/qlogging.h>

#include <QTest>

#include <cerrno>
#include <stdexcept>

using namespace tavimo;

Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(tavimo::FailureLanguage)
Q_DECLARE_METATYPE(tavimo::SystemCause)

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
    // Failures in the system's words are worded for the user in the interface's language; texts
    // the system designed, network failures among them, keep their words.
    void wordsTheSystemsText_data()
    {
        using Kind = NetworkError::Kind;
        using Caused = WithSystemCause<NetworkError>;
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<FailureLanguage>("language");
        QTest::addColumn<QString>("shown");
        const auto zh = FailureLanguage::zh, en = FailureLanguage::en;
        const auto refused = std::make_exception_ptr(Caused(SystemCause::connectionRefused, u"Connection refused"_qs, Kind::Connect));
        QTest::newRow("refused, zh") << refused << zh << u"无法连接到服务器：连接被拒绝，请确认服务器已开启"_qs;
        QTest::newRow("refused, en")
            << refused << en << u"Could not connect to the server: the connection was refused. Check that the server is running."_qs;
        const auto late = std::make_exception_ptr(Caused(SystemCause::timedOut, u"Request timed out after 12 s"_qs, Kind::Timeout));
        QTest::newRow("timed out, zh") << late << zh << u"服务器没有及时回应，请检查网络后重试"_qs;
        QTest::newRow("timed out, en") << late << en << u"The server did not answer in time. Check the network and try again."_qs;
        QTest::newRow("name not found")
            << std::make_exception_ptr(Caused(SystemCause::hostNotFound, u"Host nas.invalid not found"_qs, Kind::Connect)) << zh
            << u"找不到服务器地址，请检查地址和网络"_qs;
        QTest::newRow("TLS refused")
            << std::make_exception_ptr(Caused(SystemCause::tlsRefused, u"SSL handshake failed"_qs, Kind::Tls)) << en
            << u"Could not set up a secure connection: the server's certificate was not accepted."_qs;
        QTest::newRow("media not loaded")
            << std::make_exception_ptr(
                   WithSystemCause<AppError>(SystemCause::mediaNotLoaded, u"Failed to open media: loading failed"_qs))
            << zh << u"无法加载媒体，请检查与服务器的连接"_qs;
        QTest::newRow("file not loaded")
            << std::make_exception_ptr(
                   WithSystemCause<AppError>(SystemCause::fileNotLoaded, u"Failed to open media: loading failed"_qs))
            << en << u"The file could not be opened. Check that it exists and can be read."_qs;
        // Texts given word for word stay as they are, in either language.
        QTest::newRow("WebDAV time-out")
            << std::make_exception_ptr(NetworkError(u"Timeout: nas.local:5005/dav"_qs, Kind::Timeout)) << zh
            << u"Timeout: nas.local:5005/dav"_qs;
        QTest::newRow("WebDAV XML") << std::make_exception_ptr(FormatError(u"Invalid WebDAV XML: unexpected end"_qs)) << zh
                                    << u"Invalid WebDAV XML: unexpected end"_qs;
        QTest::newRow("no session") << std::make_exception_ptr(StateError(u"No active media server session"_qs)) << zh
                                    << u"No active media server session"_qs;
        QTest::newRow("status frame") << std::make_exception_ptr(ApiError(u"拉取媒体库失败（500）"_qs, 500)) << en
                                      << u"拉取媒体库失败（500）"_qs;
        QTest::newRow("uncommon system text")
            << std::make_exception_ptr(NetworkError(u"Network unreachable"_qs, Kind::Connect)) << zh << u"Network unreachable"_qs;
        QTest::newRow("nothing") << std::exception_ptr() << zh << QString();
    }
    void wordsTheSystemsText()
    {
        QFETCH(std::exception_ptr, failure);
        QFETCH(FailureLanguage, language);
        QFETCH(QString, shown);
        QCOMPARE(userFailureText(failure, language), shown);
    }

    // A failure whose text frames others' (each address tried, with what went wrong there) keeps
    // the frame and its designed texts, and words the system's texts inside it.
    void framedFailuresAreWordedInsideTheFrame()
    {
        const auto refused = std::make_exception_ptr(
            WithSystemCause<NetworkError>(SystemCause::connectionRefused, u"Connection refused"_qs, NetworkError::Kind::Connect));
        const auto timeout = std::make_exception_ptr(NetworkError(u"Timeout: nas.local:5005/dav"_qs, NetworkError::Kind::Timeout));
        const auto inner = std::make_exception_ptr(
            WithFramedFailures<AppError>({{u"[b] "_qs, {}}, {{}, refused}}));
        const WithFramedFailures<ApiError> framed({{u"登录失败：http://a: DNS/网络不可达 ("_qs, {}},
                                                   {{}, refused},
                                                   {u") | "_qs, {}},
                                                   {{}, timeout},
                                                   {u" | "_qs, {}},
                                                   {{}, inner}});
        QCOMPARE(failureText(framed),
                 u"登录失败：http://a: DNS/网络不可达 (Connection refused) | Timeout: nas.local:5005/dav | [b] Connection refused"_qs);
        QCOMPARE(userFailureText(framed, FailureLanguage::en),
                 u"登录失败：http://a: DNS/网络不可达 (Could not connect to the server: the connection was refused. Check that the "
                 u"server is running.) | Timeout: nas.local:5005/dav | [b] Could not connect to the server: the connection was "
                 u"refused. Check that the server is running."_qs);
    }

    // A failure kept as text (a saved server's last failure) is worded where it is shown: each of
    // the system's texts with a common cause, whole or inside a frame, and nothing else.
    void wordsAKeptFailure_data()
    {
        QTest::addColumn<QString>("kept");
        QTest::addColumn<FailureLanguage>("language");
        QTest::addColumn<QString>("shown");
        const auto zh = FailureLanguage::zh, en = FailureLanguage::en;
        const QString refusedZh = wordedCause(SystemCause::connectionRefused, zh);
        const QString lateZh = wordedCause(SystemCause::timedOut, zh);
        const QString tlsEn = wordedCause(SystemCause::tlsRefused, en);
        const QString login = u"登录失败：http://nas.local:8096"_qs;
        QTest::newRow("refused") << u"Connection refused"_qs << zh << refusedZh;
        QTest::newRow("refused, en")
            << u"Connection refused"_qs << en << wordedCause(SystemCause::connectionRefused, en);
        QTest::newRow("connection timed out") << u"Connection timed out"_qs << zh << lateZh;
        QTest::newRow("request timed out") << u"Request timed out"_qs << zh << lateZh;
        QTest::newRow("limit reached") << u"Request timed out after 12 s"_qs << zh << lateZh;
        QTest::newRow("transfer stalled") << u"Transfer stalled"_qs << zh << lateZh;
        QTest::newRow("name not found")
            << u"Host nas.invalid not found"_qs << zh << wordedCause(SystemCause::hostNotFound, zh);
        QTest::newRow("TLS refused, with its reason")
            << u"SSL handshake failed: The certificate is self-signed, and untrusted"_qs << en << tlsEn;
        QTest::newRow("disk full") << qt_error_string(ENOSPC) << zh << wordedCause(SystemCause::diskFull, zh);
        QTest::newRow("quota") << qt_error_string(EDQUOT) << en << wordedCause(SystemCause::diskFull, en);
        QTest::newRow("read-only, framed") << u"无法保存：" + qt_error_string(EROFS) << zh
                                           << u"无法保存："_qs + wordedCause(SystemCause::readOnly, zh);
        QTest::newRow("login frame, each address")
            << login + u": DNS/网络不可达 (Connection refused) | " + login
                   + u": DNS/网络不可达 (Host nas.local not found)"
            << zh
            << login + u": DNS/网络不可达 (" + refusedZh + u") | " + login + u": DNS/网络不可达 ("
                   + wordedCause(SystemCause::hostNotFound, zh) + u")";
        QTest::newRow("TLS reasons end at their piece")
            << u"登录失败：https://a: SSL handshake failed: The host name did not match | https://b: HTTP 401"_qs
            << en
            << u"登录失败：https://a: "_qs + tlsEn + u" | https://b: HTTP 401"_qs;
        QTest::newRow("HTTP status kept beside a worded cause")
            << login + u"/emby/Users/AuthenticateByName: HTTP 401 | " + login + u": Request timed out" << zh
            << login + u"/emby/Users/AuthenticateByName: HTTP 401 | " + login + u": " + lateZh;
        const QString closedZh = wordedCause(SystemCause::connectionClosed, zh);
        QTest::newRow("closed, with the library's words")
            << u"Connection closed by the server (Connection closed)"_qs << zh << closedZh;
        QTest::newRow("closed before an answer")
            << u"Connection closed by the server before it answered"_qs << en
            << wordedCause(SystemCause::connectionClosed, en);
        const QString notServerZh = wordedCause(SystemCause::notMediaServer, zh);
        QTest::newRow("a web page, not JSON") << u"Invalid JSON: illegal value at offset 1"_qs << zh << notServerZh;
        QTest::newRow("JSON, not an object") << u"Expected a JSON object"_qs << zh << notServerZh;
        QTest::newRow("login frame, closed and a web page")
            << login + u": Connection closed by the server (Connection closed) | " + login
                   + u": Invalid JSON: illegal value at offset 1 | " + login + u": HTTP 401"
            << zh << login + u": " + closedZh + u" | " + login + u": " + notServerZh + u" | " + login + u": HTTP 401";
        // Texts without a common cause keep their words.
        for (const QString &own : {u"Timeout: nas.local:5005/dav"_qs, u"Invalid WebDAV XML: unexpected end"_qs,
                                   u"No active media server session"_qs, u"拉取媒体库失败（500）"_qs,
                                   u"Network unreachable"_qs, u"Proxy connection refused"_qs,
                                   u"Invalid PlaybackInfo JSON: a media source is not an object"_qs,
                                   qt_error_string(EACCES), QString()})
            QTest::newRow(qPrintable(u"kept as it is: " + own)) << own << zh << own;
    }
    void wordsAKeptFailure()
    {
        QFETCH(QString, kept);
        QFETCH(FailureLanguage, language);
        QFETCH(QString, shown);
        QCOMPARE(wordedStoredFailure(kept, language), shown);
    }

    // Where a page shows the failure, the system's words it worded away stay in the diagnostics
    // log; in the message form a network failure keeps no "Exception: " before it.
    void shownFailureLogsTheSystemsWords_data()
    {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<bool>("messageForm");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("logged"); // empty: nothing logged
        const auto refused = std::make_exception_ptr(
            WithSystemCause<NetworkError>(SystemCause::connectionRefused, u"Connection refused"_qs, NetworkError::Kind::Connect));
        const QString refusedText = u"无法连接到服务器：连接被拒绝，请确认服务器已开启"_qs;
        QTest::newRow("refused") << refused << false << refusedText << u"Connection refused"_qs;
        QTest::newRow("refused, message form") << refused << true << refusedText << u"Connection refused"_qs;
        QTest::newRow("disk full, message form")
            << std::make_exception_ptr(WithSystemCause<FormatError>(SystemCause::diskFull, qt_error_string(ENOSPC))) << true
            << u"Exception: 磁盘空间已满"_qs << qt_error_string(ENOSPC);
        QTest::newRow("designed text, message form")
            << std::make_exception_ptr(FormatError(u"Invalid WebDAV XML: unexpected end"_qs)) << true
            << u"Exception: Invalid WebDAV XML: unexpected end"_qs << QString();
        QTest::newRow("uncommon system text")
            << std::make_exception_ptr(WithSystemCause<FormatError>(SystemCause::none, qt_error_string(EACCES))) << false
            << qt_error_string(EACCES) << QString();
        QTest::newRow("nothing") << std::exception_ptr() << true << QString() << QString();
    }
    void shownFailureLogsTheSystemsWords()
    {
        QFETCH(std::exception_ptr, failure);
        QFETCH(bool, messageForm);
        QFETCH(QString, shown);
        QFETCH(QString, logged);
        const qsizetype before = AppDiagnosticsLogger::instance().snapshot().size();
        const QString text = messageForm ? shownFailureMessage(failure, FailureLanguage::zh, u"pages")
                                         : shownFailureText(failure, FailureLanguage::zh, u"pages");
        QCOMPARE(text, shown);
        const QList<AppDiagnosticsLogEntry> entries = AppDiagnosticsLogger::instance().snapshot().mid(before);
        if (logged.isEmpty()) {
            QVERIFY(entries.isEmpty());
            return;
        }
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().category, u"pages"_qs);
        QVERIFY2(entries.first().toTextLine().contains(logged), qPrintable(entries.first().toTextLine()));
    }

    void causeOfAFileSystemsReason_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<SystemCause>("cause");
        QTest::newRow("disk full") << qt_error_string(ENOSPC) << SystemCause::diskFull;
        QTest::newRow("quota") << qt_error_string(EDQUOT) << SystemCause::diskFull;
        QTest::newRow("read-only") << qt_error_string(EROFS) << SystemCause::readOnly;
        QTest::newRow("denied") << qt_error_string(EACCES) << SystemCause::accessDenied;
        QTest::newRow("not permitted") << qt_error_string(EPERM) << SystemCause::accessDenied;
        QTest::newRow("input/output") << qt_error_string(EIO) << SystemCause::none;
        QTest::newRow("empty") << QString() << SystemCause::none;
    }
    void causeOfAFileSystemsReason()
    {
        QFETCH(QString, reason);
        QFETCH(SystemCause, cause);
        QCOMPARE(fileSystemCause(reason), cause);
    }
};

QTEST_GUILESS_MAIN(TestFailureMessage)
#include "tst_failure_message.moc"
