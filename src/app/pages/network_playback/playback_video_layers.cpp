/*
 * Lays the buffering overlay, the gesture toast, the skip-intro prompt and the resume and
 * start-over hints over the picture. The constructor builds all widgets once; after that render()
 * alone decides what is shown and with which text, run by the changed signals of the playback, the
 * chrome, the skip-intro model and the app state. It ends with place(), because the sizes follow
 * from the texts. Mouse events go to the gesture tracker, or on to the parent when the layer was
 * built without an input.
 */
#include "app/pages/network_playback/playback_video_layers.h"

#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/network_speed_readout.h"
#include "app/pages/network_playback/gesture_toast_layer.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/playback_busy_spinner.h"
#include "app/pages/network_playback/playback_chrome_button.h"
#include "app/pages/network_playback/playback_chrome_texts.h"
#include "app/pages/network_playback/playback_gesture_tracker.h"
#include "app/pages/network_playback/skip_intro_model.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/components/material_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tavimo {

namespace {

// Pixels between the prompts and the edge of the contents rect.
constexpr int edgeMargin = 12;

QColor black(double opacity)
{
    QColor c(Qt::black);
    c.setAlphaF(opacity);
    return c;
}

// A rounded pill of translucent black that holds a row.
class PromptPill : public QWidget
{
public:
    explicit PromptPill(QWidget *parent) : QWidget(parent) {}

protected:
    // A corner radius of half the height makes the ends half circles: a pill 40 px high gets a
    // radius of 20. The labels and chips are children and so are painted on top.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(black(0.54));
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
};

QLabel *whiteLabel(const QString &objectName, int pixelSize, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    // Fixed to plain text, since a label otherwise guesses from its content whether to read it as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    label->setFont(f);
    QPalette pal = label->palette();
    // QLabel draws its text in the WindowText colour, so setting that role keeps it white whatever
    // palette is inherited.
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    return label;
}

PlaybackChromeButton *chip(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *button = new PlaybackChromeButton(PlaybackChromeButton::Shape::Chip, text, parent);
    button->setObjectName(objectName);
    return button;
}

// A chip on a prompt's black pill: light ink in either theme.
PlaybackChromeButton *pillChip(const QString &text, const QString &objectName, QWidget *pill)
{
    PlaybackChromeButton *button = chip(text, objectName, pill);
    button->setOnDarkSurface(true);
    return button;
}

// A prompt over the picture: an icon and a text in a row that the caller ends with its chips.
struct PromptParts
{
    QHBoxLayout *row;
    QLabel *text;
};

// The icon and the text are named `name` + "Icon" and `name` + "Text".
PromptParts buildPrompt(QWidget *pill, const QString &pillName, const QString &name, QStringView icon)
{
    pill->setObjectName(pillName);
    // Passing the pill makes this its layout and leaves it the owner. Callers append their chips
    // to the returned row, after the icon and the text.
    auto *row = new QHBoxLayout(pill);
    row->setContentsMargins(16, 6, 8, 6);
    row->setSpacing(8);
    QLabel *iconLabel = whiteLabel(name + u"Icon", 18, pill);
    MaterialIcons::set(iconLabel, icon, MaterialIcons::medium);
    row->addWidget(iconLabel);
    QLabel *text = whiteLabel(name + u"Text", 14, pill);
    row->addWidget(text);
    return {row, text};
}

} // namespace

// The form with gestures: the input is passed on as a pointer, which turns on the tracker and the
// toast.
PlaybackVideoLayers::PlaybackVideoLayers(PlayNetworkController &playback, DesktopChromeController &chrome,
                                         DesktopPlaybackInput &input, SkipIntroModel &skipIntro, QWidget *parent)
    : PlaybackVideoLayers(playback, chrome, &input, skipIntro, parent)
{
}

// The form for prompts only: without an input no tracker and no toast are made, and both members
// are tested before use.
PlaybackVideoLayers::PlaybackVideoLayers(PlayNetworkController &playback, DesktopChromeController &chrome,
                                         SkipIntroModel &skipIntro, QWidget *parent)
    : PlaybackVideoLayers(playback, chrome, nullptr, skipIntro, parent)
{
}

