/*
 * Holds the state of the form for adding a server and turns it into one of three saves: Emby-like,
 * WebDAV or Plex. User edits enter through edit() and the set… calls, change the fields, may
 * schedule a delayed lookup of the site's name and icon, and end in changed(), after which a view
 * reads the state back. submit() runs validate() first, picks the save by server type and reports
 * through finishSubmit(). The waiting parts are coroutines that can outlive the object, so after a
 * wait they look at a QPointer and the open flag, and the site lookup also compares generation
 * numbers to drop superseded work. close() is final: nothing sets the open flag again.
 */
#include "app/pages/server/add_server_controller.h"

#include "core/app_config.h"
#include "core/errors.h"
#include "core/guarded_task.h"
#include "core/trim_text.h"
#include "core/user_failure_text.h"
#include "server_api/services/plex_api.h"
#include "server_api/services/plex_pin_login.h"
#include "server_api/services/url_launcher.h"
#include "server_api/services/webdav_api.h"
#include "state/app_state.h"
#include "state/server_url_rules.h"
#include "image_services/website_metadata_service.h"

#include <QPointer>
#include <QRegularExpression>

namespace tavimo {

namespace {

bool blank(const QString &text)
{
    return trimText(text).isEmpty();
}

// Turns optional form text into a real optional: "  NAS " becomes "NAS", while an empty or
// all-space text becomes none rather than an empty string.
std::optional<QString> trimmedOrNone(const QString &text)
{
    const QString t = trimText(text);
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// Call this only inside a catch block: std::current_exception() is null anywhere else.
QString currentFailure()
{
    return shownFailureText(std::current_exception(), FailureLanguage::zh, u"servers");
}

// Sets a flag for the lifetime of a scope, also when the scope is left by an exception.
class FlagGuard
{
public:
    explicit FlagGuard(bool &flag) : m_flag(flag) { m_flag = true; }
    // Resets to false instead of the former value, so two nested guards on one flag would clear it
    // too early. maybeParseHostInput() returns before it could nest.
    ~FlagGuard() { m_flag = false; }

private:
    bool &m_flag;
};

// The host as written in an address with "://", lower case. The URL parser reads a partial host
// such as "1" as an IPv4 number ("0.0.0.1"), which would replace what is being typed.
QString typedHost(const QString &input)
{
    // The input must contain "://". Without it indexOf() gives -1 and the first two characters of
    // the text would be cut off.
    QString authority = input.mid(input.indexOf(u"://") + 3);
    static const QRegularExpression pathStart(QStringLiteral("[/?#]"));
    const qsizetype end = authority.indexOf(pathStart);
    if (end >= 0)
        authority.truncate(end);
    // Drops user information: "user:pw@host" gives "host". Without an '@' the index is -1, so
    // mid(0) keeps the whole text.
    authority = authority.mid(authority.lastIndexOf(u'@') + 1);
    static const QRegularExpression port(QStringLiteral(":\\d*$"));
    // The pattern also takes a bare colon, so "host:" gives "host" while the port is still being
    // typed. "[::1]:8096" loses only ":8096", and a bracketed address without a port is kept
    // whole.
    if (!authority.endsWith(u']'))
        authority.remove(port);
    return authority.toLower();
}

} // namespace

AddServerController::AddServerController(ServerPageServices services, QObject *parent)
    : QObject(parent), m_services(services)
{
}

AddServerController::~AddServerController()
{
    close();
}

// Can run more than once: the sheet calls it, and so does the destructor. The raised timer
// generation makes a sleeping delayedFetch() give up, and the cleared flag does the same for
// fetches and logins already under way.
void AddServerController::close()
{
    m_open = false;
    ++m_timerGeneration;
}

QString AddServerController::iconStatusText() const
{
    // The flag is tested before the URL, so an icon removed through clearIcon() also counts as
    // customised.
    if (m_iconCustomised)
        return QStringLiteral("已自定义");
    if (!blank(m_iconUrl.value_or(QString())))
        return QStringLiteral("已自动获取");
    return QStringLiteral("未设置");
}

QString AddServerController::portLabel() const
{
    return u"端口（留空默认 " + defaultPortForScheme(m_scheme) + u"）";
}

bool AddServerController::controlsEnabled() const
{
    return !appState().loading();
}

QString AddServerController::resourceLabel(const PlexResource &resource)
{
    return resource.name.isEmpty() ? resource.clientIdentifier : resource.name;
}

// ---- Edits

void AddServerController::setServerType(MediaServerType type)
{
    if (type == m_type)
        return;
    m_type = type;
    // Only a blank port is filled in, so a port the user has already typed survives the change of
    // type.
    if (type == MediaServerType::Plex && blank(text(Field::Port)))
        setText(Field::Port, plexDefaultPort.toString());
    resetPlexLogin();
    m_fieldErrors.clear();
    emit changed();
}

void AddServerController::resetPlexLogin()
{
    m_plexMode = PlexAddMode::Account;
    m_plexError.reset();
    m_pin.reset();
    m_accountToken.reset();
    m_resources.clear();
    m_chosenResource = -1;
    m_resourceError.reset();
}

// Switching modes clears the error line only. The PIN, the account token and the server list stay,
// so going back to the account mode shows them again.
void AddServerController::setPlexMode(PlexAddMode mode)
{
    m_plexMode = mode;
    m_plexError.reset();
    emit changed();
}

void AddServerController::setScheme(const QString &scheme)
{
    m_scheme = scheme;
    const QString port = text(Field::Port);
    // Only an empty port or the default of either scheme follows the scheme: going from https to
    // http turns "443" into "80", while "8096" stays.
    if (port.isEmpty() || port == u"80" || port == u"443")
        setText(Field::Port, defaultPortForScheme(scheme));
    emit changed();
    // Forced, so that the lookup also runs when the resulting URL equals the last one fetched.
    scheduleAutoMetaFetch(true);
}

// Writes a field for the program itself: it neither marks the name as edited nor schedules a fetch
// nor emits changed(). A name filled in this way can therefore still be replaced by a better one,
// and callers have to emit changed() themselves.
void AddServerController::setText(Field field, const QString &value)
{
    m_fields[int(field)] = value;
}

// Stores the text exactly as typed. Trimming happens where a value is used, so spaces do not
// vanish under the user's cursor.
void AddServerController::edit(Field field, const QString &value)
{
    if (m_fields[int(field)] == value)
        return;
    setText(field, value);
    switch (field) {
    case Field::Name:
        // Never cleared again: once the user has touched the name, even to empty it, no automatic
        // name is filled in.
        m_nameEdited = true;
        break;
    case Field::Address:
        onHostChanged();
        break;
    case Field::Port:
        scheduleAutoMetaFetch();
        break;
    default:
        break;
    }
    emit changed();
}

void AddServerController::applyDefaultPort()
{
    setText(Field::Port, m_type == MediaServerType::Plex ? plexDefaultPort.toString() : defaultPortForScheme(m_scheme));
    emit changed();
    scheduleAutoMetaFetch();
}

// The comparison is case-sensitive and everything but "http" counts as https, so pass the scheme
// in lower case.
QString AddServerController::defaultPortForScheme(QStringView scheme)
{
    return scheme == u"http" ? QStringLiteral("80") : QStringLiteral("443");
}

std::optional<int> AddServerController::validPort(QStringView text)
{
    bool ok = false;
    const int port = trimText(text).toInt(&ok);
    // Accepts " 8096 " as 8096. "0", "65536", "80a" and an empty text all give none, so callers
    // that allow a blank port must test for blank first.
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

void AddServerController::onHostChanged()
{
    maybeParseHostInput();
    scheduleAutoMetaFetch();
}

void AddServerController::maybeParseHostInput()
{
    if (m_rewriteGuard)
        return;
    const QString input = trimText(text(Field::Address));
    if (input.contains(u"://")) {
        const QUrl url(input);
        if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
            return;
        const QString scheme = url.scheme().toLower();
        if (scheme != u"http" && scheme != u"https")
            return;
        FlagGuard guard(m_rewriteGuard);
        if (scheme != m_scheme)
            m_scheme = scheme;
        if (url.port() != -1)
            setText(Field::Port, QString::number(url.port()));
        else if (blank(text(Field::Port)))
            setText(Field::Port, defaultPortForScheme(scheme));
        const QString path = url.path();
        // The host is taken from the typed text and not from url.host(), which may have rewritten
        // a partial number.
        const QString host = typedHost(input);
        // A lone "/" is dropped, a longer path is kept because the server may live below it. Query
        // and fragment do not reach the field.
        setText(Field::Address, host + (path.isEmpty() || path == u"/" ? QString() : path));
        if (!m_nameEdited && blank(text(Field::Name)))
            setText(Field::Name, host);
        return;
    }
    // Without a scheme the text before the first slash serves as the name:
    // "media.example.com/emby" gives "media.example.com".
    if (!m_nameEdited && blank(text(Field::Name)) && !input.isEmpty())
        setText(Field::Name, input.section(u'/', 0, 0));
}

// ---- Site name and icon

std::optional<QUrl> AddServerController::buildAutoMetaUri() const
{
    QString address = trimText(text(Field::Address));
    if (address.isEmpty())
        return std::nullopt;
    if (!address.contains(u"://"))
        address = m_scheme + u"://" + address;
    QUrl url(address);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    // A valid port field wins over a port inside the address. A blank or invalid one leaves the
    // address's own port in place.
    if (const std::optional<int> port = validPort(text(Field::Port)))
        url.setPort(*port);
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

void AddServerController::scheduleAutoMetaFetch(bool force)
{
    // Nothing is scheduled for a closed sheet or while the application state is loading.
    if (!m_open || appState().loading())
        return;
    // Raised before the key is compared, so each call cancels the timer already waiting. An edit
    // that is undone within the 650 ms therefore starts no fetch for the intermediate address.
    const quint64 generation = ++m_timerGeneration;
    if (const std::optional<QUrl> url = buildAutoMetaUri()) {
        const QString key = url->toString();
        if (!force && m_lastFetchKey == key)
            return;
        startGuarded(delayedFetch(*url, key, generation));
        return;
    }
    if (m_fetching || m_fetchFailure) {
        m_fetching = false;
        m_fetchFailure.reset();
        emit changed();
    }
}

// The arguments are taken by value because the coroutine lives on after scheduleAutoMetaFetch()
// has returned and its locals are gone.
QCoro::Task<> AddServerController::delayedFetch(QUrl url, QString key, quint64 timerGeneration)
{
    QPointer<AddServerController> self(this);
    Clock &clock = *m_services.clock;
    auto awaited1 = clock.sleep(siteFetchDelay);
    co_await std::move(awaited1);
    // The pointer must be tested first, since the other two conditions read members. A differing
    // generation means a later edit, a forced fetch or close() has replaced this timer.
    if (!self || !m_open || timerGeneration != m_timerGeneration)
        co_return;
    auto fetching = fetchAutoMeta(url, key, false);
    co_await std::move(fetching);
}

QCoro::Task<> AddServerController::fetchAutoMeta(QUrl url, QString key, bool overrideIcon)
{
    // Counted apart from the timer generation: that one cancels waiting timers, this one makes the
    // answer of an older request lose against a newer request.
    const quint64 generation = ++m_fetchGeneration;
    m_fetching = true;
    m_fetchFailure.reset();
    m_lastFetchKey = key;
    emit changed();
    QPointer<AddServerController> self(this);
    const auto current = [&] { return self && m_open && generation == m_fetchGeneration; };
    WebsiteMetadata meta;
    QString failure;
    try {
        auto fetching = WebsiteMetadataService::instance().fetch(url);
        meta = co_await std::move(fetching);
    } catch (...) {
        failure = currentFailure();
        if (failure.isEmpty())
            failure = QStringLiteral("unknown error");
    }
    // An outdated fetch leaves even m_fetching alone, because by then the flag belongs to the
    // newer fetch.
    if (!current())
        co_return;
    m_fetching = false;
    if (!failure.isEmpty()) {
        m_fetchFailure = failure;
        emit changed();
        co_return;
    }
    const QString siteName = trimText(meta.siteName.value_or(QString()));
    if (!m_nameEdited && !siteName.isEmpty())
        setText(Field::Name, siteName);
    const QString icon = trimText(meta.iconUrl.value_or(QString()));
    // An ordinary fetch respects an icon the user picked or removed. A forced one replaces it and
    // clears the flag, so the icon counts as automatic again; an answer without an icon changes
    // neither.
    if (!icon.isEmpty() && (overrideIcon || !m_iconCustomised)) {
        m_iconUrl = icon;
        if (overrideIcon)
            m_iconCustomised = false;
    }
    emit changed();
}

void AddServerController::forceFetchWebsiteMeta()
{
    const std::optional<QUrl> url = buildAutoMetaUri();
    if (!url)
        return;
    // Cancels a waiting timer, which would otherwise start a second fetch just after this one.
    ++m_timerGeneration;
    startGuarded(fetchAutoMeta(*url, url->toString(), true));
}

void AddServerController::clearIcon()
{
    m_iconUrl.reset();
    // Marking the empty icon as the user's choice keeps the next automatic fetch from filling it
    // again.
    m_iconCustomised = true;
    emit changed();
}

void AddServerController::applyPickedIcon(const std::optional<QString> &url)
{
    if (!url || !m_open)
        return;
    // A blank pick removes the icon and still counts as the user's choice.
    m_iconUrl = trimmedOrNone(*url);
    m_iconCustomised = true;
    emit changed();
}

// ---- Plex login

std::unique_ptr<PlexApi> AddServerController::buildPlexApi() const
{
    const QString product = isSecondEdition(AppConfig::current().product()) ? QStringLiteral("Sorvane")
                                                                             : QStringLiteral("Tavimo");
    // The caller owns the client. startPlexLogin() keeps it in its coroutine frame, so one client
    // serves the PIN, the polling and the server list.
    return std::make_unique<PlexApi>(appState().deviceId(), product, plexPlatformWord.toString(),
                                     m_services.plexEndpoints);
}

QCoro::Task<> AddServerController::startPlexLogin(bool tokenOnly)
{
    // One flag covers both kinds of login, so a token login cannot start while an account login is
    // running, or the reverse.
    if (m_loginRunning)
        co_return;
    m_loginRunning = true;
    m_plexError.reset();
    if (!tokenOnly) {
        m_resources.clear();
        m_chosenResource = -1;
    }
    emit changed();

    QPointer<AddServerController> self(this);
    const auto shown = [&] { return self && m_open; };
    Clock &clock = *m_services.clock;
    QString failure;
    try {
        const std::unique_ptr<PlexApi> api = buildPlexApi();
        auto creating = api->createPin();
        const PlexPin pin = co_await std::move(creating);
        if (!shown())
            co_return;
        m_pin = pin;
        m_accountToken.reset();
        emit changed();
        // A missing launcher is treated like a browser that failed to open, and the throw leads to
        // the catch block below.
        if (!m_services.urlLauncher || !m_services.urlLauncher->openUrl(QUrl(api->buildAuthUrl(pin.code))))
            throw ApiError(PlexPinLogin::browserFailure.toString());

        // Without an expiry time the wait lasts 600 seconds: a PIN received at 12:00:00 is given
        // up at 12:10:00, with a pause of 2 seconds before each poll.
        const QDateTime deadline = pin.expiresAt.value_or(clock.now().addSecs(plexWaitWithoutExpiry.count()));
        while (shown() && clock.now() < deadline) {
            auto awaited2 = clock.sleep(plexPollInterval);
            co_await std::move(awaited2);
            if (!shown())
                co_return;
            auto polling = api->fetchPin(m_pin->id);
            const PlexPin answer = co_await std::move(polling);
            if (!shown())
                co_return;
            m_pin = answer;
            emit changed();
            if (!trimText(answer.authToken.value_or(QString())).isEmpty())
                break;
        }
        const QString token = trimText(m_pin->authToken.value_or(QString()));
        if (token.isEmpty())
            throw ApiError(PlexPinLogin::timeoutFailure.toString());
        if (!shown())
            co_return;

        // The manual mode needs the token alone, so it goes into the text field and no server list
        // is requested.
        if (tokenOnly) {
            setText(Field::PlexToken, token);
            m_accountToken = token;
            m_loginRunning = false;
            emit changed();
            co_return;
        }
        auto listing = api->fetchResources(token);
        const QList<PlexResource> resources = co_await std::move(listing);
        if (!shown())
            co_return;
        m_accountToken = token;
        m_resources = PlexPinLogin::offeredServers(resources);
        // The first server is preselected; -1 stands for no choice, as with an empty list.
        m_chosenResource = m_resources.isEmpty() ? -1 : 0;
        m_resourceError.reset();
        m_loginRunning = false;
        if (!m_resources.isEmpty() && !m_nameEdited && blank(text(Field::Name)) && !blank(m_resources.first().name))
            setText(Field::Name, trimText(m_resources.first().name));
        emit changed();
        co_return;
    } catch (...) {
        failure = currentFailure();
    }
    if (!shown())
        co_return;
    m_loginRunning = false;
    m_plexError = u"Exception: " + failure;
    emit changed();
}

void AddServerController::chooseResource(int index)
{
    // Keeps the index inside the list, which the view relies on when it reads the chosen server.
    if (index < 0 || index >= m_resources.size() || !controlsEnabled())
        return;
    m_chosenResource = index;
    m_plexError.reset();
    m_resourceError.reset();
    const QString name = trimText(m_resources.at(index).name);
    if (!m_nameEdited && blank(text(Field::Name)) && !name.isEmpty())
        setText(Field::Name, name);
    emit changed();
}

// ---- Submitting

QHash<AddServerController::Field, QString> AddServerController::validate() const
{
    QHash<Field, QString> errors;
    if (!plexAccountMode()) {
        if (blank(text(Field::Address)))
            errors.insert(Field::Address, QStringLiteral("请输入服务器地址"));
        // A blank port is allowed; only text that is no port from 1 to 65535 is an error.
        if (!blank(text(Field::Port)) && !validPort(text(Field::Port)))
            errors.insert(Field::Port, QStringLiteral("端口不合法"));
    }
    if (showsAccountFields() && blank(text(Field::Account)))
        errors.insert(Field::Account, QStringLiteral("请输入账号"));
    if (m_type == MediaServerType::Plex && m_plexMode == PlexAddMode::Manual && blank(text(Field::PlexToken)))
        errors.insert(Field::PlexToken, QStringLiteral("请输入 Plex Token"));
    return errors;
}

QCoro::Task<> AddServerController::submit()
{
    if (!controlsEnabled())
        co_return;
    m_fieldErrors = validate();
    m_resourceError.reset();
    // Applies only after a login that returned servers. Without one, submitPlex() puts its message
    // on the Plex error line.
    if (plexAccountMode() && m_accountToken && !m_resources.isEmpty() && m_chosenResource < 0)
        m_resourceError = QStringLiteral("请选择服务器");
    emit changed();
    if (!m_fieldErrors.isEmpty() || m_resourceError)
        co_return;
    // Plex is the remaining case, so a new server type would end up in submitPlex() unless it gets
    // its own branch here.
    QCoro::Task<> submitting = isEmbyLike(m_type)                   ? submitEmbyLike()
                               : m_type == MediaServerType::WebDav ? submitWebDav()
                                                                   : submitPlex();
    co_await std::move(submitting);
}

// Each submit judges its outcome by what its own call left behind (the saved entry and its
// recorded failure), never by the shared error text, which a concurrent start-up check of the
// active server can overwrite while the call waits.
QCoro::Task<> AddServerController::submitEmbyLike()
{
    QPointer<AddServerController> self(this);
    const QString port = trimText(text(Field::Port));
    QString failure;
    try {
        // The task is made first and awaited as a named value: temporaries in a co_await
        // expression are not safe with this compiler.
        auto adding = appState().serverSessions().addServer(
            trimmedOrNone(text(Field::Name)), trimText(text(Field::Address)), m_iconUrl, text(Field::Password),
            port.isEmpty() ? std::nullopt : std::optional<QString>(port), trimmedOrNone(text(Field::Remark)), m_scheme,
            trimText(text(Field::Account)), m_type);
        const std::optional<QString> id = co_await std::move(adding);
        if (!self)
            co_return;
        if (!id) {
            // Refused before any wait: the text is this call's own.
            failure = appState().error();
        } else if (const std::optional<ServerProfile> saved = appState().serverById(*id)) {
            // The entry exists by now, yet a recorded error still counts as a failure: the sheet
            // stays open and shows it.
            failure = wordedStoredFailure(trimText(saved->lastErrorMessage.value_or(QString())), FailureLanguage::zh);
        }
    } catch (...) {
        failure = currentFailure();
    }
    if (self)
        finishSubmit(failure);
}

QCoro::Task<> AddServerController::submitWebDav()
{
    const std::optional<QUrl> url = buildAutoMetaUri();
    if (!url)
        co_return;
    const QString baseUrl = url->toString();
    QString address;
    try {
        // The saved entry is later found by comparing text, so the address has to be in
        // normalised, fully encoded form.
        address = WebDavApi::normalizeBaseUri(baseUrl).toString(QUrl::FullyEncoded);
    } catch (...) {
        finishSubmit(currentFailure());
        co_return;
    }
    const QString user = trimText(text(Field::Account));
    QPointer<AddServerController> self(this);
    QString failure;
    try {
        auto adding = appState().serverSessions().addWebDavServer(baseUrl, trimmedOrNone(text(Field::Name)), m_iconUrl,
                                                 text(Field::Password), trimmedOrNone(text(Field::Remark)), user);
        co_await std::move(adding);
        if (!self)
            co_return;
        // The local list must outlive the iterator found in it, which is read again below.
        const QList<ServerProfile> servers = appState().servers();
        const auto saved = std::find_if(servers.cbegin(), servers.cend(), [&](const ServerProfile &p) {
            return p.serverType == MediaServerType::WebDav && p.baseUrl == address && p.username == user;
        });
        if (saved == servers.cend())
            failure = trimText(appState().error());
        else
            failure = wordedStoredFailure(trimText(saved->lastErrorMessage.value_or(QString())), FailureLanguage::zh);
    } catch (...) {
        failure = currentFailure();
    }
    if (self)
        finishSubmit(failure);
}

QCoro::Task<> AddServerController::submitPlex()
{
    QString baseUrl;
    QString token;
    std::optional<QString> machineIdentifier;
    if (m_plexMode == PlexAddMode::Account) {
        // This points into m_resources, which another login may clear. It is used only before the
        // first wait, and what is needed later is copied out.
        const PlexResource *resource =
            m_chosenResource >= 0 && m_chosenResource < m_resources.size() ? &m_resources[m_chosenResource] : nullptr;
        const QString uri = resource ? trimText(resource->pickBestConnectionUri().value_or(QString())) : QString();
        if (uri.isEmpty()) {
            m_plexError = QStringLiteral("请选择 Plex 服务器");
            emit changed();
            co_return;
        }
        // The server's own token first; the account token only when the server has none at all.
        token = trimText(resource->accessToken ? *resource->accessToken : m_accountToken.value_or(QString()));
        if (token.isEmpty()) {
            m_plexError = QStringLiteral("未获取到 Plex Token（请重新登录）");
            emit changed();
            co_return;
        }
        baseUrl = uri;
        machineIdentifier = resource->clientIdentifier;
    } else {
        const std::optional<QUrl> url = buildAutoMetaUri();
        if (!url)
            co_return;
        baseUrl = url->toString();
        token = trimText(text(Field::PlexToken));
    }

    // Checks the address before saving and also serves to find the saved entry afterwards. The
    // call itself receives the URL before this normalisation.
    const QString address = normalizeServerBaseUrl(normalizeUrl(baseUrl));
    if (address.isEmpty() || !isValidHttpUrl(address)) {
        finishSubmit(QStringLiteral("Invalid Plex server url"));
        co_return;
    }
    if (token.isEmpty()) {
        finishSubmit(QStringLiteral("Missing Plex token"));
        co_return;
    }
    QPointer<AddServerController> self(this);
    QString failure;
    try {
        auto adding = appState().serverSessions().addPlexServer(baseUrl, trimmedOrNone(text(Field::Name)), m_iconUrl,
                                               trimmedOrNone(text(Field::Remark)), token, machineIdentifier);
        co_await std::move(adding);
        if (!self)
            co_return;
        const QList<ServerProfile> servers = appState().servers();
        const bool saved = std::any_of(servers.cbegin(), servers.cend(), [&](const ServerProfile &p) {
            return p.serverType == MediaServerType::Plex && p.baseUrl == address && p.token == token;
        });
        if (!saved) {
            failure = trimText(appState().error());
            // An empty text would make finishSubmit() close the sheet as if the save had worked.
            if (failure.isEmpty())
                failure = QStringLiteral("保存失败");
        }
    } catch (...) {
        failure = currentFailure();
    }
    if (self)
        finishSubmit(failure);
}

// An empty failure means success and asks the view to close; any other text is shown while the
// form stays open. If the user closed the sheet during the save, neither signal is sent.
void AddServerController::finishSubmit(const QString &failure)
{
    if (!m_open)
        return;
    if (failure.isEmpty())
        emit closeRequested();
    else
        emit snackRequested(failure);
}

} // namespace tavimo
