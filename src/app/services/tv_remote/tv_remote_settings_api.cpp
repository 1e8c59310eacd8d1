/*
 * Reports the TV settings as one JSON object and applies changes to them one entry at a time.
 * payload() asks the built-in proxy for its state first, then reads the app settings in one go.
 * update() turns each loosely typed value into a bool, number, text or colour and awaits the
 * matching setter or proxy call before taking the next entry. A bad value ends the request with
 * the earlier changes kept, while an exception also switches off the proxy or remote that the
 * request asked for. Both coroutines watch the app state through a QPointer, since it can be
 * destroyed while they are suspended.
 */
#include "app/services/tv_remote/tv_remote_settings_api.h"

#include "app/services/tv_remote/tv_remote_service.h"
#include "app/services/tv_remote/tv_remote_values.h"
#include "core/failure_message.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "streams/built_in_proxy/built_in_proxy_service.h"

#include <QJsonArray>
#include <QPointer>

namespace tavimo {

using namespace tv_remote_values;

namespace {

// The result describes one numeric setting, so limits(0.0, 30.0, 1.0) becomes an object with min
// 0, max 30 and step 1.
QJsonObject limits(double min, double max, double step)
{
    return {{QStringLiteral("min"), min}, {QStringLiteral("max"), max}, {QStringLiteral("step"), step}};
}

struct Refusal
{
    QString text;
};

// Matches exactly, so the caller must trim and lower-case first. Unknown text is not refused but
// gives None, just as an explicit choice of no background does.
TvBackgroundMode modeFromText(const QString &text)
{
    if (text == u"solid")
        return TvBackgroundMode::SolidColor;
    if (text == u"image")
        return TvBackgroundMode::Image;
    if (text == u"random")
        return TvBackgroundMode::RandomApi;
    return TvBackgroundMode::None;
}

// Stands for the proxy step that applies changed settings to a running proxy core; none runs here.
QCoro::Task<> restartProxyIfRunning(BuiltInProxyService &proxy)
{
    // Only a proxy in the Running state is restarted; one that is off stays off. The stop is
    // awaited before the start, so the two do not overlap.
    if (proxy.status().state == BuiltInProxyState::Running) {
        co_await proxy.stop();
        co_await proxy.start();
    }
}

} // namespace

// Trouble in the proxy does not fail the answer: the parts that could not be fetched stay empty
// and ok is still true. Only a vanished app state gives ok false.
QCoro::Task<QJsonObject> TvRemoteSettingsApi::payload(AppState *appStatePtr)
{
    QPointer<AppState> appState(appStatePtr);
    if (!appState)
        co_return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("app not ready")}};
    BuiltInProxyService &proxy = BuiltInProxyService::instance();
    // This copy is taken before the awaits below and serves the whole answer, so the reported
    // state and ports belong together even if the proxy changes meanwhile.
    const BuiltInProxyStatus status = proxy.status();
    const QString subscription = proxy.subscriptionUrl();
    QJsonArray lines;
    for (const QString &rule : proxy.mediaServerLines())
        lines.append(BuiltInProxyService::mediaServerLineForDisplay(rule));
    QString diagnostics;
    // An exception here leaves the diagnostics text empty and lets the rest of the answer go on.
    try {
        diagnostics = co_await proxy.buildDiagnosticsText(20);
    } catch (const std::exception &) {
    }
    QJsonArray nodes;
    QString selected;
    // The node list is asked for only in the Running state; otherwise the answer carries an empty
    // list and an empty selection.
    if (status.state == BuiltInProxyState::Running) {
        try {
            if (const auto group = co_await proxy.fetchProxyGroupState()) {
                for (const QString &node : group->all)
                    nodes.append(node);
                // A group without a current node is reported as empty text, so the member is there
                // in either case.
                selected = group->now.value_or(QString());
            }
        } catch (const std::exception &) {
        }
    }
    // The awaits above may have outlived the app state, so it is tested again before use. No
    // suspension follows, which keeps the settings reference below valid and its values from one
    // moment.
    if (!appState)
        co_return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("app not ready")}};
    const AppSettings &s = appState->settings();
    const bool unsupported = status.state == BuiltInProxyState::Unsupported;
    // The names mostly match those update() accepts, but the proxy nodes and their selection are
    // read-only here and changed through tvBuiltInProxyProxyNodeSelect. The status member
    // "running" is also true while the proxy is Starting, a state in which no nodes were fetched
    // above.
    QJsonObject values{
        {QStringLiteral("tvRemoteEnabled"), s.tvRemoteEnabled},
        {QStringLiteral("tvBuiltInProxyEnabled"), s.tvBuiltInProxyEnabled},
        {QStringLiteral("tvBuiltInProxySubscriptionUrl"), subscription},
        {QStringLiteral("tvBuiltInProxyMediaServerLines"), lines},
        {QStringLiteral("tvBuiltInProxyProxyNodes"), nodes},
        {QStringLiteral("tvBuiltInProxyProxyNodeSelected"), selected},
        {QStringLiteral("tvBuiltInProxyDiagnostics"), diagnostics},
        {QStringLiteral("tvBackgroundMode"), toId(s.tvBackgroundMode)},
        {QStringLiteral("tvBackgroundColor"), s.tvBackgroundColor},
        {QStringLiteral("tvBackgroundImage"), s.tvBackgroundImage},
        {QStringLiteral("tvBackgroundRandomApiUrl"), s.tvBackgroundRandomApiUrl},
        {QStringLiteral("tvBackgroundRandomNonce"), s.tvBackgroundRandomNonce},
        {QStringLiteral("tvBackgroundOpacity"), s.tvBackgroundOpacity},
        {QStringLiteral("tvBackgroundBlurSigma"), s.tvBackgroundBlurSigma},
        {QStringLiteral("builtInProxySupported"), !unsupported},
        {QStringLiteral("builtInProxyStatus"),
         QJsonObject{{QStringLiteral("state"), builtInProxyStateName(status.state)},
                     {QStringLiteral("message"), status.message},
                     {QStringLiteral("installed"), !unsupported && status.executablePath.has_value()},
                     {QStringLiteral("running"), status.state == BuiltInProxyState::Starting
                                                     || status.state == BuiltInProxyState::Running},
                     {QStringLiteral("mixedPort"), status.mixedPort},
                     {QStringLiteral("controllerPort"), status.controllerPort}}},
        {QStringLiteral("forceRemoteControlKeys"), s.forceRemoteControlKeys},
        {QStringLiteral("uiScaleFactor"), s.uiScaleFactor},
        {QStringLiteral("autoSkipIntro"), s.autoSkipIntro},
        {QStringLiteral("preloadEnabled"), s.preloadEnabled},
        {QStringLiteral("danmakuEnabled"), s.danmakuEnabled},
    };
    // The array keeps the order of this list. A new mode needs an entry here and a case in
    // modeFromText(), which would otherwise read its id as None.
    QJsonArray modes;
    for (TvBackgroundMode mode : {TvBackgroundMode::None, TvBackgroundMode::SolidColor, TvBackgroundMode::Image,
                                  TvBackgroundMode::RandomApi})
        modes.append(QJsonObject{{QStringLiteral("id"), toId(mode)}, {QStringLiteral("label"), label(mode)}});
    // The constraints only inform the client: changing a figure here does not alter how update()
    // reads a number.
    co_return QJsonObject{
        {QStringLiteral("ok"), true},
        {QStringLiteral("values"), values},
        {QStringLiteral("options"), QJsonObject{{QStringLiteral("tvBackgroundMode"), modes}}},
        {QStringLiteral("constraints"),
         QJsonObject{{QStringLiteral("uiScaleFactor"), limits(0.25, 2.0, 0.05)},
                     {QStringLiteral("tvBackgroundOpacity"), limits(0.0, 1.0, 0.05)},
                     {QStringLiteral("tvBackgroundBlurSigma"), limits(0.0, 30.0, 1.0)}}},
    };
}

