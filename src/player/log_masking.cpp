#include "player/log_masking.h"

#include "core/app_diagnostics_logger.h"

#include <QRegularExpression>

namespace tavimo {

QString maskLogText(QStringView text)
{
    // An address anywhere in a sentence, with or without a scheme's "//" (mailto-like schemes are
    // left to the secret patterns). Punctuation that ends the sentence is not part of it.
    static const QRegularExpression url(QStringLiteral("[A-Za-z][A-Za-z0-9+.\\-]*://[^\\s'\"<>`]+"));
    static const QRegularExpression trailing(QStringLiteral("[.,;:!?)\\]}]+$"));

    QString out;
    qsizetype last = 0;
    const QString input = text.toString();
    for (auto it = url.globalMatch(input); it.hasNext();) {
        const auto m = it.next();
        QStringView found = m.capturedView();
        const auto tail = trailing.match(found);
        const qsizetype kept = tail.hasMatch() ? tail.capturedStart() : found.size();
        out += AppDiagnosticsLogger::maskSecrets(QStringView(input).mid(last, m.capturedStart() - last));
        out += AppDiagnosticsLogger::summarizeUrl(found.left(kept));
        last = m.capturedStart() + kept;
    }
    out += AppDiagnosticsLogger::maskSecrets(QStringView(input).mid(last));
    return out;
}

} // namespace tavimo
