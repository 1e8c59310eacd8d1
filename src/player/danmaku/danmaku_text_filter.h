#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>

#include <memory>

namespace tavimo {

// The user's block list compiled once: one rule per non-blank line. A line wrapped in "/" is a
// regular expression (case kept), any other line a case-insensitive substring.
class DanmakuTextFilter
{
public:
    class Rule
    {
    public:
        virtual ~Rule() = default;
        virtual bool matches(const QString &text, const QString &lowerText) const = 0;
    };

    // Longest expression accepted from a block line; longer lines are left out like invalid ones.
    static constexpr qsizetype maxPatternLength = 1000;
    // Backtracking budget per comment, so a pathological expression cannot stall playback.
    static constexpr int matchStepLimit = 200000;

    DanmakuTextFilter() = default;

    // Never fails; lines that cannot become a rule are left out.
    static DanmakuTextFilter fromText(const QString &text);

    bool isEmpty() const { return m_rules.isEmpty(); }
    const QList<std::shared_ptr<const Rule>> &rules() const { return m_rules; }
    bool matches(const QString &text) const;

private:
    QList<std::shared_ptr<const Rule>> m_rules;
};

class DanmakuSubstringRule final : public DanmakuTextFilter::Rule
{
public:
    explicit DanmakuSubstringRule(QString lowerNeedle) : m_needle(std::move(lowerNeedle)) {}
    const QString &needle() const { return m_needle; }
    bool matches(const QString &text, const QString &lowerText) const override;

private:
    QString m_needle;
};

class DanmakuRegexRule final : public DanmakuTextFilter::Rule
{
public:
    explicit DanmakuRegexRule(QRegularExpression expression) : m_expression(std::move(expression)) {}
    const QRegularExpression &expression() const { return m_expression; }
    bool matches(const QString &text, const QString &lowerText) const override;

private:
    QRegularExpression m_expression;
};

} // namespace tavimo
