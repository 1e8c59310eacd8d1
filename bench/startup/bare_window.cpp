// The smallest Qt Widgets window program: a window with one text label, reporting its first
// painted frame the way the app does under TAVIMO_EXIT_AFTER_FIRST_FRAME, and staying open after
// it under TAVIMO_REPORT_FIRST_FRAME.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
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
                if (qEnvironmentVariableIsEmpty("TAVIMO_REPORT_FIRST_FRAME"))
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
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Hello"), &window), 0, Qt::AlignCenter);
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