PlaybackVideoLayers::PlaybackVideoLayers(PlayNetworkController &playback, DesktopChromeController &chrome,
                                         DesktopPlaybackInput *input, SkipIntroModel &skipIntro, QWidget *parent)
    : QWidget(parent), m_playback(playback), m_chrome(chrome), m_skipIntro(skipIntro)
{
    // The object name differs between the two forms, so a lookup by name can tell them apart.
    setObjectName(input ? u"playbackVideoLayers"_qs : u"playbackPromptLayer"_qs);
    // The size is asked through a callback at each use, so the tracker follows resizes. As a child
    // of the layer it can't outlive the `this` captured here.
    if (input)
        m_gestures = new PlaybackGestureTracker(chrome, *input, [this] { return QSizeF(size()); }, this);

    // Buffering: a spinner and its lines in the middle; the dark layer is painted below them.
    m_buffering = new QWidget(this);
    m_buffering->setObjectName(u"bufferingOverlay"_qs);
    // The overlay spans the whole layer and would otherwise swallow the clicks and drags meant for
    // the gestures.
    m_buffering->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *column = new QVBoxLayout(m_buffering);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Equal stretches above and below keep the group centred, also when a hidden line takes no
    // room.
    column->addStretch(1);
    column->addWidget(new PlaybackBusySpinner(m_buffering), 0, Qt::AlignHCenter);
    column->addSpacing(12);
    m_bufferPercent = whiteLabel(u"bufferingPercent"_qs, 14, m_buffering);
    column->addWidget(m_bufferPercent, 0, Qt::AlignHCenter);
    m_bufferSpeed = whiteLabel(u"bufferingSpeed"_qs, 13, m_buffering);
    column->addWidget(m_bufferSpeed, 0, Qt::AlignHCenter);
    column->addStretch(1);

    if (input)
        m_toast = new GestureToastLayer(chrome, this);

    // Skip intro, at the top right.
    m_skipPrompt = new PromptPill(this);
    const PromptParts skip = buildPrompt(m_skipPrompt, u"skipIntroPrompt"_qs, u"skipIntro"_qs, u"skip_next");
    QHBoxLayout *skipRow = skip.row;
    m_skipText = skip.text;
    m_skip = pillChip(u"跳过"_qs, u"skipIntroButton"_qs, m_skipPrompt);
    m_skip->setIconName(u"fast_forward"_qs);
    m_keepIntro = pillChip(u"不跳过"_qs, u"keepIntroButton"_qs, m_skipPrompt);
    skipRow->addWidget(m_skip);
    skipRow->addWidget(m_keepIntro);
    // skipIntro() returns a coroutine task, which a click handler can't await, so it is started
    // detached; dismissing the prompt is a plain call.
    connect(m_skip, &QAbstractButton::clicked, this, [this] { startGuarded(m_skipIntro.skipIntro()); });
    connect(m_keepIntro, &QAbstractButton::clicked, this, [this] { m_skipIntro.dismissPrompt(); });

    // The resume hint: one tap resumes at the stored position.
    m_resumeHint = chip(QString(), u"resumeHint"_qs, this);
    m_resumeHint->setIconName(u"history"_qs);
    connect(m_resumeHint, &QAbstractButton::clicked, this,
            [this] { startGuarded(m_playback.resumeToHistoryPosition()); });

    // The start-over hint: where playback resumed, and a way back to the start.
    m_startOver = new PromptPill(this);
    const PromptParts startOver = buildPrompt(m_startOver, u"startOverHint"_qs, u"startOver"_qs, u"history");
    QHBoxLayout *startRow = startOver.row;
    m_startOverText = startOver.text;
    m_restart = pillChip(u"从头开始"_qs, u"restartButton"_qs, m_startOver);
    m_restart->setIconName(u"replay"_qs);
    startRow->addWidget(m_restart);
    connect(m_restart, &QAbstractButton::clicked, this, [this] { startGuarded(m_playback.restartFromBeginning()); });

    // Any of these four can change what is shown, and each leads to a full render() instead of a
    // partial update.
    connect(&m_playback, &PlayNetworkController::changed, this, &PlaybackVideoLayers::render);
    connect(&m_chrome, &DesktopChromeController::changed, this, &PlaybackVideoLayers::render);
    connect(&m_skipIntro, &SkipIntroModel::changed, this, &PlaybackVideoLayers::render);
    connect(&m_playback.appState(), &AppState::changed, this, &PlaybackVideoLayers::render);
    // Has to come last, as render() and place() use the widgets built above without testing them,
    // apart from the toast.
    render();
}

// isVisibleTo() ignores whether the layer itself is on screen, so the line can be read while a
// parent is hidden. Empty when the overlay or the line is switched off.
QString PlaybackVideoLayers::bufferingPercentLine() const
{
    return m_buffering->isVisibleTo(this) && m_bufferPercent->isVisibleTo(m_buffering) ? m_bufferPercent->text()
                                                                                        : QString();
}

QString PlaybackVideoLayers::bufferingSpeedLine() const
{
    return m_buffering->isVisibleTo(this) && m_bufferSpeed->isVisibleTo(m_buffering) ? m_bufferSpeed->text() : QString();
}

// The last text set, also while the prompt is hidden; unlike the buffering lines it isn't emptied
// then.
QString PlaybackVideoLayers::skipIntroText() const
{
    return m_skipText->text();
}

// Keeps the last text after the hint is hidden, too.
QString PlaybackVideoLayers::startOverText() const
{
    return m_startOverText->text();
}

