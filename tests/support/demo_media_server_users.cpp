// Login, the user and the server's own facts.
#include "demo_media_server_call.h"

namespace tavimo::test {

using namespace demo_server;

// Answers the routes a client needs before it has a token, ending with the login that issues one.
// No value means that the path is not one of these, or that its method did not fit.
std::optional<FakeResponse> DemoMediaServer::Call::publicAnswer()
{
    if (is({"system", "info", "public"}) && method == "GET")
        return jsonAnswer(serverInfo());
    // Any method is accepted here, unlike the two GET routes around it.
    if (is({"system", "ping"}))
        return FakeResponse::text(200, emby ? "Emby Server" : "Jellyfin Server");
    // The list is empty although a user exists, so a client has to ask for the name.
    if (is({"users", "public"}) && method == "GET")
        return jsonAnswer(QJsonDocument(QJsonArray{}));
    if (is({"users", "authenticatebyname"})) {
        // The path is already known to be the login, so a wrong method is refused here and does
        // not fall through to the end.
        if (method != "POST")
            return errorAnswer(405, u"Method not allowed"_qs);
        // Clients may send their identification in either header. Joining the two lets one search
        // cover both, and a missing header just adds nothing.
        const QByteArray authorization =
            request.header("X-Emby-Authorization") + ' ' + request.header("Authorization");
        if (!authorization.contains("DeviceId="))
            return errorAnswer(400, u"Authorization header with a DeviceId is required"_qs);
        // A body that is not valid JSON becomes an empty object, so name and password are empty
        // and go through the normal check below.
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QString user = body.value(u"Username").toString();
        // "Pw" wins whenever the key is present, even with an empty value; "Password" is read only
        // when it is missing.
        const QString pw = body.contains(u"Pw") ? body.value(u"Pw").toString() : body.value(u"Password").toString();
        // The name is compared without regard to case, the password exactly. Both failures give
        // the same message.
        if (user.compare(server.m_options.username, Qt::CaseInsensitive) != 0 || pw != server.m_options.password)
            return errorAnswer(401, u"Invalid username or password entered."_qs);
        // Issued only after every check has passed, so a failed login leaves no token behind.
        const QString issued = server.issueToken();
        return jsonAnswer(QJsonObject{{u"User"_qs, userJson()},
                                      {u"SessionInfo"_qs, QJsonObject{{u"UserId"_qs, server.m_userId},
                                                                      {u"UserName"_qs, server.m_options.username}}},
                                      {u"AccessToken"_qs, issued}, {u"ServerId"_qs, server.m_options.serverId}});
    }
    return std::nullopt;
}

// Handles everything under a user id first and then the routes without one. Inside the user part
// an unknown path ends in a 404, while outside it no value is returned.
std::optional<FakeResponse> DemoMediaServer::Call::userAnswer()
{
    // ---- user-scoped paths: /Users/{id}/...
    if (at(0) == u"users" && segments.size() >= 2 && at(1) != u"me") {
        // Ids are read from original and the fixed route words from segments. "me" is kept out of
        // this block because it would fail this comparison; it is answered further down.
        if (original[1] != server.m_userId)
            return errorAnswer(404, u"User not found"_qs);
        // Both lists drop the same two leading parts, so their indexes stay in step: for
        // "items/{id}" the id is restOriginal[1].
        const QStringList rest = segments.mid(2);
        const QStringList restOriginal = original.mid(2);
        auto restIs = [&](std::initializer_list<const char *> parts) { return segmentsAre(rest, parts); };
        if (rest.isEmpty())
            return jsonAnswer(userJson());
        if (restIs({"views"}))
            return page(server.m_library.views());
        if (restIs({"items"}))
            return itemsQuery();
        if (restIs({"items", "resume"}))
            return resumeList();
        if (restIs({"items", "latest"}))
            return latestList();
        if (restIs({"items", "counts"}))
            return countsOf();
        if (restIs({"items", "filters"}))
            return filtersOf();
        if (restIs({"genres"}))
            return genresList();
        // Has to come after the fixed names such as "resume" and "latest", which would otherwise
        // be taken for item ids.
        if (restIs({"items", "{}"}))
            return detailOf(restOriginal[1]);
        if (restIs({"items", "{}", "similar"}))
            return similarOf(restOriginal[1]);
        if (restIs({"items", "{}", "userdata"}) && method == "POST")
            return updateUserData(restOriginal[1]);
        // The second argument picks the flag, true for favourite and false for played; the third
        // is the new value. POST sets it and DELETE clears it.
        if (restIs({"favoriteitems", "{}"}) && (method == "POST" || method == "DELETE"))
            return setFlag(restOriginal[1], true, method == "POST");
        if (restIs({"playeditems", "{}"}) && (method == "POST" || method == "DELETE"))
            return setFlag(restOriginal[1], false, method == "POST");
        return errorAnswer(404, u"Not found"_qs);
    }
    if (is({"users", "me"}))
        return jsonAnswer(userJson());
    if (is({"system", "info"}))
        return jsonAnswer(serverInfo());
    if (is({"system", "ext", "serverdomains"})) {
        QJsonArray data;
        // One entry per running listener, with the address read from the listener itself so that
        // it includes the actual port.
        for (const Listener &l : server.m_listeners)
            data.append(QJsonObject{{u"name"_qs, l.name}, {u"url"_qs, l.http->baseUrl().toString()}});
        return jsonAnswer(QJsonObject{{u"data"_qs, data}});
    }
    if (is({"sessions", "logout"}) && method == "POST") {
        // Drops only the token this request came with; other logins stay valid.
        server.m_tokens.remove(token);
        return noContent();
    }
    return std::nullopt;
}

} // namespace tavimo::test
