// The JSON shapes of users, the server, items, persons and media sources.
#include "demo_media_server_call.h"

#include <cmath>

namespace tavimo::test {

using namespace demo_server;

namespace {

// A fixed starting point keeps creation dates the same on every run. itemJson() adds addedOrder
// days to it, so an item with order 3 is dated 4 October 2026 at noon UTC, and sorting by date
// follows the order of adding.
const QDateTime libraryEpoch(QDate(2026, 10, 1), QTime(12, 0), Qt::UTC);

} // namespace

// Shared by the login answer and the user routes, so a client sees the same user whichever way it
// asks.
QJsonObject DemoMediaServer::Call::userJson()
{
    return QJsonObject{{u"Name"_qs, server.m_options.username}, {u"ServerId"_qs, server.m_options.serverId},
                       {u"Id"_qs, server.m_userId}, {u"HasPassword"_qs, true}, {u"HasConfiguredPassword"_qs, true},
                       {u"Policy"_qs, QJsonObject{{u"IsAdministrator"_qs, false}, {u"EnableMediaPlayback"_qs, true}}}};
}

// The emby flag changes only the version and product name here; the other fields are the same for
// both server kinds. It serves both the public and the full info route.
QJsonObject DemoMediaServer::Call::serverInfo()
{
    return QJsonObject{{u"LocalAddress"_qs, base}, {u"ServerName"_qs, server.m_options.serverName},
                       {u"Version"_qs, emby ? u"4.8.10.0"_qs : u"10.9.11"_qs},
                       {u"ProductName"_qs, emby ? u"Emby Server"_qs : u"Jellyfin Server"_qs},
                       {u"OperatingSystem"_qs, u"Linux"_qs}, {u"Id"_qs, server.m_options.serverId},
                       {u"StartupWizardCompleted"_qs, true}};
}

// Starts from the state stored for the item itself, then adds the values that depend on other
// data: the percentage on the run time, and the played state of a series or season on its
// episodes.
QJsonObject DemoMediaServer::Call::userDataJson(const DemoItem &item)
{
    const DemoUserData d = server.m_library.userData(item.id);
    QJsonObject o{{u"PlaybackPositionTicks"_qs, d.positionTicks}, {u"PlayCount"_qs, d.playCount},
                  {u"IsFavorite"_qs, d.favorite}, {u"Played"_qs, d.played}, {u"Key"_qs, item.id}};
    // Left out for an item that has no play date, instead of sending an empty one.
    if (d.lastPlayed.isValid())
        o.insert(u"LastPlayedDate"_qs, isoDate(d.lastPlayed));
    // The run time check also prevents a division by zero. A position of 75 in a run time of 300
    // gives 25.0; an item at position 0 gets no percentage at all.
    if (item.runTimeTicks > 0 && d.positionTicks > 0)
        o.insert(u"PlayedPercentage"_qs, 100.0 * double(d.positionTicks) / double(item.runTimeTicks));
    // A series or season takes its played state from its episodes, whatever is stored under its
    // own id. Descendants of other types, such as the seasons inside a series, are not counted.
    if (item.type == u"Series" || item.type == u"Season") {
        int unplayed = 0;
        for (const DemoItem *e : server.m_library.descendantsOf(item.id))
            if (e->type == u"Episode" && !server.m_library.userData(e->id).played)
                ++unplayed;
        o.insert(u"UnplayedItemCount"_qs, unplayed);
        // Replaces the "Played" value inserted above. With no episodes the count is 0, so an empty
        // series reports itself as played.
        o.insert(u"Played"_qs, unplayed == 0);
    }
    return o;
}

// Must follow the same rule as userDataJson(), or the result would disagree with the "Played"
// field the client sees. It needs no count, so it stops at the first unplayed episode.
bool DemoMediaServer::Call::isPlayed(const DemoItem &item)
{
    if (item.type == u"Series" || item.type == u"Season") {
        for (const DemoItem *e : server.m_library.descendantsOf(item.id))
            if (e->type == u"Episode" && !server.m_library.userData(e->id).played)
                return false;
        // Also reached when there are no episodes, which matches the zero count in userDataJson().
        return true;
    }
    return server.m_library.userData(item.id).played;
}

// The same list goes out for every item, both in the item's details and in each of its media
// sources.
QJsonArray DemoMediaServer::Call::chaptersJson()
{
    QJsonArray out;
    // Start times are in seconds and are turned into ticks below. They have to stay in rising
    // order and inside the length of the clip.
    const QList<std::pair<QString, qint64>> chapters = {
        {u"片头 Opening"_qs, 0}, {u"正片 Story"_qs, 6}, {u"片尾 Credits"_qs, 25}};
    for (const auto &[name, seconds] : chapters)
        out.append(QJsonObject{{u"Name"_qs, name}, {u"StartPositionTicks"_qs, seconds * ticksPerSecond}});
    return out;
}

// Offers each item in two versions that differ in picture size, clip file and the values derived
// from these. Streams, chapters and run time are the same for both, so a client can switch version
// and keep its track choice.
QJsonArray DemoMediaServer::Call::mediaSourcesJson(const DemoItem &item)
{
    QJsonArray sources;
    struct Version { const char *name; int width; int height; QString clip; };
    for (const Version &v : {Version{"1080p", 1920, 1080, server.m_clip1080}, Version{"720p", 1280, 720, server.m_clip720}}) {
        // The version name is added to the item id, so item "abc" has the sources "abc_1080p" and
        // "abc_720p". The subtitle address below contains the same id.
        const QString sourceId = item.id + u'_' + QLatin1StringView(v.name);
        // Anything that is not a movie is placed as an episode, with parentIndexNumber as the
        // season number: "Shows/Name/Season 2". These paths are only reported as text; the size
        // comes from the clip file.
        const QString folder = item.type == u"Movie"
            ? QStringLiteral("/srv/media/Movies/%1 (%2)").arg(item.name).arg(item.productionYear)
            : QStringLiteral("/srv/media/Shows/%1/Season %2").arg(item.seriesName).arg(item.parentIndexNumber);
        const QString fileBase = folder + u'/' + item.name + u" - " + QLatin1StringView(v.name);
        const qint64 size = clipSize(v.clip);
        // Average bits per second over the whole file, audio included. If a clip lasted 30
        // seconds, 3,000,000 bytes would give 800,000. A size of 0 gives 0.
        const qint64 bitrate = size > 0 ? size * 8 / DemoLibrary::clipSeconds : 0;
        // The 4 is the Index of the external subtitle stream below; the two must change together.
        // For Emby the path starts with "/emby".
        QString deliveryUrl = (emby ? u"/emby"_qs : QString()) + u"/Videos/" + item.id + u'/' + sourceId
            + u"/Subtitles/4/0/Stream.srt";
        // Only the non-Emby form carries the token in the address itself, so that a player can
        // fetch the file from the address alone.
        if (!emby)
            deliveryUrl += u"?api_key=" + token;
        // Index values run from 0 to 4 in list order, and other fields refer to them by number.
        // Subtitle 3 is embedded in the file, while 4 is external and is the only stream with a
        // DeliveryUrl and a Path of its own.
        QJsonArray streams{
            QJsonObject{{u"Type"_qs, u"Video"_qs}, {u"Index"_qs, 0}, {u"Codec"_qs, u"h264"_qs},
                        {u"Width"_qs, v.width}, {u"Height"_qs, v.height}, {u"AspectRatio"_qs, u"16:9"_qs},
                        {u"AverageFrameRate"_qs, clipFps}, {u"RealFrameRate"_qs, clipFps},
                        {u"BitRate"_qs, bitrate}, {u"PixelFormat"_qs, u"yuv420p"_qs}, {u"BitDepth"_qs, 8},
                        {u"IsInterlaced"_qs, false}, {u"IsDefault"_qs, true}, {u"IsForced"_qs, false},
                        {u"IsExternal"_qs, false},
                        {u"DisplayTitle"_qs, QString(QLatin1StringView(v.name) + u" H264")}},
            QJsonObject{{u"Type"_qs, u"Audio"_qs}, {u"Index"_qs, 1}, {u"Codec"_qs, u"aac"_qs},
                        {u"Language"_qs, u"chi"_qs}, {u"Title"_qs, u"国语"_qs},
                        {u"DisplayTitle"_qs, u"国语 AAC stereo"_qs}, {u"Channels"_qs, 2},
                        {u"ChannelLayout"_qs, u"stereo"_qs}, {u"SampleRate"_qs, 48000}, {u"BitRate"_qs, 48000},
                        {u"IsDefault"_qs, true}, {u"IsForced"_qs, false}, {u"IsExternal"_qs, false}},
            QJsonObject{{u"Type"_qs, u"Audio"_qs}, {u"Index"_qs, 2}, {u"Codec"_qs, u"aac"_qs},
                        {u"Language"_qs, u"eng"_qs}, {u"Title"_qs, u"English"_qs},
                        {u"DisplayTitle"_qs, u"English AAC stereo"_qs}, {u"Channels"_qs, 2},
                        {u"ChannelLayout"_qs, u"stereo"_qs}, {u"SampleRate"_qs, 48000}, {u"BitRate"_qs, 48000},
                        {u"IsDefault"_qs, false}, {u"IsForced"_qs, false}, {u"IsExternal"_qs, false}},
            QJsonObject{{u"Type"_qs, u"Subtitle"_qs}, {u"Index"_qs, 3}, {u"Codec"_qs, u"subrip"_qs},
                        {u"Language"_qs, u"chi"_qs}, {u"Title"_qs, u"简体中文"_qs},
                        {u"DisplayTitle"_qs, u"简体中文 (SUBRIP)"_qs}, {u"IsTextSubtitleStream"_qs, true},
                        {u"DeliveryMethod"_qs, u"Embed"_qs}, {u"IsDefault"_qs, false}, {u"IsForced"_qs, false},
                        {u"IsExternal"_qs, false}},
            QJsonObject{{u"Type"_qs, u"Subtitle"_qs}, {u"Index"_qs, 4}, {u"Codec"_qs, u"srt"_qs},
                        {u"Language"_qs, u"eng"_qs}, {u"Title"_qs, u"English"_qs},
                        {u"DisplayTitle"_qs, u"English (SRT)"_qs}, {u"IsTextSubtitleStream"_qs, true},
                        {u"DeliveryMethod"_qs, u"External"_qs}, {u"DeliveryUrl"_qs, deliveryUrl},
                        {u"Path"_qs, QString(fileBase + u".en.srt")}, {u"IsDefault"_qs, false},
                        {u"IsForced"_qs, false}, {u"IsExternal"_qs, true}}};
        // DefaultAudioStreamIndex 1 points at the Chinese audio stream, which is also the one
        // marked IsDefault; change both together.
        QJsonObject source{{u"Protocol"_qs, u"File"_qs}, {u"Id"_qs, sourceId},
                           {u"Path"_qs, QString(fileBase + u".mkv")}, {u"Type"_qs, u"Default"_qs},
                           {u"Container"_qs, u"mkv"_qs}, {u"Name"_qs, QLatin1StringView(v.name).toString()},
                           {u"IsRemote"_qs, false}, {u"RunTimeTicks"_qs, item.runTimeTicks},
                           {u"SupportsTranscoding"_qs, false}, {u"SupportsDirectStream"_qs, true},
                           {u"SupportsDirectPlay"_qs, true}, {u"IsInfiniteStream"_qs, false},
                           {u"RequiresOpening"_qs, false}, {u"RequiresClosing"_qs, false},
                           {u"VideoType"_qs, u"VideoFile"_qs}, {u"MediaStreams"_qs, streams},
                           {u"DefaultAudioStreamIndex"_qs, 1}, {u"Chapters"_qs, chaptersJson()}};
        // Without a usable clip size the source leaves out both fields. The video stream above
        // still carries its BitRate, then as 0.
        if (size > 0) {
            source.insert(u"Size"_qs, size);
            source.insert(u"Bitrate"_qs, bitrate);
        }
        sources.append(source);
    }
    return sources;
}

// Writes the fields shared by all item types first and then adds the others only where the item
// has a value, so a client sees a missing key and not an empty one. With detail set, a playable
// item also gets its chapters and media sources, which lists can do without.
QJsonObject DemoMediaServer::Call::itemJson(const DemoItem &item, bool detail)
{
    QJsonObject o{{u"Name"_qs, item.name}, {u"ServerId"_qs, server.m_options.serverId}, {u"Id"_qs, item.id},
                  {u"Type"_qs, item.type}, {u"IsFolder"_qs, item.isFolder()},
                  {u"SortName"_qs, sortName(item.name)},
                  {u"DateCreated"_qs, isoDate(libraryEpoch.addDays(item.addedOrder))},
                  {u"Overview"_qs, item.overview}, {u"LocationType"_qs, u"FileSystem"_qs}};
    if (!item.originalTitle.isEmpty())
        o.insert(u"OriginalTitle"_qs, item.originalTitle);
    if (!item.collectionType.isEmpty())
        o.insert(u"CollectionType"_qs, item.collectionType);
    // Library folders stop at the basic fields: they get no rating, genres, provider ids or user
    // data.
    if (item.type != u"CollectionFolder") {
        // Rounded to one decimal: 8.26 becomes 82.6, then 83, then 8.3. A rating of 0 counts as
        // not rated.
        if (item.communityRating > 0)
            o.insert(u"CommunityRating"_qs, std::round(item.communityRating * 10) / 10);
        if (item.productionYear > 0)
            o.insert(u"ProductionYear"_qs, item.productionYear);
        if (!item.premiereDate.isEmpty())
            o.insert(u"PremiereDate"_qs, item.premiereDate);
        o.insert(u"Genres"_qs, QJsonArray::fromStringList(item.genres));
        // Only the non-Emby form adds genres as objects with an id. The id is derived from the
        // genre name, so the same genre has the same id on every item.
        if (!emby) {
            QJsonArray genreItems;
            for (const QString &g : item.genres)
                genreItems.append(QJsonObject{{u"Name"_qs, g}, {u"Id"_qs, tagFor(g, u"genre"_qs)}});
            o.insert(u"GenreItems"_qs, genreItems);
        }
        o.insert(u"Tags"_qs, QJsonArray::fromStringList(item.tags));
        QJsonObject providers;
        for (auto it = item.providerIds.cbegin(); it != item.providerIds.cend(); ++it)
            providers.insert(it.key(), it.value());
        o.insert(u"ProviderIds"_qs, providers);
        o.insert(u"UserData"_qs, userDataJson(item));
    }
    if (!item.status.isEmpty())
        o.insert(u"Status"_qs, item.status);
    if (!item.parentId.isEmpty())
        o.insert(u"ParentId"_qs, item.parentId);
    // For items inside a series. The image tags are computed from the series id in the same way as
    // the series' own tags below, so both name the same picture and a client cache can share it.
    if (!item.seriesId.isEmpty()) {
        o.insert(u"SeriesId"_qs, item.seriesId);
        o.insert(u"SeriesName"_qs, item.seriesName);
        o.insert(u"SeriesPrimaryImageTag"_qs, tagFor(item.seriesId, u"primary"_qs));
        o.insert(u"ParentBackdropItemId"_qs, item.seriesId);
        o.insert(u"ParentBackdropImageTags"_qs, QJsonArray{tagFor(item.seriesId, u"backdrop"_qs)});
    }
    if (!item.seasonId.isEmpty()) {
        o.insert(u"SeasonId"_qs, item.seasonId);
        o.insert(u"SeasonName"_qs, item.seasonName);
    }
    // Numbers of 0 or less count as unset here and for the parent index, and the key is left out.
    if (item.indexNumber > 0)
        o.insert(u"IndexNumber"_qs, item.indexNumber);
    if (item.parentIndexNumber > 0)
        o.insert(u"ParentIndexNumber"_qs, item.parentIndexNumber);
    // Episodes and library folders use 16:9 pictures; the rest use 2:3 posters.
    const bool wide = item.type == u"Episode" || item.type == u"CollectionFolder";
    o.insert(u"PrimaryImageAspectRatio"_qs, wide ? 16.0 / 9.0 : 2.0 / 3.0);
    o.insert(u"ImageTags"_qs, QJsonObject{{u"Primary"_qs, tagFor(item.id, u"primary"_qs)},
                                         {u"Thumb"_qs, tagFor(item.id, u"thumb"_qs)}});
    o.insert(u"BackdropImageTags"_qs, QJsonArray{tagFor(item.id, u"backdrop"_qs)});
    // The direct children and the whole subtree are counted separately: for a series, the second
    // number takes in the episodes below its seasons.
    if (item.isFolder()) {
        o.insert(u"ChildCount"_qs, server.m_library.childrenOf(item.id).size());
        o.insert(u"RecursiveItemCount"_qs, server.m_library.descendantsOf(item.id).size());
    }
    if (item.isPlayable()) {
        o.insert(u"MediaType"_qs, u"Video"_qs);
        o.insert(u"RunTimeTicks"_qs, item.runTimeTicks);
        o.insert(u"Container"_qs, u"mkv"_qs);
        // The size of the 1080p clip, which is also the first entry of mediaSourcesJson().
        if (const qint64 size = clipSize(server.m_clip1080); size > 0)
            o.insert(u"Size"_qs, size);
        o.insert(u"HasSubtitles"_qs, true);
    }
    QJsonArray people;
    for (const DemoCredit &c : item.people) {
        // A credit whose person is not in the library is dropped, so every entry sent has a name
        // and an id that can be looked up.
        const DemoPerson *p = server.m_library.person(c.personId);
        if (!p)
            continue;
        people.append(QJsonObject{{u"Name"_qs, p->name}, {u"Id"_qs, p->id}, {u"Role"_qs, c.role},
                                  {u"Type"_qs, c.type}, {u"PrimaryImageTag"_qs, tagFor(p->id, u"primary"_qs)}});
    }
    o.insert(u"People"_qs, people);
    // Folders get neither key even in detail form, as they have nothing to play.
    if (detail && item.isPlayable()) {
        o.insert(u"Chapters"_qs, chaptersJson());
        o.insert(u"MediaSources"_qs, mediaSourcesJson(item));
    }
    return o;
}

// The picture tag is computed from the person id just as in the "People" list of itemJson(), so
// both places report the same tag for one person.
QJsonObject DemoMediaServer::Call::personJson(const DemoPerson &p)
{
    return QJsonObject{{u"Name"_qs, p.name}, {u"ServerId"_qs, server.m_options.serverId}, {u"Id"_qs, p.id},
                       {u"Type"_qs, u"Person"_qs},
                       {u"Overview"_qs, QString(p.name + u" 是演示媒体库里的演员。\n\n" + p.name
                                               + u" appears in the demo library.")},
                       {u"ImageTags"_qs, QJsonObject{{u"Primary"_qs, tagFor(p.id, u"primary"_qs)}}},
                       {u"PrimaryImageAspectRatio"_qs, 2.0 / 3.0}};
}
} // namespace tavimo::test