void PlaybackVideoLayers::render()
{
    PlayNetworkController &c = m_playback;
    const bool ready = c.playerReady();
    const bool enabled = m_chrome.chromeEnabled();

    // Without a ready player there is no overlay, even if the playback reports buffering.
    const bool buffering = ready && c.buffering();
    const std::optional<double> percent = c.bufferingPercentage();
    const bool showSpeed = m_playback.appState().settings().showBufferSpeed;
    // The two lines are switched separately: the percentage needs a reading, the speed only its
    // setting. Without a speed reading the line stays and shows a dash.
    m_bufferPercent->setVisible(percent.has_value());
    if (percent)
        m_bufferPercent->setText(bufferingPercentText(*percent));
    m_bufferSpeed->setVisible(showSpeed);
    m_bufferSpeed->setText(bufferingSpeedText(m_chrome.netSpeed().bytesPerSecond()));
    // 12 px above the speed line under the spinner alone, 6 under the percentage line.
    m_bufferSpeed->setContentsMargins(0, percent ? 6 : 0, 0, 0);
    m_buffering->setVisible(buffering);

    // Doesn't depend on the chrome, unlike the two hints below, so the prompt appears with the
    // chrome off as well.
    const bool skip = ready && m_skipIntro.showPrompt();
    if (skip) {
        // Unknown timestamps are passed as an end of zero, for which the text leaves out the time.
        const std::optional<IntroTimestamps> &intro = m_skipIntro.introTimestamps();
        m_skipText->setText(skipIntroPromptText(intro ? intro->end() : std::chrono::microseconds(0)));
    }
    m_skipPrompt->setVisible(skip);

    // The last condition tests that a target exists, which makes the dereference below valid. Keep
    // it when changing the others.
    const bool resume = ready && enabled && c.showResumeHint() && c.resumeHintTarget();
    if (resume)
        m_resumeHint->setText(resumeHintText(*c.resumeHintTarget()));
    m_resumeHint->setVisible(resume);
    // Same pattern as the resume hint: the stored position must exist before it is read.
    const bool startOver = ready && enabled && c.showStartOverHint() && c.startOverHintPosition();
    if (startOver)
        m_startOverText->setText(startOverHintText(*c.startOverHintPosition()));
    m_startOver->setVisible(startOver);

    // Hides the whole layer with its children until the player is ready; the flags set above take
    // effect once it is shown.
    setVisible(ready);
    // After the texts and visibility are set, since place() takes the prompts' sizes from their
    // size hints.
    place();
    update();
    if (m_toast)
        m_toast->update();
}

void PlaybackVideoLayers::place()
{
    // The overlay and the toast cover the full widget, whereas the prompts keep to the contents
    // rect, so contents margins move only the prompts.
    m_buffering->setGeometry(rect());
    if (m_toast) {
        m_toast->setGeometry(rect());
        // raise() puts a widget on top of its siblings, so the order of the calls is the stacking
        // order: toast over buffering, prompts over the toast.
        m_toast->raise();
    }
    const QRect area = contentsRect();
    const QSize skip = m_skipPrompt->sizeHint();
    // QRect::right() is the last pixel inside, hence the + 1: for an area from 0 to 1279 and a
    // prompt 200 wide, 1279 + 1 - 12 - 200 = 1068, which leaves 12 px free on the right.
    m_skipPrompt->setGeometry(area.right() + 1 - edgeMargin - skip.width(), area.top() + edgeMargin, skip.width(),
                              skip.height());
    m_skipPrompt->raise();
    // Both hints use the same spot, centred at the top: 300 px in an area of 1280 start at 490. If
    // both are shown, the start-over hint lies on top.
    for (QWidget *hint : {static_cast<QWidget *>(m_resumeHint), m_startOver}) {
        const QSize s = hint->sizeHint();
        hint->setGeometry(area.left() + (area.width() - s.width()) / 2, area.top() + edgeMargin, s.width(), s.height());
        hint->raise();
    }
}

void PlaybackVideoLayers::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Changed contents margins don't resize the widget, so the prompts would stay where they were
    // without this.
    if (event->type() == QEvent::ContentsRectChange)
        place();
}

void PlaybackVideoLayers::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void PlaybackVideoLayers::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The layout that has its own gestures paints its own veil.
    if (const double veil = m_chrome.veilOpacity(); m_gestures && veil > 0)
        p.fillRect(rect(), black(veil));
    // Painted on the layer itself, so it lies under the spinner and its lines, and over the veil
    // if both are drawn.
    if (m_buffering->isVisible())
        p.fillRect(rect(), black(0.43));
}

void PlaybackVideoLayers::mousePressEvent(QMouseEvent *event)
{
    // An ignored press goes on to the parent widget. That happens without a tracker, and when the
    // tracker returns false for a side button.
    if (!m_gestures || !m_gestures->press(event))
        event->ignore();
}

void PlaybackVideoLayers::mouseMoveEvent(QMouseEvent *event)
{
    // Qt accepts mouse events by default, so without a tracker the event must be ignored
    // explicitly to reach the parent; the two handlers below do the same.
    if (m_gestures)
        m_gestures->move(event);
    else
        event->ignore();
}

void PlaybackVideoLayers::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_gestures)
        m_gestures->release(event);
    else
        event->ignore();
}

void PlaybackVideoLayers::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_gestures)
        m_gestures->doubleClick(event);
    else
        event->ignore();
}

} // namespace tavimo
