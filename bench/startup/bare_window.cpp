// The smallest Qt Widgets window program: shows a window and reports its first painted frame the
// way the app does under TAVIMO_EXIT_AFTER_FIRST_FRAME.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {
class FirstFrame : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, [] {
                std::printf("first frame\n");
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    FirstFrame firstFrame;
    app.installEventFilter(&firstFrame);
    QWidget window;
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
