/*
 * Turns failures into text for the user, by two routes that meet in wordedCause(). A live
 * exception is asked for a SystemCaused or FramedFailures base beside its own type, and the
 * shown... functions add logging and the "Exception: " prefix on top of that. A failure kept only
 * as text is searched with one pattern whose named groups stand for causes. fileSystemCause() goes
 * from the system's errno words back to a cause, so that fileSystemFailure() can throw them with
 * it.
 */
#include "core/user_failure_text.h"

#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "core/failure_message.h"

#include <QRegularExpression>
#include <QtCore/qlogging.h>

#include <cerrno>

namespace tavimo {

// The switch names every cause and has no default, so a compiler that warns about unhandled enum
// values points out a new cause that has no wording. An empty result means there is nothing better
// to say, and userFailureText() then goes on to the failure's own text.
QString wordedCause(SystemCause cause, FailureLanguage language)
{
    const bool zh = language == FailureLanguage::zh;
    switch (cause) {
    case SystemCause::none: return QString();
    case SystemCause::connectionRefused:
        return zh ? u"无法连接到服务器：连接被拒绝，请确认服务器已开启"_qs
                  : u"Could not connect to the server: the connection was refused. Check that the server is running."_qs;
    case SystemCause::timedOut:
        return zh ? u"服务器没有及时回应，请检查网络后重试"_qs
                  : u"The server did not answer in time. Check the network and try again."_qs;
    case SystemCause::hostNotFound:
        return zh ? u"找不到服务器地址，请检查地址和网络"_qs
                  : u"The server's address could not be found. Check the address and the network."_qs;
    case SystemCause::tlsRefused:
        return zh ? u"无法建立安全连接：服务器的证书未被接受"_qs
                  : u"Could not set up a secure connection: the server's certificate was not accepted."_qs;
    case SystemCause::connectionClosed:
        return zh ? u"服务器断开了连接，请稍后重试"_qs : u"The server closed the connection. Try again later."_qs;
    case SystemCause::notMediaServer:
        return zh ? u"该地址没有以媒体服务器的方式回应（可能是代理或登录网页），请检查地址"_qs
                  : u"The address does not answer as a media server (it may be a proxy or a login page). Check the address."_qs;
    // The English disk and permission reasons are lower-case fragments without a full stop,
    // because they are put after a frame's own words, unlike the full sentences around them.
    case SystemCause::diskFull: return zh ? u"磁盘空间已满"_qs : u"the disk is full"_qs;
    case SystemCause::readOnly: return zh ? u"磁盘为只读，无法写入"_qs : u"the disk is read-only"_qs;
    case SystemCause::accessDenied:
        return zh ? u"没有写入权限（文件夹可能属于其他用户）"_qs
                  : u"permission to write was denied (the folder may belong to another user)"_qs;
    case SystemCause::mediaNotLoaded:
        return zh ? u"无法加载媒体，请检查与服务器的连接"_qs
                  : u"The media could not be loaded. Check the connection to the server."_qs;
    case SystemCause::fileNotLoaded:
        return zh ? u"无法打开该文件，请确认文件存在且可以读取"_qs
                  : u"The file could not be opened. Check that it exists and can be read."_qs;
    case SystemCause::mediaFormatUnknown:
        return zh ? u"无法识别该媒体的格式"_qs : u"The media's format is not recognised."_qs;
    case SystemCause::nothingToPlay:
        return zh ? u"该媒体中没有可以播放的音频或视频"_qs : u"The media holds no audio or video that can be played."_qs;
    case SystemCause::mediaNotPlayed:
        return zh ? u"播放器无法播放该媒体"_qs : u"The player could not play the media."_qs;
    }
    return QString();
}

// A piece that holds a failure gives that failure's text and its own text field is ignored. The
// function is static because WithFramedFailures calls it to build its Error base, before the
// FramedFailures base and its pieces exist.
QString FramedFailures::ownText(const FailurePieces &pieces)
{
    QString text;
    for (const FailurePiece &piece : pieces)
        text += piece.failure ? failureText(piece.failure) : piece.text;
    return text;
}

// The casts go sideways from std::exception to a base that only some failures have, and give null
// for the rest. A cause of none has an empty wording and falls through to the later steps.
QString userFailureText(const std::exception &error, FailureLanguage language)
{
    if (const auto *caused = dynamic_cast<const SystemCaused *>(&error))
        if (const QString worded = wordedCause(caused->cause(), language); !worded.isEmpty())
            return worded;
    // Pieces are worded recursively, so frames may hold frames. The pieces "Login failed: " and a
    // refused connection give "Login failed: Could not connect to the server: ..." in English.
    if (const auto *framed = dynamic_cast<const FramedFailures *>(&error)) {
        QString text;
        for (const FailurePiece &piece : framed->pieces())
            text += piece.failure ? userFailureText(piece.failure, language) : piece.text;
        return text;
    }
    return failureText(error);
}

// Rethrowing is the way to reach the object behind an exception_ptr. A null pointer has to be
// turned away first, as it cannot be rethrown, and gives an empty text.
QString userFailureText(std::exception_ptr error, FailureLanguage language)
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return userFailureText(e, language);
    } catch (...) {
        // Something thrown that is not a std::exception has no bases to look for, so it is not
        // worded by cause.
        return failureText(std::current_exception());
    }
}

QString shownFailureText(const std::exception &error, FailureLanguage language, QStringView category)
{
    const QString shown = userFailureText(error, language);
    // The two texts differ only where some wording took place; a designed message compares equal
    // and writes no log entry here.
    if (const QString own = failureText(error); shown != own)
        AppDiagnosticsLogger::instance().error(category, u"Failure shown worded", own);
    return shown;
}

