#pragma once

#include <QMenu>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

namespace tavimo::test {

// The texts a widget paints itself (its children left out), as its paint engine receives them:
// what the user reads, after any eliding. One text item per run of one font, in paint order.
class PaintedTexts : public QPaintDevice
{
public:
    explicit PaintedTexts(QWidget *widget) : m_size(widget->size())
    {
        widget->render(this, QPoint(), QRegion(), {});
    }
    ~PaintedTexts() override
    {
        // The device goes before the engine; nothing may paint on it any more.
        m_engine.setActive(false);
    }

    const QStringList &items() const { return m_engine.texts; }
    // Every run joined: a label split over fonts (Chinese and Latin script) reads whole here.
    QString joined() const { return m_engine.texts.join(QString()); }

    QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return 0x7fffffff;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    class Recorder : public QPaintEngine
    {
    public:
        Recorder() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF &, const QTextItem &item) override { texts.append(item.text()); }
        Type type() const override { return User; }
        QStringList texts;
    };

    QSize m_size;
    mutable Recorder m_engine;
};

// A label as a menu row shows it: without its mnemonic marks and its shortcut.
inline QString shownLabel(QString text)
{
    if (const qsizetype tab = text.indexOf(u'\t'); tab >= 0)
        text.truncate(tab);
    static const QRegularExpression mnemonic(u"&(.)"_qs);
    return text.replace(mnemonic, u"\\1"_qs);
}

// The entries of a shown menu whose label is not painted whole.
inline QStringList cutMenuLabels(QMenu *menu)
{
    const QString painted = PaintedTexts(menu).joined();
    QStringList cut;
    for (QAction *action : menu->actions()) {
        const QString label = shownLabel(action->text());
        if (action->isVisible() && !action->isSeparator() && !label.isEmpty() && !painted.contains(label))
            cut.append(label);
    }
    return cut;
}

} // namespace tavimo::test
