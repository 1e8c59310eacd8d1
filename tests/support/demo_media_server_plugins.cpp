// The demo server's plugin source: one script plugin with a page and two slots, laid out as a
// plugin source (registry.json next to plugins/<id>/<version>/manifest.json).
#include "demo_media_server_plugins.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tavimo::test {

namespace {

// The prefix carries its slash at both ends. What remains after cutting it off is therefore a
// relative path such as "registry.json", and a server base address can be joined to it without
// adding a separator.
constexpr QStringView sourcePrefix = u"/plugin-source/";
constexpr QStringView pluginId = u"com.tavimo.demo.picks";
// Used for the directory name, the manifest and the registry entry, so the declared version and
// the path it is served from change together.
constexpr QStringView pluginVersion = u"1.0.0";

// The function names in this script are referred to as plain strings in manifestBytes(), so
// renaming one here means renaming it there too. Size and hash are computed from the literal, so
// editing the text needs no other update.
const char demoScript[] = R"JS(
var picks = [
  { title: '北方之光', note: '纪录片 · 2021', tone: 'success', badge: '高分' },
  { title: '海港旧事', note: '剧情 · 2019', tone: 'info', badge: '新上架' },
  { title: '星际归途', note: '科幻 · 2023', tone: 'warning', badge: '热播' },
];

function renderHome(ctx, params, state) {
  state = state || {};
  var liked = state.liked || 0;
  return {
    title: '片单助手',
    state: { liked: liked },
    schema: { type: 'page', props: { gap: 16 }, children: [
      { type: 'section', props: { title: '今日推荐', subtitle: '根据你的观看记录挑选' }, children: [
        { type: 'grid', props: { columns: 3 }, children: picks.map(function (p) {
          return { type: 'card', props: { gap: 6 }, children: [
            { type: 'text', props: { text: p.title, bold: true, size: 16 } },
            { type: 'text', props: { text: p.note } },
            { type: 'badge', props: { text: p.badge, tone: p.tone } },
          ] };
        }) },
      ] },
      { type: 'divider' },
      { type: 'section', props: { title: '快捷操作', gap: 8 }, children: [
        { type: 'row', props: { gap: 8 }, children: [
          { type: 'button', props: { text: '喜欢 (' + liked + ')', event: 'like' } },
          { type: 'chip', props: { text: '稍后观看', event: 'later' } },
          { type: 'iconbutton', props: { icon: 'share', tooltip: '分享', event: 'share' } },
          { type: 'iconbutton', props: { icon: 'refresh', tooltip: '刷新', event: 'refresh' } },
        ] },
      ] },
      { type: 'empty', props: { message: '更多片单即将上线' } },
    ] },
  };
}

function onHomeEvent(ctx, event, state) {
  if (event.name === 'like')
    return { state: { liked: (state.liked || 0) + 1 }, actions: [{ type: 'toast', message: '已记下你的喜欢' }] };
  if (event.name === 'later')
    return { actions: [{ type: 'toast', message: '已加入稍后观看' }] };
  return {};
}

function renderDetail(ctx, params, state) {
  var title = (params && params.title) || '';
  return {
    schema: { type: 'card', children: [
      { type: 'row', props: { gap: 8 }, children: [
        { type: 'badge', props: { text: '片单助手', tone: 'info' } },
        { type: 'text', props: { text: '喜欢《' + title + '》的人也在看：海港旧事' } },
      ] },
    ] },
  };
}

function renderHero(ctx, params, state) {
  return { schema: { type: 'chip', props: { text: '加入片单', event: 'like' } } };
}

function renderPlayer(ctx, params, state) {
  return { schema: { type: 'iconbutton', props: { icon: 'favorite', tooltip: '加入片单', event: 'like' } } };
}

function onSlotEvent(ctx, event, state) {
  return { actions: [{ type: 'toast', message: '已加入片单' }] };
}
)JS";

// Both the manifest's hash and the main.js response take their bytes from here, which is what
// makes the download match its declared checksum.
QByteArray scriptBytes() { return QByteArray(demoScript); }

