/*
 * Compiles a block list into rules and tests comments against them. fromText() turns each usable
 * line into a regex or substring rule; matches() lowers the comment once for all rules and stops
 * at the first hit.
 */
#include "player/danmaku/danmaku_text_filter.h"

namespace tavimo {

DanmakuTextFilter DanmakuTextFilter::fromText(const QString &text)
{
    DanmakuTextFilter filter;
    QString normalized = text;
    normalized.replace(QLatin1StringView("\r\n"), QLatin1StringView("\n"));
    const QList<QStringView> lines = QStringView(normalized).split(u'\n');
    for (const QStringView rawLine : lines) {
        const QStringView line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        // The length check keeps a lone "/" from serving as both ends; it becomes a substring rule
        // instead.
        if (line.size() >= 2 && line.startsWith(u'/') && line.endsWith(u'/')) {
            const QStringView inner = line.mid(1, line.size() - 2);
            // "(*" starts engine verbs (no valid expression of the block-list syntax begins so),
            // which could lift the step limit put in front.
            if (inner.trimmed().isEmpty() || inner.size() > maxPatternLength || inner.startsWith(u"(*"))
                continue;
            // PCRE2 accepts this verb only at the very start of a pattern. A match that exceeds
            // the limit reports no match, so that rule does not block the comment.
            QRegularExpression expression(QStringLiteral("(*LIMIT_MATCH=%1)").arg(matchStepLimit) + inner);
            if (!expression.isValid())
                continue;
            expression.optimize();
            filter.m_rules.append(std::make_shared<DanmakuRegexRule>(std::move(expression)));
            continue;
        }
        // Lowered here because the rule searches the lowered comment text.
        filter.m_rules.append(std::make_shared<DanmakuSubstringRule>(line.toString().toLower()));
    }
    return filter;
}

bool DanmakuTextFilter::matches(const QString &text) const
{
    if (m_rules.isEmpty())
        return false;
    const QString lower = text.toLower();
    for (const auto &rule : m_rules) {
        if (rule->matches(text, lower))
            return true;
    }
    return false;
}

bool DanmakuSubstringRule::matches(const QString &, const QString &lowerText) const
{
    return lowerText.contains(m_needle);
}

bool DanmakuRegexRule::matches(const QString &text, const QString &) const
{
    return m_expression.match(text).hasMatch();
}

} // namespace tavimo
