#pragma once

#include "server_api/services/chapter_info.h"
#include "server_api/services/intro_timestamps.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <chrono>
#include <optional>

namespace tavimo {

class AppState;
class PlayNetworkController;

// The intro range of the playing item (the server's markers, else a chapter that looks like an
// intro) and the skip prompt's state, which follows the reported positions. Nothing is skipped
// without the user's choice; the desktop layout keeps the state but draws no prompt.
class SkipIntroModel : public QObject
{
    Q_OBJECT
public:
    using Micros = std::chrono::microseconds;
    static constexpr Micros maxChapterIntroSpan{600'000'000};

    SkipIntroModel(PlayNetworkController &playback, AppState &appState, QObject *parent = nullptr);

    static std::optional<IntroTimestamps> introFromChapters(const QList<ChapterInfo> &chapters);
    static bool looksLikeIntroChapterName(const QString &name);

    const std::optional<IntroTimestamps> &introTimestamps() const { return m_intro; }
    bool showPrompt() const { return m_showPrompt; }
    bool handled() const { return m_handled; }

    // Markers first, then chapters; never throws, and drops results of an older open.
    QCoro::Task<> loadIntroTimestampsBestEffort();
    void maybeUpdatePrompt(Micros position);
    QCoro::Task<> skipIntro();
    void dismissPrompt();

signals:
    void changed();

private:
    void resetForOpen();
    void setIntro(const IntroTimestamps &intro);
    void setPrompt(bool shown);

    PlayNetworkController &m_playback;
    AppState &m_appState;
    std::optional<IntroTimestamps> m_intro;
    quint64 m_generation = 0;
    bool m_showPrompt = false;
    bool m_handled = false;
};

} // namespace tavimo