// Builds the manifest from the script on each call: first the file list with its checksum, then
// the pages and slots, and last the object that ties them together.
QByteArray manifestBytes()
{
    const QByteArray script = scriptBytes();
    QJsonArray files;
    // The size counts bytes and not characters: each Chinese character in the script takes three
    // bytes in UTF-8. The hash is written as lowercase hex.
    files.append(QJsonObject{{"path", "main.js"},
                             {"size", script.size()},
                             {"sha256", QString::fromLatin1(QCryptographicHash::hash(script, QCryptographicHash::Sha256).toHex())}});
    QJsonArray pages;
    // "render" and "onEvent" name global functions of demoScript.
    pages.append(QJsonObject{{"id", "home"}, {"title", "片单助手"}, {"route", "/plugin/demo-picks"},
                             {"render", "renderHome"}, {"onEvent", "onHomeEvent"}});
    QJsonArray slotList;
    // The slot entries differ in slotId and render function but share onSlotEvent, which answers
    // every event with the same toast.
    slotList.append(QJsonObject{{"id", "detail"}, {"title", "相关推荐"}, {"slotId", "detail.sections.bottom"},
                                {"render", "renderDetail"}, {"onEvent", "onSlotEvent"}});
    slotList.append(QJsonObject{{"id", "hero"}, {"title", "加入片单"}, {"slotId", "detail.hero.actions"},
                                {"render", "renderHero"}, {"onEvent", "onSlotEvent"}});
    slotList.append(QJsonObject{{"id", "player"}, {"title", "加入片单"}, {"slotId", "player.appbar.trailing"},
                                {"render", "renderPlayer"}, {"onEvent", "onSlotEvent"}});
    const QJsonObject manifest{
        {"schemaVersion", 1},
        {"apiVersion", 1},
        {"id", pluginId.toString()},
        {"name", "片单助手"},
        {"description", "每日推荐与一键收藏，演示插件页面与插槽。"},
        {"version", pluginVersion.toString()},
        {"minHostVersion", "0.1.0"},
        {"targets", QJsonArray{"pc"}},
        {"entry", QJsonObject{{"pc", QJsonObject{{"script", "main.js"}}}}},
        {"files", files},
        {"contributions", QJsonObject{{"pages", pages}, {"slots", slotList}}},
    };
    return QJsonDocument(manifest).toJson(QJsonDocument::Compact);
}

// Gives "plugins/com.tavimo.demo.picks/1.0.0/", relative to the source root. The closing slash
// lets callers append a bare file name.
QString versionDir() { return u"plugins/"_qs + pluginId + u'/' + pluginVersion + u'/'; }

} // namespace

QUrl demoPluginManifestUrl(const QUrl &baseUrl)
{
    // Plain string joining: baseUrl must come without a trailing slash, because sourcePrefix
    // already starts with one.
    return QUrl(baseUrl.toString() + sourcePrefix + versionDir() + u"manifest.json"_qs);
}

// Tells two kinds of miss apart: a path outside the prefix gives no value, so the caller can
// answer it in another way, while an unknown file under the prefix is answered here with a 404.
std::optional<FakeResponse> demoPluginSourceResponse(const QString &apiPath, const QUrl &baseUrl)
{
    if (!apiPath.startsWith(sourcePrefix))
        return std::nullopt;
    const QString file = apiPath.mid(sourcePrefix.size());
    // Compared with the full versioned path, so another plugin id or version ends in the 404
    // below.
    if (file == versionDir() + u"manifest.json")
        return FakeResponse::json(200, manifestBytes());
    if (file == versionDir() + u"main.js")
        return FakeResponse::text(200, scriptBytes(), "application/javascript");
    if (file == u"registry.json") {
        // Built per request because manifestUrl has to be absolute and so depends on the base
        // address the caller passes in. Name and description repeat the manifest's texts and have
        // to be edited in both places.
        const QJsonObject entry{{"id", pluginId.toString()}, {"name", "片单助手"},
                                {"description", "每日推荐与一键收藏，演示插件页面与插槽。"},
                                {"version", pluginVersion.toString()},
                                {"manifestUrl", demoPluginManifestUrl(baseUrl).toString()}};
        return FakeResponse::json(200, QJsonDocument(QJsonObject{{"schemaVersion", 1}, {"plugins", QJsonArray{entry}}}).toJson());
    }
    return FakeResponse::json(404, "{}");
}

} // namespace tavimo::test