// The entries are taken by value so that the coroutine owns them across its suspensions; the
// service is a reference and must outlive the call. Order matters: with a good opacity followed by
// an unreadable uiScaleFactor, the opacity stays changed although the answer says ok false.
QCoro::Task<QJsonObject> TvRemoteSettingsApi::update(TvRemoteService &service, AppState *appStatePtr, Entries entries)
{
    QPointer<AppState> appState(appStatePtr);
    if (!appState)
        co_return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("app not ready")}};
    BuiltInProxyService &proxy = BuiltInProxyService::instance();
    bool stopRequested = false;
    // Builds each answer, good or bad, so a pending stop is not lost: switching the remote off and
    // then sending an unknown key gives both an error and stopTvRemote. That member is left out
    // when no stop is wanted.
    auto answer = [&](std::optional<QString> error) {
        QJsonObject out{{QStringLiteral("ok"), !error.has_value()}};
        if (error)
            out.insert(QStringLiteral("error"), *error);
        if (stopRequested)
            out.insert(QStringLiteral("stopTvRemote"), true);
        return out;
    };
    std::optional<QString> failure;
    try {
        for (const auto &[rawName, value] : entries) {
            // Tested for each entry, because the awaits of the one before may have let the app
            // state go.
            if (!appState)
                co_return answer(QStringLiteral("app not ready"));
            const QString name = rawName.trimmed();
            // The present settings serve as fallbacks: an unreadable boolean such as "maybe" saves
            // the current value again instead of being refused.
            const AppSettings &s = appState->settings();
            std::optional<QString> refusal;
            if (name == u"tvRemoteEnabled") {
                const bool on = lenientBool(value, s.tvRemoteEnabled);
                co_await appState->tvSettings().setTvRemoteEnabled(on);
                // Starting a running service returns at once. A stop is only noted for the answer,
                // because stopping here would take down the server before the reply has gone out.
                if (on)
                    co_await service.start(*appState);
                else
                    stopRequested = true;
            } else if (name == u"tvBuiltInProxyEnabled") {
                // The setting is saved before the proxy is touched. If the start then throws, the
                // loop after the catch sets it back to false.
                const bool on = lenientBool(value, s.tvBuiltInProxyEnabled);
                co_await appState->tvSettings().setTvBuiltInProxyEnabled(on);
                if (on)
                    co_await proxy.start();
                else
                    co_await proxy.stop();
            } else if (name == u"tvBuiltInProxySubscriptionUrl") {
                // The address is handed over whether or not the proxy runs; the restart makes a
                // running one start again with it.
                proxy.setSubscriptionUrl(asText(value));
                co_await restartProxyIfRunning(proxy);
            } else if (name == u"tvBuiltInProxyProxyNodeSelect") {
                // Text of spaces alone counts as missing, so selectProxyInGroup() gets a trimmed
                // name that is not empty.
                const QString node = asText(value).trimmed();
                if (node.isEmpty())
                    refusal = QStringLiteral("missing proxy node");
                else
                    co_await proxy.selectProxyInGroup(node);
            } else if (name == u"tvBuiltInProxyMediaServerLineAdd") {
                // A count of one or more is enough to accept the text; below that nothing is
                // restarted.
                if (proxy.addMediaServerLinesFromText(asText(value)) < 1)
                    refusal = QStringLiteral("no valid media server lines");
                else
                    co_await restartProxyIfRunning(proxy);
            } else if (name == u"tvBuiltInProxyMediaServerLinesClear") {
                // This key is a command, not a stored value: false or an unreadable value is
                // accepted and does nothing.
                if (lenientBool(value, false)) {
                    proxy.clearMediaServerLines();
                    co_await restartProxyIfRunning(proxy);
                }
            } else if (name == u"forceRemoteControlKeys") {
                co_await appState->interactionSettings().setForceRemoteControlKeys(lenientBool(value, s.forceRemoteControlKeys));
            } else if (name == u"uiScaleFactor") {
                // Both 1.25 and "1.25" are read; the error is for values that number() cannot turn
                // into a double.
                if (const auto n = number(value))
                    co_await appState->appearanceSettings().setUiScaleFactor(*n);
                else
                    refusal = QStringLiteral("invalid uiScaleFactor");
            } else if (name == u"tvBackgroundMode") {
                // Trimming and lower-casing let " Image " match "image".
                const TvBackgroundMode mode = modeFromText(asText(value).trimmed().toLower());
                co_await appState->tvSettings().setTvBackgroundMode(mode);
                // The nonce is bumped even if random was already the mode, so choosing it again
                // also has an effect.
                if (mode == TvBackgroundMode::RandomApi)
                    co_await appState->tvSettings().bumpTvBackgroundRandomNonce();
            } else if (name == u"tvBackgroundColor") {
                if (const auto c = colour(value))
                    co_await appState->tvSettings().setTvBackgroundColor(*c);
                else
                    refusal = QStringLiteral("invalid tvBackgroundColor");
            } else if (name == u"tvBackgroundImage") {
                co_await appState->tvSettings().setTvBackgroundImage(asText(value));
            } else if (name == u"tvBackgroundRandomApiUrl") {
                // The bump follows the saved address, so whoever reacts to the new nonce already
                // finds the new address.
                co_await appState->tvSettings().setTvBackgroundRandomApiUrl(asText(value));
                co_await appState->tvSettings().bumpTvBackgroundRandomNonce();
            } else if (name == u"tvBackgroundRandomNext") {
                // Another command: true bumps the nonce and leaves mode and address as they are.
                if (lenientBool(value, false))
                    co_await appState->tvSettings().bumpTvBackgroundRandomNonce();
            } else if (name == u"tvBackgroundOpacity") {
                if (const auto n = number(value))
                    co_await appState->tvSettings().setTvBackgroundOpacity(*n);
                else
                    refusal = QStringLiteral("invalid tvBackgroundOpacity");
            } else if (name == u"tvBackgroundBlurSigma") {
                if (const auto n = number(value))
                    co_await appState->tvSettings().setTvBackgroundBlurSigma(*n);
                else
                    refusal = QStringLiteral("invalid tvBackgroundBlurSigma");
            } else if (name == u"autoSkipIntro") {
                co_await appState->playbackSettings().setAutoSkipIntro(lenientBool(value, s.autoSkipIntro));
            } else if (name == u"preloadEnabled") {
                co_await appState->playbackSettings().setPreloadEnabled(lenientBool(value, s.preloadEnabled));
            } else if (name == u"danmakuEnabled") {
                co_await appState->danmakuSettings().setDanmakuEnabled(lenientBool(value, s.danmakuEnabled));
            } else {
                refusal = u"unknown key: " + name;
            }
            // Returning from inside the try passes by the undo loop below, so a refusal leaves
            // earlier entries in force and later ones untouched.
            if (refusal)
                co_return answer(refusal);
        }
    } catch (const std::exception &e) {
        // The text is kept for the answer, and its presence is what leads on to the undo loop.
        failure = failureText(e);
    }
    if (!failure)
        co_return answer(std::nullopt);

    // Undo what the request asked to switch on; the answer does not wait for it.
    for (const auto &[name, value] : entries) {
        if (!appState)
            break;
        // Only a wish to switch on is undone; a request to switch off stands. Other settings
        // changed before the failure, such as a colour, keep their new values.
        if (name == u"tvBuiltInProxyEnabled" && lenientBool(value, appState->settings().tvBuiltInProxyEnabled)) {
            startGuarded(appState->tvSettings().setTvBuiltInProxyEnabled(false));
            startGuarded(proxy.stop());
        } else if (name == u"tvRemoteEnabled" && lenientBool(value, appState->settings().tvRemoteEnabled)) {
            // The setting goes back to false in the background, while the stop itself is left to
            // whoever reads stopTvRemote in the answer.
            startGuarded(appState->tvSettings().setTvRemoteEnabled(false));
            stopRequested = true;
        }
    }
    co_return answer(failure);
}

} // namespace tavimo
