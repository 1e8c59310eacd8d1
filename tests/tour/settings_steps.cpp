// The settings pages in the tour: the main page reached through the workspace's gear, one picture
// per section, then the danmaku and interaction pages it opens.
#include "tour_context.h"
#include "tour_step.h"

#include "app/desktop_ui/desktop_workspace.h"
#include "app/desktop_ui/panels/desktop_top_bar.h"
#include "app/pages/settings/danmaku_settings_page.h"
#include "app/pages/settings/interaction_settings_page.h"
#include "app/pages/settings/settings_page.h"
#include "app/pages/settings/settings_row.h"
#include "app/pages/settings/settings_scaffold.h"
#include "app/tavimo_app.h"
#include "state/app_state.h"
#include "ui/navigator.h"

#include <QCoroTimer>
#include <QScrollArea>
#include <QScrollBar>

using namespace std::chrono_literals;

namespace tavimo::tour {

namespace {

// Puts the section's card at the top of the page's scroll area.
void scrollTo(QWidget *page, SettingsScaffold *scaffold, const QString &section)
{
    // The card is found by its object name, "section:" followed by the title. If there is none the
    // page stays where it is, and the step's check reports the section.
    QWidget *card = page->findChild<QWidget *>(u"section:"_qs + section);
    if (!card)
        return;
    // Mapping to the scrolled content and not to the viewport makes y independent of the current
    // scroll position. The 12 pixels leave a gap above the card: one at 400 scrolls to 388. The
    // scroll bar limits the value to its range, so a card at 5 gives -7 and ends at 0, and a short
    // last section may stay below the top.
    const int y = card->mapTo(scaffold->scrollArea()->widget(), QPoint(0, 0)).y() - 12;
    scaffold->scrollArea()->verticalScrollBar()->setValue(y);
}

QString sectionShown(TourContext &ctx, const QString &section, const QStringList &texts)
{
    auto *page = ctx.visible<SettingsPage>();
    if (!page)
        return u"the settings page is not shown"_qs;
    QWidget *card = page->findChild<QWidget *>(u"section:"_qs + section);
    // A card that is scrolled out of view still exists, but its visible region is empty. A part of
    // it on screen is enough here; the texts are looked for separately.
    if (!card || card->visibleRegion().isEmpty())
        return u"the section "_qs + section + u" is not on screen"_qs;
    for (const QString &text : texts)
        if (!ctx.showsText(text))
            return u"\""_qs + text + u"\" is not shown"_qs;
    return {};
}

// Makes a step that scrolls to one section of a settings page that is already open. The title and
// texts are captured by value because the lambdas run after this function has returned.
TourStep section(const QString &name, const QString &title, const QStringList &texts)
{
    return {name,
            [title](TourContext &ctx) -> QCoro::Task<> {
                if (auto *page = ctx.visible<SettingsPage>())
                    scrollTo(page, page->scaffold(), title);
                co_return;
            },
            [title, texts](TourContext &ctx) { return sectionShown(ctx, title, texts); }};
}

// Taps a row of the main settings page and waits for the page it opens.
template<typename Page>
QCoro::Task<> openFromSettings(TourContext &ctx, const QString &row)
{
    Navigator *nav = ctx.window().navigator();
    // The condition also does the work: while the settings page is covered, each poll pops one
    // page, down to a depth of 2. With the workspace at 1 and the settings page at 2, a sub-page
    // at 3 is popped once, and the settings page itself stays even if it is not visible yet.
    co_await waitFor([&] {
        if (!ctx.visible<SettingsPage>() && nav->depth() > 2)
            nav->maybePop();
        return ctx.visible<SettingsPage>() != nullptr;
    });
    if (auto *page = ctx.visible<SettingsPage>())
        if (SettingsRow *r = page->row(row))
            emit r->clicked();
    co_await waitFor([&] { return ctx.visible<Page>() != nullptr; });
}

} // namespace

// The first step opens the settings page, the section steps only scroll it, and the last two go
// from it to pages of their own.
QList<TourStep> settingsTourSteps()
{
    QList<TourStep> steps;

    // The workspace's gear opens the settings page over whatever the tour left on top.
    steps.append({u"settings-appearance"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      ctx.window().navigator()->popUntilFirst();
                      co_await waitFor([&] { return ctx.visible<DesktopWorkspace>() != nullptr; });
                      if (auto *workspace = ctx.visible<DesktopWorkspace>())
                          if (auto *gear = workspace->topBar()->button(DesktopGlyph::settings))
                              gear->click();
                      co_await waitFor([&] { return ctx.visible<SettingsPage>() != nullptr; });
                  },
                  [](TourContext &ctx) {
                      // This step does not scroll, so the appearance section has to be in view as
                      // soon as the page opens.
                      return sectionShown(ctx, u"外观"_qs, {u"浅色"_qs, u"深色"_qs, u"UI 缩放"_qs, u"界面语言"_qs});
                  }});
    // The cache line depends on the values in force during the tour: 25 MB behind and 475 MB ahead
    // make 500 MB, of which 25 is 5% and 475 is 95%. A different size or split changes the text
    // and fails the step.
    steps.append(section(u"settings-playback"_qs, u"播放"_qs,
                         {u"导出诊断日志"_qs, u"回退：25MB（5%）  前向：475MB（95%）"_qs, u"拖动秒开"_qs}));
    steps.append(section(u"settings-backup"_qs, u"备份与迁移"_qs,
                         {u"导出加密备份（推荐）"_qs, u"导入备份"_qs, u"从文本提取并导入服务器"_qs}));
    steps.append(section(u"settings-app"_qs, u"应用"_qs, {u"不限制视频流缓存"_qs, u"检查更新"_qs, u"关于"_qs}));

    steps.append({u"settings-danmaku"_qs,
                  [](TourContext &ctx) { return openFromSettings<DanmakuSettingsPage>(ctx, u"弹幕"_qs); },
                  [](TourContext &ctx) -> QString {
                      if (!ctx.visible<DanmakuSettingsPage>())
                          return u"the danmaku settings page is not shown"_qs;
                      for (const QString &text : {u"弹幕来源"_qs, u"弹幕简繁转换"_qs, u"滚动弹幕最大行数"_qs})
                          if (!ctx.showsText(text))
                              return u"\""_qs + text + u"\" is not shown"_qs;
                      return {};
                  }});
    steps.append({u"settings-interaction"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      // The danmaku page of the step before is still on top, so this call first
                      // has to pop back to the settings page.
                      co_await openFromSettings<InteractionSettingsPage>(ctx, u"交互设置"_qs);
                      // The shortcut texts belong to a section further down, so the page is
                      // scrolled there before the check looks for them.
                      if (auto *page = ctx.visible<InteractionSettingsPage>())
                          if (auto *scaffold = page->findChild<SettingsScaffold *>())
                              scrollTo(page, scaffold, u"桌面键盘/鼠标"_qs);
                  },
                  [](TourContext &ctx) -> QString {
                      if (!ctx.visible<InteractionSettingsPage>())
                          return u"the interaction settings page is not shown"_qs;
                      // Two of these are key names as displayed, so the check holds only while
                      // those keys are bound to an action shown there.
                      for (const QString &text : {u"播放/暂停"_qs, u"Space"_qs, u"Shift+↑"_qs})
                          if (!ctx.showsText(text))
                              return u"\""_qs + text + u"\" is not shown"_qs;
                      return {};
                  }});
    return steps;
}

} // namespace tavimo::tour
