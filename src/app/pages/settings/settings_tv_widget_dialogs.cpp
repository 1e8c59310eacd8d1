/*
 * Builds the TV settings questions as dialogs on the host's top-level window, suspends the calling
 * coroutine while one is open, and turns the integer that ends it into a typed answer. Here 0 is
 * cancel or close, 1 is save and 2 is clear, with colour presets counted from 10. For optional
 * results, backing out gives nullopt, which callers must keep apart from an empty string, since
 * that is a real answer. Editors hold their text field through a QPointer across the wait, because
 * the dialog may take its children with it before the coroutine resumes.
 */
#include "app/pages/settings/settings_tv_widget_dialogs.h"

#include "app/pages/settings/qr_code_image.h"
#include "app/pages/settings/settings_simple_dialog.h"
#include "ui/components/material_icons.h"
#include "ui/components/exec_dialog.h"
#include "ui/components/exec_file_dialog.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QToolButton>

namespace tavimo {

namespace {

// Makes an unparented 12-pixel wrapping label; the layout it is added to gives it a parent. Plain
// text format matters because callers pass in addresses and previews of added lines, which must
// not be read as markup.
QLabel *smallText(const QString &text, bool muted)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPixelSize(12);
    label->setFont(f);
    if (muted)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Draws a filled circle as a button icon; radius 10 gives a 20 by 20 pixmap. The 64-bit argument
// can hold opaque ARGB such as 0xFF000000 (4278190080), which a signed 32-bit integer cannot; the
// cast to quint32 keeps the low 32 bits.
QPixmap colorDot(qint64 argb, int radius)
{
    QPixmap dot(radius * 2, radius * 2);
    // A new pixmap has undefined content, so without this the corners outside the circle could
    // show garbage.
    dot.fill(Qt::transparent);
    QPainter p(&dot);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // fromRgba keeps the alpha byte, which the plain QColor(QRgb) constructor would drop.
    p.setBrush(QColor::fromRgba(quint32(argb)));
    p.drawEllipse(dot.rect());
    return dot;
}

// Cancel and Save (Return saves); the field's trimmed text when saved.
QCoro::Task<std::optional<QString>> askTrimmedText(SettingsSimpleDialog *d, QLineEdit *field)
{
    d->addButton(u"取消"_qs, 0);
    d->addButton(u"保存"_qs, 1, true);
    QObject::connect(field, &QLineEdit::returnPressed, d, [d] { d->done(1); });
    field->setFocus();
    const QPointer<QLineEdit> guard(field);
    const int code = co_await execDialog(d);
    // Code 1 with the field already gone counts as a cancel, since there is no text left to read.
    // An empty field that was saved still returns a value, an empty string.
    if (code != 1 || !guard)
        co_return std::nullopt;
    co_return guard->text().trimmed();
}

} // namespace

SettingsTvWidgetDialogs::SettingsTvWidgetDialogs(QWidget *host) : SettingsTvDialogs(host), m_host(host) {}

// Null once the host is destroyed, which leaves the next dialog without a parent instead of with a
// dangling one.
QWidget *SettingsTvWidgetDialogs::window() const { return m_host ? m_host->window() : nullptr; }

QCoro::Task<std::optional<QString>> SettingsTvWidgetDialogs::editSubscriptionUrl(QString current)
{
    auto *d = new SettingsSimpleDialog(window(), u"订阅地址"_qs);
    auto *field = new QLineEdit(current);
    field->setObjectName(u"subscriptionUrl"_qs);
    field->setPlaceholderText(u"https://..."_qs);
    field->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    d->body()->addWidget(field);
    d->body()->addWidget(smallText(u"保存后将写入 mihomo 配置（运行中会自动重启生效）"_qs, true));
    co_return co_await askTrimmedText(d, field);
}

// The field starts empty, and existing entries appear only in the preview. nullopt means no
// change, {true, {}} asks for clearing, and {false, text} carries the typed lines as one trimmed
// string, not yet split.
QCoro::Task<std::optional<TvProxyLinesAnswer>> SettingsTvWidgetDialogs::editMediaServerLines(QString preview, bool canClear)
{
    auto *d = new SettingsSimpleDialog(window(), u"自定义域名/IP"_qs);
    auto *field = new QPlainTextEdit;
    field->setObjectName(u"mediaServerLines"_qs);
    field->setPlaceholderText(u"https://emby.example.com:8920\nexample.com\n1.2.3.4/32"_qs);
    field->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    field->setFixedHeight(field->fontMetrics().lineSpacing() * 3 + 16);
    d->body()->addWidget(field);
    d->body()->addWidget(smallText(
        u"支持 URL / 域名 / IP / CIDR（每行一个）\n命中的域名/IP 将走 Proxy 组\n保存后写入 mihomo 规则，并在内置代理运行中时自动重启生效"_qs,
        false));
    d->body()->addSpacing(12);
    d->body()->addWidget(smallText(u"已添加（最多预览 6 条）：\n"_qs + preview, true));
    d->addButton(u"取消"_qs, 0);
    if (canClear)
        d->addButton(u"清空"_qs, 2);
    d->addButton(u"保存"_qs, 1, true);
    field->setFocus();
    const QPointer<QPlainTextEdit> guard(field);
    const int code = co_await execDialog(d);
    if (code == 2)
        co_return TvProxyLinesAnswer{true, {}};
    if (code != 1 || !guard)
        co_return std::nullopt;
    co_return TvProxyLinesAnswer{false, guard->toPlainText().trimmed()};
}

QCoro::Task<> SettingsTvWidgetDialogs::showRemoteQr(QUrl address)
{
    auto *d = new SettingsSimpleDialog(window(), u"手机扫码控制"_qs, 420);
    d->setObjectName(u"tvRemoteQrDialog"_qs);
    const QString text = address.toString(QUrl::FullyEncoded);
    auto *panel = new QLabel;
    panel->setObjectName(u"qrPanel"_qs);
    // White whatever the theme: a scanner needs the light quiet zone around the code.
    panel->setStyleSheet(u"QLabel#qrPanel { background: white; border-radius: 12px; padding: 10px; }"_qs);
    panel->setPixmap(QPixmap::fromImage(qrCodeImage(text, 240)));
    // The 240-pixel code plus 10 pixels of padding on each side is exactly 260; change the three
    // numbers together or the code ends up cropped or off-centre.
    panel->setFixedSize(260, 260);
    d->body()->addWidget(panel, 0, Qt::AlignHCenter);
    d->body()->addSpacing(12);
    auto *url = smallText(text, false);
    url->setObjectName(u"pairingAddress"_qs);
    url->setTextInteractionFlags(Qt::TextSelectableByMouse);
    d->body()->addWidget(url);
    d->body()->addSpacing(8);
    d->body()->addWidget(smallText(u"手机与 TV 在同一局域网即可打开"_qs, true));
    d->addButton(u"关闭"_qs, 0, true);
    co_await execDialog(d);
}

QCoro::Task<> SettingsTvWidgetDialogs::showDiagnostics(QString text, std::function<void()> copy)
{
    auto *d = new SettingsSimpleDialog(window(), u"内核诊断（mihomo）"_qs, 720);
    auto *body = new QLabel(text);
    body->setObjectName(u"diagnosticsText"_qs);
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *scroll = new QScrollArea;
    scroll->setWidget(body);
    scroll->setWidgetResizable(true);
    scroll->setFixedWidth(680);
    scroll->setMinimumHeight(320);
    d->body()->addWidget(scroll);
    QPushButton *copyButton = d->addButton(u"复制"_qs, -1);
    connect(copyButton, &QPushButton::clicked, d, [copy] {
        // Calling an empty std::function throws std::bad_function_call, so a caller may pass none.
        if (copy)
            copy();
    });
    d->addButton(u"关闭"_qs, 0, true);
    co_await execDialog(d);
}

QCoro::Task<QString> SettingsTvWidgetDialogs::pickFile(QString title, bool imagesOnly)
{
    FileDialogAsk ask{title, imagesOnly ? u"图片 (*.png *.jpg *.jpeg *.webp *.bmp *.gif)"_qs : QString()};
    QCoro::Task<QString> picking = execFileDialog(window(), std::move(ask));
    co_return co_await std::move(picking);
}

QCoro::Task<std::optional<QString>> SettingsTvWidgetDialogs::editTmdbApiKey(QString current)
{
    auto *d = new SettingsSimpleDialog(window(), u"TMDB API Key / Token"_qs);
    auto *row = new QHBoxLayout;
    auto *field = new QLineEdit(current.trimmed());
    field->setObjectName(u"tmdbApiKey"_qs);
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(u"v3 API Key / v4 Read Access Token"_qs);
    // The key is taken as typed: no predictive text may rewrite dashes or quotes.
    field->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    auto *eye = new QToolButton;
    eye->setObjectName(u"revealToggle"_qs);
    MaterialIcons::set(eye, u"visibility", MaterialIcons::medium);
    eye->setToolTip(u"显示"_qs);
    connect(eye, &QToolButton::clicked, field, [field, eye] {
        // Read before switching, so it tells the old state: a masked field becomes readable and
        // the button then offers hiding, with visibility_off and the matching tooltip.
        const bool hidden = field->echoMode() == QLineEdit::Password;
        field->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
        MaterialIcons::set(eye, hidden ? u"visibility_off" : u"visibility", MaterialIcons::medium);
        eye->setToolTip(hidden ? u"隐藏"_qs : u"显示"_qs);
    });
    row->addWidget(field, 1);
    row->addWidget(eye);
    d->body()->addLayout(row);
    d->body()->addWidget(smallText(u"用于 TMDB 榜单（高分/热门）。"_qs, true));
    co_return co_await askTrimmedText(d, field);
}

QCoro::Task<std::optional<qint64>> SettingsTvWidgetDialogs::pickTvBackgroundColor(QList<TvBackgroundColorPreset> presets)
{
    auto *d = new SettingsSimpleDialog(window(), u"选择背景颜色"_qs);
    for (int i = 0; i < presets.size(); ++i) {
        auto *option = new QPushButton(u"  "_qs + presets[i].name);
        option->setObjectName(u"preset:"_qs + presets[i].name);
        option->setIcon(colorDot(presets[i].argb, 10));
        option->setFlat(true);
        option->setStyleSheet(u"text-align: left; padding: 6px 4px;"_qs);
        // Offsetting by 10 keeps the first preset apart from code 0 and other small results. With
        // three presets the codes are 10 to 12, and 12 maps back to presets[2].
        connect(option, &QPushButton::clicked, d, [d, i] { d->done(10 + i); });
        d->body()->addWidget(option);
    }
    const int code = co_await execDialog(d);
    // A code outside the preset range, such as 0 or 9, is a dismissal; the upper test also
    // protects the index when the list is empty.
    if (code < 10 || code - 10 >= presets.size())
        co_return std::nullopt;
    co_return presets[code - 10].argb;
}

// nullopt means no answer was given, an empty string means the image was cleared, and other text
// is the new address or path. Saving an emptied field therefore returns the same as the clear
// button.
QCoro::Task<std::optional<QString>> SettingsTvWidgetDialogs::editTvBackgroundImage(QString current)
{
    auto *d = new SettingsSimpleDialog(window(), u"背景图片"_qs);
    auto *field = new QLineEdit(current);
    field->setObjectName(u"tvBackgroundImage"_qs);
    field->setPlaceholderText(u"图片 URL 或本地路径"_qs);
    d->body()->addWidget(field);
    d->body()->addSpacing(12);
    auto *pick = new QPushButton(u"选择本地图片"_qs);
    MaterialIcons::set(pick, u"folder", MaterialIcons::medium);
    d->body()->addWidget(pick, 0, Qt::AlignLeft);
    d->addButton(u"取消"_qs, 0);
    d->addButton(u"清空"_qs, 2);
    d->addButton(u"保存"_qs, 1, true);
    // A picked file only fills the field; the dialog stays open for "保存".
    connect(pick, &QPushButton::clicked, d, [d, field] {
        const QString path = QFileDialog::getOpenFileName(d, u"选择背景图片"_qs, {},
                                                          u"图片 (*.png *.jpg *.jpeg *.webp *.bmp *.gif)"_qs);
        if (!path.trimmed().isEmpty())
            field->setText(path.trimmed());
    });
    const QPointer<QLineEdit> guard(field);
    const int code = co_await execDialog(d);
    if (code == 2)
        co_return QString();
    if (code != 1 || !guard)
        co_return std::nullopt;
    co_return guard->text().trimmed();
}

// The default address is only shown as an example in the placeholder; saving an empty field
// returns an empty string, not the default.
QCoro::Task<std::optional<QString>> SettingsTvWidgetDialogs::editTvBackgroundRandomApi(QString current, QString defaultUrl)
{
    auto *d = new SettingsSimpleDialog(window(), u"随机背景 API"_qs);
    auto *field = new QLineEdit(current);
    field->setObjectName(u"tvBackgroundRandomApi"_qs);
    field->setPlaceholderText(u"例如："_qs + defaultUrl);
    d->body()->addWidget(field);
    d->body()->addSpacing(8);
    d->body()->addWidget(smallText(u"提示：URL 应直接返回图片（或 302 跳转到图片）。"_qs, true));
    d->addButton(u"取消"_qs, 0);
    d->addButton(u"保存"_qs, 1, true);
    const QPointer<QLineEdit> guard(field);
    const int code = co_await execDialog(d);
    if (code != 1 || !guard)
        co_return std::nullopt;
    co_return guard->text().trimmed();
}

} // namespace tavimo
