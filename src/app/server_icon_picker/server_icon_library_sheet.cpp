/*
 * Lets the user pick an icon from the loaded libraries. Loading, typing, choosing a library and
 * changes of the address list update the members and then call render(), which redraws the sheet
 * from them with the help of derive(). Loads run as detached coroutines and are numbered, so a
 * late answer cannot replace a newer one. pick() wraps the sheet's life in one awaitable call that
 * yields the chosen address.
 */
#include "ui/components/material_icons.h"
#include "app/server_icon_picker/server_icon_library_sheet.h"

#include "core/guarded_task.h"
#include "core/user_failure_text.h"
#include "state/app_state.h"
#include "ui/components/exec_dialog.h"
#include "app/server_icon_picker/server_icon_library_manager_sheet.h"
#include "ui/components/theme_follower.h"
#include "ui/theme_scope.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include <QSet>

namespace tavimo {

// Works on its arguments alone, without touching widgets. Without a result it returns no icons, no
// failures and the selection of all libraries.
ServerIconLibrarySheet::View ServerIconLibrarySheet::derive(const std::optional<ServerIconLibraries> &result,
                                                            const QString &selected)
{
    View view;
    if (result) {
        for (const ServerIconLibrarySource &source : result->sources) {
            if (source.library)
                view.loaded.append(source);
            else
                ++view.failureCount;
        }
    }
    // The selected library may have been removed or may have failed to load, in which case the
    // view falls back to all libraries. The id for all libraries is normally no source's own id
    // and so lands on the same value.
    const bool known = std::any_of(view.loaded.cbegin(), view.loaded.cend(),
                                   [&](const ServerIconLibrarySource &s) { return s.id == selected; });
    view.effectiveSelection = known ? selected : QString(allLibraries);
    if (view.loaded.isEmpty())
        return view;
    // A single library shows its icons as listed, with neither labels nor removal of duplicates.
    if (view.effectiveSelection != allLibraries) {
        for (const ServerIconLibrarySource &source : std::as_const(view.loaded))
            if (source.id == view.effectiveSelection)
                view.icons = source.library->icons;
        return view;
    }
    // The first library to list an address wins it.
    QSet<QString> taken;
    QHash<QString, QString> labels;
    for (const ServerIconLibrarySource &source : std::as_const(view.loaded)) {
        const QString name = source.library->name.trimmed();
        // A library with a blank name is labelled with its address instead.
        const QString label = name.isEmpty() ? source.url.trimmed() : name;
        for (const ServerIconEntry &icon : source.library->icons) {
            // Addresses are compared trimmed. If the first library lists "x" and "y" and the
            // second "y " and "z", the result is x, y, z, with y labelled as the first library's.
            // The label key is the trimmed address, while the icon keeps its own text.
            const QString address = icon.url.trimmed();
            if (address.isEmpty() || taken.contains(address))
                continue;
            taken.insert(address);
            labels.insert(address, label);
            view.icons.append(icon);
        }
    }
    // With one library loaded the labels stay unset, since each row would carry the same one.
    if (view.loaded.size() >= 2)
        view.labels = labels;
    return view;
}

ServerIconLibrarySheet::ServerIconLibrarySheet(AppState &state, ServerIconLibraryOperations operations,
                                               QString currentIconUrl, QWidget *parent)
    : BottomSheet(parent), m_state(state), m_operations(std::move(operations)),
      m_currentIconUrl(std::move(currentIconUrl))
{
    auto *header = new QHBoxLayout;
    auto *title = new QLabel(u"选择图标"_qs, this);
    header->addWidget(title, 1);
    auto *manage = new QToolButton(this);
    MaterialIcons::set(manage, u"settings", MaterialIcons::medium);
    manage->setToolTip(u"管理图标库"_qs);
    header->addWidget(manage);
    auto *reload = new QToolButton(this);
    MaterialIcons::set(reload, u"refresh", MaterialIcons::medium);
    reload->setToolTip(u"刷新图标库"_qs);
    header->addWidget(reload);
    body()->addLayout(header);

    auto *choiceRow = new QHBoxLayout;
    m_choiceLabel = new QLabel(u"图标库"_qs, this);
    choiceRow->addWidget(m_choiceLabel);
    m_choice = new QComboBox(this);
    choiceRow->addWidget(m_choice, 1);
    body()->addLayout(choiceRow);

    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(u"搜索"_qs);
    body()->addWidget(m_search);

    m_warningRow = new QWidget(this);
    auto *warningLayout = new QHBoxLayout(m_warningRow);
    warningLayout->setContentsMargins(0, 0, 0, 0);
    m_warning = new QLabel(m_warningRow);
    followSchemeColor(m_warning, &ColorScheme::error);
    warningLayout->addWidget(m_warning, 1);
    auto *manageFailed = new QPushButton(u"管理"_qs, m_warningRow);
    warningLayout->addWidget(manageFailed);
    body()->addWidget(m_warningRow);

    m_area = new QStackedWidget(this);
    auto *progress = new QProgressBar(m_area);
    progress->setRange(0, 0);
    m_progress = progress;
    auto *messagePage = new QWidget(m_area);
    auto *messageLayout = new QVBoxLayout(messagePage);
    m_message = new QLabel(messagePage);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    messageLayout->addStretch(1);
    messageLayout->addWidget(m_message);
    m_addLibrary = new QPushButton(u"添加图标库"_qs, messagePage);
    messageLayout->addWidget(m_addLibrary, 0, Qt::AlignHCenter);
    messageLayout->addStretch(1);
    // The address is stored before accept() ends the dialog, because pick() reads it as soon as
    // its wait is over.
    m_list = new IconList(
        [this](QString url) {
            m_picked = url;
            accept();
        },
        m_area);
    m_area->addWidget(m_progress);
    m_area->addWidget(messagePage);
    m_area->addWidget(m_list);
    body()->addWidget(m_area, 1);

    auto openManager = [this] { startGuarded(openLibraryManager()); };
    connect(manage, &QToolButton::clicked, this, openManager);
    connect(manageFailed, &QPushButton::clicked, this, openManager);
    connect(m_addLibrary, &QPushButton::clicked, this, openManager);
    connect(reload, &QToolButton::clicked, this, &ServerIconLibrarySheet::refresh);
    connect(m_search, &QLineEdit::textChanged, this, &ServerIconLibrarySheet::render);
    // The activated signal comes from the user's choice only, so refilling the box or setting its
    // index in render() does not come back here as a selection.
    connect(m_choice, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_choiceIds.size())
            selectLibrary(m_choiceIds[index]);
    });
    connect(&state, &AppState::changed, this, &ServerIconLibrarySheet::onUrlsChanged);

    // The snapshot must match the list the first load uses, as onUrlsChanged() compares later
    // lists with it.
    m_urlsSnapshot = m_operations.urls();
    loadLibraries(false);
}