QString shownFailureText(std::exception_ptr error, FailureLanguage language, QStringView category)
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return shownFailureText(e, language, category);
    } catch (...) {
        return failureText(std::current_exception());
    }
}

// Logging happens once, in the shownFailureText() call; the rethrow after it only picks the form
// by type. Handlers are tried in order, so NetworkError has to stand before the general handler
// that adds the prefix. For anything that is not a std::exception, the text made above is dropped
// in favour of failureMessage().
QString shownFailureMessage(std::exception_ptr error, FailureLanguage language, QStringView category)
{
    if (!error)
        return QString();
    const QString shown = shownFailureText(error, language, category);
    try {
        std::rethrow_exception(error);
    } catch (const NetworkError &) {
        return shown;
    } catch (const std::exception &) {
        return u"Exception: " + shown;
    } catch (...) {
        return failureMessage(std::current_exception());
    }
}

namespace {

// The system's texts that carry a common cause, as they are made where the failure is thrown (the
// HTTP client, the task time-out, the file system's words for errno), each in a named group. A TLS
// refusal carries the library's reason after it, up to the end of its piece of a framed text.
const QRegularExpression &storedCausePattern()
{
    // Compiled at the first call and kept, so the errno texts inside it stay as they were worded
    // at that moment.
    static const QRegularExpression pattern = [] {
        // Both helpers escape their text, so that brackets, dots and the like in it are matched as
        // plain characters.
        const auto errnoText = [](int code) { return QRegularExpression::escape(qt_error_string(code)); };
        const auto ours = [](QStringView text) { return QRegularExpression::escape(text.toString()); };
        // Each alternative takes in the details that belong to its text, such as " after 30 s"
        // behind a request time-out, so that none are left dangling behind the new wording. The
        // TLS one stops before " | ", with or without a closing bracket, or at the end, which
        // keeps the separators of a framed text in place.
        return QRegularExpression(
            u"(?<connectionRefused>\\bConnection refused\\b)"
            u"|(?<timedOut>\\b(?:"_qs + ours(connectionTimedOutText) + u'|' + ours(requestTimedOutText)
            + u"(?: after \\d+ s)?|"_qs + ours(transferStalledText) + u")\\b)"
            u"|(?<hostNotFound>\\bHost \\S* not found\\b)"
            u"|(?<connectionClosed>\\b"_qs + ours(connectionClosedText) + u"(?: before it answered| \\([^)]*\\))?)"
            u"|(?<notMediaServer>\\b"_qs + ours(notJsonText) + u"[^|]*? at offset \\d+|\\b"_qs + ours(notJsonObjectText) + u")"
            u"|(?<tlsRefused>\\bSSL handshake failed.*?(?=\\)? \\| |\\)?$))"
            u"|(?<diskFull>"_qs + errnoText(ENOSPC) + u'|' + errnoText(EDQUOT) + u")"
            u"|(?<readOnly>"_qs + errnoText(EROFS) + u")"_qs);
    }();
    return pattern;
}

// The groups are alternatives of one pattern, so a match captures one of them and the order of
// this list does not matter. A group added to the pattern needs its pair here, or its text would
// be replaced by the empty wording of none.
SystemCause storedCause(const QRegularExpressionMatch &match)
{
    for (const auto &[group, cause] : {std::pair{u"connectionRefused", SystemCause::connectionRefused},
                                       std::pair{u"timedOut", SystemCause::timedOut},
                                       std::pair{u"hostNotFound", SystemCause::hostNotFound},
                                       std::pair{u"tlsRefused", SystemCause::tlsRefused},
                                       std::pair{u"connectionClosed", SystemCause::connectionClosed},
                                       std::pair{u"notMediaServer", SystemCause::notMediaServer},
                                       std::pair{u"diskFull", SystemCause::diskFull},
                                       std::pair{u"readOnly", SystemCause::readOnly}})
        if (match.hasCaptured(QStringView(group)))
            return cause;
    return SystemCause::none;
}

} // namespace

// Copies the stretches between matches unchanged and puts wording in place of each match. In
// "Login failed: Connection refused" the match covers 14 to 32: the first 14 characters are
// copied, the wording follows, and the rest from 32 on is empty. A text without a match comes back
// as it was.
QString wordedStoredFailure(const QString &text, FailureLanguage language)
{
    QString worded;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = storedCausePattern().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        worded += QStringView(text).sliced(from, match.capturedStart() - from);
        worded += wordedCause(storedCause(match), language);
        from = match.capturedEnd();
    }
    return worded + QStringView(text).sliced(from);
}

// The whole reason has to equal an errno text, apart from case and outer white space; a reason
// with a path or prefix around it gives none. An exceeded quota counts as a full disk, and EACCES
// and EPERM both as denied access.
SystemCause fileSystemCause(const QString &reason)
{
    // The store hands over the system's words for errno; they are compared as they are made.
    const QString trimmed = reason.trimmed();
    if (trimmed.isEmpty())
        return SystemCause::none;
    for (const int code : {ENOSPC, EDQUOT})
        if (trimmed.compare(qt_error_string(code), Qt::CaseInsensitive) == 0)
            return SystemCause::diskFull;
    if (trimmed.compare(qt_error_string(EROFS), Qt::CaseInsensitive) == 0)
        return SystemCause::readOnly;
    for (const int code : {EACCES, EPERM})
        if (trimmed.compare(qt_error_string(code), Qt::CaseInsensitive) == 0)
            return SystemCause::accessDenied;
    return SystemCause::none;
}

// A reason that is not recognised is carried with the cause none, so userFailureText() shows the
// reason itself.
std::exception_ptr fileSystemFailure(const QString &reason)
{
    return std::make_exception_ptr(WithSystemCause<AppError>(fileSystemCause(reason), reason));
}

} // namespace tavimo
