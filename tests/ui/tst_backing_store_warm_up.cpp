/*
 * Checks that a backing store created and written ahead of a window's first show is the one its
 * first frame lands in. The first test compares the address of the store's pixels before and after
 * the show, with storeImage as the way in; the second expects a child widget and an empty window
 * to be refused.
 */
#include "ui/backing_store_warm_up.h"

#include <QBackingStore>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

using namespace tavimo;

namespace {

class Filled : public QWidget
{
public:
    QColor colour = QColor(20, 140, 90);

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colour); }
};

// Null while the window has no store, and also when the store's device is not a QImage, since the
// cast would then be invalid.
const QImage *storeImage(QWidget &window)
{
    QPaintDevice *device = window.backingStore() ? window.backingStore()->paintDevice() : nullptr;
    return device && device->devType() == QInternal::Image ? static_cast<const QImage *>(device) : nullptr;
}

} // namespace

class TestBackingStoreWarmUp : public QObject
{
    Q_OBJECT
private slots:
    // The memory written ahead is the memory the first frame is painted into: the store is made
    // at the size the window shows with, so showing it does not replace it.
    void firstPaintUsesTheWrittenStore()
    {
        Filled window;
        window.resize(640, 400);
        const uchar *written = nullptr;
        {
            const BackingStoreWarmUp warmUp(&window);
            QVERIFY(warmUp.started());
            const QImage *image = storeImage(window);
            QVERIFY(image);
            // The store is counted in device pixels: at a ratio of 2 it is 1280 x 800.
            QCOMPARE(image->size(), QSize(640, 400) * window.devicePixelRatio());
            written = image->constBits();
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Exposure alone does not prove that a frame was painted, so this retries until the fill
        // colour shows up.
        QTRY_VERIFY(storeImage(window) && storeImage(window)->pixelColor(320, 200) == window.colour);
        QCOMPARE(storeImage(window)->constBits(), written);
    }

    void leavesOthersAlone_data()
    {
        QTest::addColumn<bool>("child");
        QTest::addColumn<QSize>("size");
        QTest::newRow("a widget inside a window") << true << QSize(200, 100);
        QTest::newRow("a window without area") << false << QSize(0, 0);
    }

    void leavesOthersAlone()
    {
        QFETCH(bool, child);
        QFETCH(QSize, size);
        QWidget window;
        auto *inner = new QWidget(&window);
        QWidget *target = child ? inner : &window;
        target->resize(size);
        const BackingStoreWarmUp warmUp(target);
        QVERIFY(!warmUp.started());
        QVERIFY(!inner->testAttribute(Qt::WA_NativeWindow));
    }
};

QTEST_MAIN(TestBackingStoreWarmUp)
#include "tst_backing_store_warm_up.moc"