QCoro::Task<std::optional<QString>> ServerIconLibrarySheet::pick(QWidget *context, AppState &state,
                                                                 ServerIconLibraryOperations operations,
                                                                 QString currentIconUrl)
{
    // The sheet is a child of context and can be destroyed with it during the wait. The guarded
    // pointer is then null, and the caller gets the same empty answer as for a dismissed sheet.
    QPointer<ServerIconLibrarySheet> sheet =
        new ServerIconLibrarySheet(state, std::move(operations), std::move(currentIconUrl), context);
    co_await execDialog(sheet);
    if (!sheet)
        co_return std::nullopt;
    std::optional<QString> picked = sheet->pickedUrl();
    // Closing stops listening to the state along with everything else the sheet holds.
    sheet->deleteLater();
    co_return picked;
}

void ServerIconLibrarySheet::loadLibraries(bool refresh)
{
    // Each load takes a new number. If a refresh starts load 2 while load 1 is running, load 1
    // returns with 1 against a counter of 2 and is dropped, and m_pending stays set until load 2
    // ends.
    const quint64 generation = ++m_generation;
    m_pending = true;
    // Shows the progress page at once; the previous result is still held, so the library box keeps
    // its entries meanwhile.
    render();
    // The lambda captures nothing on purpose of lifetime: its closure is gone when this method
    // returns, whereas parameters are kept in the coroutine's frame across the wait.
    auto run = [](QPointer<ServerIconLibrarySheet> self, QStringList urls, bool refresh,
                  quint64 generation) -> QCoro::Task<> {
        std::optional<ServerIconLibraries> result;
        std::optional<QString> error;
        try {
            result = co_await ServerIconLibrary::loadAll(urls, refresh);
        } catch (...) {
            error = shownFailureText(std::current_exception(), FailureLanguage::zh, u"servers");
        }
        // A load replaced by a newer one still fills the process-wide memory, but is not shown.
        if (!self || self->m_generation != generation)
            co_return;
        self->m_pending = false;
        // Both members are replaced together, so a failed load clears the earlier result and a
        // good one clears the earlier error.
        self->m_result = std::move(result);
        self->m_loadError = std::move(error);
        self->render();
    };
    startGuarded(run(QPointer<ServerIconLibrarySheet>(this), m_operations.urls(), refresh, generation));
}

