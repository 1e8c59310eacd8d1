/*
 * Picks an audio or subtitle track by testing a preference against each track's language and
 * title; the first match in list order wins. Both pickers share one matcher, which widens a
 * preference through keyword groups. They differ when the preference is empty or "default": audio
 * then makes no choice, while subtitles search for Chinese.
 */
#include "player/track_preferences.h"

namespace tavimo {

namespace {

QString normalised(QStringView text)
{
    return text.trimmed().toString().toLower();
}

struct KeywordRule
{
    QStringList preferences;
    QStringList keywords;
};

const QList<KeywordRule> &keywordRules()
{
    // The matcher lower-cases its input but not these entries, so Latin keywords must be written
    // in lower case here.
    static const QList<KeywordRule> rules = {
        {{u"zhs"_qs, u"chs"_qs, u"zh-hans"_qs, u"zh-cn"_qs, u"zh-sg"_qs, u"hans"_qs},
         {u"zhs"_qs, u"chs"_qs, u"zh-hans"_qs, u"hans"_qs, u"zh-cn"_qs, u"zh-sg"_qs, u"简体"_qs, u"简中"_qs,
          u"simplified"_qs}},
        {{u"zht"_qs, u"cht"_qs, u"zh-hant"_qs, u"zh-tw"_qs, u"zh-hk"_qs, u"hant"_qs},
         {u"zht"_qs, u"cht"_qs, u"zh-hant"_qs, u"hant"_qs, u"zh-tw"_qs, u"zh-hk"_qs, u"繁体"_qs, u"繁中"_qs,
          u"traditional"_qs}},
        {{u"chi"_qs, u"zho"_qs, u"zh"_qs},
         {u"chi"_qs, u"zho"_qs, u"zh"_qs, u"zhs"_qs, u"zht"_qs, u"chs"_qs, u"cht"_qs, u"zh-hans"_qs, u"zh-hant"_qs,
          u"hans"_qs, u"hant"_qs, u"cmn"_qs, u"chinese"_qs, u"中文"_qs, u"简体"_qs, u"繁体"_qs}},
        {{u"jpn"_qs, u"ja"_qs}, {u"jpn"_qs, u"ja"_qs, u"japanese"_qs, u"日语"_qs, u"日本語"_qs}},
        {{u"eng"_qs, u"en"_qs}, {u"eng"_qs, u"en"_qs, u"english"_qs, u"英语"_qs}},
    };
    return rules;
}

std::optional<PlayerTrack> firstMatching(const QList<PlayerTrack> &tracks, QStringView preference)
{
    for (const PlayerTrack &t : tracks)
        if (matchesPreferredLanguage(t.lang, preference, t.title))
            return t;
    return std::nullopt;
}

} // namespace

bool matchesPreferredLanguage(QStringView language, QStringView preferred, QStringView title)
{
    const QString p = normalised(preferred);
    if (p.isEmpty() || p == u"default")
        return false;
    const QString lang = normalised(language);
    // The title counts as much as the language: "eng" accepts a track without a language whose
    // title is "English".
    const QString hay = lang + u' ' + normalised(title);
    if (hay.contains(p))
        return true;
    for (const KeywordRule &rule : keywordRules()) {
        if (!rule.preferences.contains(p))
            continue;
        // Reaches tracks that don't contain the preference itself: "zh-cn" finds a title with
        // "简体".
        for (const QString &k : rule.keywords)
            if (hay.contains(k))
                return true;
        return false;
    }
    return lang == p;
}

bool isSubtitleOffPreference(QStringView preference)
{
    return normalised(preference) == u"off";
}

std::optional<PlayerTrack> pickPreferredAudioTrack(const QList<PlayerTrack> &audioTracks, QStringView preference)
{
    const QString p = normalised(preference);
    if (p.isEmpty() || p == u"default")
        return std::nullopt;
    return firstMatching(audioTracks, p);
}

std::optional<PlayerTrack> pickPreferredSubtitleTrack(const QList<PlayerTrack> &subtitleTracks, QStringView preference)
{
    QString p = normalised(preference);
    // This result looks the same as finding no match; isSubtitleOffPreference tells the two apart.
    if (p == u"off")
        return std::nullopt;
    const bool noPreference = p.isEmpty() || p == u"default";
    if (noPreference)
        p = u"zhs"_qs;
    // The whole list is searched for simplified Chinese before any other Chinese is considered: of
    // "cht" and "chs", in that order, the second is taken.
    if (auto match = firstMatching(subtitleTracks, p))
        return match;
    // The wider search serves only the built-in choice, so an explicit preference without a match
    // selects nothing.
    if (noPreference)
        return firstMatching(subtitleTracks, u"chi");
    return std::nullopt;
}

} // namespace tavimo
