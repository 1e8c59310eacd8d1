#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace tavimo {

// Base of the system's failures: what() is the designed message, exactly.
class AppError : public std::exception
{
public:
    explicit AppError(QString message);
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A failure talking to a server or web service; status is the HTTP status when one was received.
class ApiError : public AppError
{
public:
    explicit ApiError(QString message, int status = 0) : AppError(std::move(message)), m_status(status) {}
    int status() const { return m_status; }

private:
    int m_status;
};

// Transport-level failure (connect, TLS, timeout) before any HTTP status.
class NetworkError : public ApiError
{
public:
    enum class Kind { Connect, Timeout, Tls, Aborted, Other };
    NetworkError(QString message, Kind kind) : ApiError(std::move(message)), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The words of our own time-outs: thrown as the failure's text, and read back from a failure
// kept as text (a saved server's last failure) to word it for the user.
inline constexpr QStringView connectionTimedOutText = u"Connection timed out";
inline constexpr QStringView requestTimedOutText = u"Request timed out";
inline constexpr QStringView transferStalledText = u"Transfer stalled";
// The same for a server that ended the connection, and for an answer that is no JSON (a web page
// where a media server's API should answer, such as a proxy's login page).
inline constexpr QStringView connectionClosedText = u"Connection closed by the server";
inline constexpr QStringView notJsonText = u"Invalid JSON: ";
inline constexpr QStringView notJsonObjectText = u"Expected a JSON object";

// Input that fails a format check (addresses, backups, manifests).
class FormatError : public AppError
{
public:
    using AppError::AppError;
};

// An operation that the current state does not allow (for example a feature unsupported here).
class StateError : public AppError
{
public:
    using AppError::AppError;
};

} // namespace tavimo