void ServerIconLibrarySheet::refresh()
{
    loadLibraries(true);
}

void ServerIconLibrarySheet::onUrlsChanged()
{
    const QStringList urls = m_operations.urls();
    // The state's signal also covers changes that leave the addresses alone; those must not start
    // a load.
    if (urls == m_urlsSnapshot)
        return;
    m_urlsSnapshot = urls;
    loadLibraries(false);
}

void ServerIconLibrarySheet::selectLibrary(const QString &id)
{
    m_selected = id;
    render();
}

// Nothing needs to be handed back from the manager: a changed address list reaches this sheet
// through the state's signal and onUrlsChanged(), even while the manager is still open.
QCoro::Task<> ServerIconLibrarySheet::openLibraryManager()
{
    QPointer<ServerIconLibraryManagerSheet> manager = new ServerIconLibraryManagerSheet(m_state, m_operations, this);
    co_await execDialog(manager);
    if (manager)
        manager->deleteLater();
}

void ServerIconLibrarySheet::render()
{
    const View view = derive(m_result, m_selected);
    if (view.effectiveSelection != m_selected) {
        // Fall back to every library once this frame is done.
        QPointer<ServerIconLibrarySheet> self(this);
        // Calling selectLibrary() directly would enter render() again in the middle of this pass.
        // The current pass already draws the fallback, and the next one finds both selections
        // equal, so no further timer is set.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->selectLibrary(QString(allLibraries));
        });
    }

    const bool hasUrls = !m_operations.urls().isEmpty();
    m_choiceLabel->setVisible(hasUrls);
    m_choice->setVisible(hasUrls);
    QList<QString> ids{QString(allLibraries)};
    for (const ServerIconLibrarySource &source : view.loaded)
        ids.append(source.id);
    // This method runs on each edit of the search text, so the box is refilled only when the ids
    // or their order differ. Position i in m_choiceIds must stay the box's entry i, with all
    // libraries at 0, because the activated handler translates the index through it.
    if (ids != m_choiceIds) {
        m_choiceIds = ids;
        m_choice->clear();
        m_choice->addItem(u"全部图标库"_qs);
        for (const ServerIconLibrarySource &source : view.loaded)
            m_choice->addItem(source.displayName());
    }
    m_choice->setCurrentIndex(std::max<qsizetype>(0, m_choiceIds.indexOf(view.effectiveSelection)));

    // During a load the failure count still belongs to the previous result, so the warning is held
    // back.
    const bool warn = view.failureCount > 0 && !m_pending;
    m_warningRow->setVisible(warn);
    m_warning->setText(u"有 "_qs + QString::number(view.failureCount) + u" 个图标库加载失败"_qs);

    // The order sets the priority: a running load hides an old error, and an error hides the empty
    // message.
    if (m_pending) {
        m_area->setCurrentWidget(m_progress);
    } else if (m_loadError) {
        m_message->setText(u"加载图标库失败："_qs + *m_loadError);
        m_addLibrary->hide();
        m_area->setCurrentWidget(m_message->parentWidget());
    } else if (view.icons.isEmpty()) {
        m_message->setText(hasUrls ? u"图标库为空"_qs : u"尚未添加图标库"_qs);
        m_addLibrary->setVisible(!hasUrls);
        m_area->setCurrentWidget(m_message->parentWidget());
    } else {
        // The search text plays no part in derive(), so a search without hits still shows the list
        // page and not the message for empty libraries.
        m_list->setContent(view.icons, m_search->text(), m_currentIconUrl, view.labels);
        m_area->setCurrentWidget(m_list);
    }
}

} // namespace tavimo
