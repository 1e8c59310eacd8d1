#pragma once

#include <QList>
#include <QString>

#include <exception>
#include <utility>

namespace tavimo {

// Where a failure's text is the system's own words (a socket's, the player's, the file system's),
// the common cause behind it, so that the interface can word it for the user.
enum class SystemCause { none, connectionRefused, timedOut, hostNotFound, tlsRefused, connectionClosed, notMediaServer,
                         diskFull, readOnly, accessDenied, mediaNotLoaded, fileNotLoaded, mediaFormatUnknown,
                         nothingToPlay, mediaNotPlayed };

// Carried beside the failure's own type by a failure in the system's words; its what() stays the
// system's text, which is what the diagnostics log records.
class SystemCaused
{
public:
    explicit SystemCaused(SystemCause cause) : m_cause(cause) {}
    virtual ~SystemCaused() = default;
    SystemCause cause() const { return m_cause; }

private:
    SystemCause m_cause;
};

// A failure of type Error whose text is the system's, thrown with its cause:
//     throw WithSystemCause<NetworkError>(SystemCause::connectionRefused, reply->errorString(), Kind::Connect);
template<typename Error>
class WithSystemCause : public Error, public SystemCaused
{
public:
    template<typename... Args>
    explicit WithSystemCause(SystemCause cause, Args &&...args) : Error(std::forward<Args>(args)...), SystemCaused(cause)
    {
    }
};

// A piece of a framed failure's text: the frame's own words, or a failure whose text goes there.
struct FailurePiece
{
    QString text;
    std::exception_ptr failure;
};
using FailurePieces = QList<FailurePiece>;

// Carried beside the failure's own type by a failure whose text frames other failures' texts
// (the addresses tried, each with what went wrong there): the frame keeps its words and the
// failures inside are worded one by one.
class FramedFailures
{
public:
    explicit FramedFailures(FailurePieces pieces) : m_pieces(std::move(pieces)) {}
    virtual ~FramedFailures() = default;
    const FailurePieces &pieces() const { return m_pieces; }
    // The text with each failure inside in its own words, as what() reads.
    static QString ownText(const FailurePieces &pieces);

private:
    FailurePieces m_pieces;
};

// A failure of type Error whose text is framed pieces:
//     throw WithFramedFailures<ApiError>({{u"Login failed: "_qs, {}}, {{}, reason}});
template<typename Error>
class WithFramedFailures : public Error, public FramedFailures
{
public:
    template<typename... Args>
    explicit WithFramedFailures(FailurePieces pieces, Args &&...args)
        : Error(ownText(pieces), std::forward<Args>(args)...), FramedFailures(std::move(pieces))
    {
    }
};

// The language a failure is worded in: the desktop shell's interface language, Chinese elsewhere.
enum class FailureLanguage { zh, en };

// The common cause worded for the user; empty for none.
QString wordedCause(SystemCause cause, FailureLanguage language);
// The failure as the interface shows it where it shows the error's text: one in the system's words
// with a common cause is worded for the user, and so is each failure framed inside another's
// text; any other keeps failureText's text, designed messages among them.
QString userFailureText(const std::exception &error, FailureLanguage language = FailureLanguage::zh);
QString userFailureText(std::exception_ptr error, FailureLanguage language = FailureLanguage::zh);
// userFailureText for a page that shows the failure: where the system's words were worded away,
// they go to the diagnostics log under category, so that what went wrong can still be traced.
QString shownFailureText(const std::exception &error, FailureLanguage language, QStringView category);
QString shownFailureText(std::exception_ptr error, FailureLanguage language, QStringView category);
// The same in failureMessage's form: a network failure's text as it is, any other after "Exception: ".
QString shownFailureMessage(std::exception_ptr error, FailureLanguage language, QStringView category);
// A failure's text as it was kept (a server's last failure keeps the system's words), worded as
// userFailureText words the failure itself: each text of the system's with a common cause is
// worded where it stands, and the rest, any frame and HTTP status among it, keeps its words.
QString wordedStoredFailure(const QString &text, FailureLanguage language);
// The common cause behind a file system's reason for a failed write, as the system words errno
// ("No space left on device").
SystemCause fileSystemCause(const QString &reason);
// A failure whose text is the file system's reason, with its common cause: what goes inside a frame
// where our own words say what was being written.
std::exception_ptr fileSystemFailure(const QString &reason);

} // namespace tavimo
