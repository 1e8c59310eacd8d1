#include "player/log_masking.h"

#include "core/app_diagnostics_logger.h"

#include <QRegularExpression>

namespace tavimo {

QString maskLogText(QStringView text)
{
    static const QRegularExpression url(QStringLiteral("[A-Za-z][A-Za-z0-9+.\\-]*://[^\\s'\"<>]+"));
    // Whole-value credentials: everything up to the end of the line or the next comma.
    static const QRegularExpression wholeValue(QStringLiteral("\\b(authorization|proxy-authorization|cookie|set-cookie)(\\s*[:=]\\s*)[^\\r\\n,]+"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression token(
        QStringLiteral("\\b([\\w-]*(?:token|api[_-]?key|password|passwd|secret|sign))(\\s*[:=]\\s*\"?)[^\\s\",;&]+"),
        QRegularExpression::CaseInsensitiveOption);

    QString out;
    qsizetype last = 0;
    const QString input = text.toString();
    for (auto it = url.globalMatch(input); it.hasNext();) {
        const auto m = it.next();
        out += QStringView(input).mid(last, m.capturedStart() - last);
        out += AppDiagnosticsLogger::summarizeUrl(m.capturedView());
        last = m.capturedEnd();
    }
    out += QStringView(input).mid(last);
    out.replace(wholeValue, QStringLiteral("\\1\\2***"));
    out.replace(token, QStringLiteral("\\1\\2***"));
    return out;
}

} // namespace tavimo
