# Precompiled headers for the test programs (TAVIMO_PCH). Half the cost of a test file is parsing
# Qt, QTest, QCoro and the standard library; one header precompiled for all programs takes that off
# every file. (The program's areas are batched instead: see TAVIMO_UNITY.) Release trees build
# without them, so a file that forgets an include still fails somewhere.
option(TAVIMO_PCH "Precompile the common Qt, QCoro and standard headers of the test programs" OFF)

set(TAVIMO_PCH_TESTS
  <algorithm> <chrono> <functional> <memory> <optional> <utility> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray> <QJsonDocument>
  <QJsonObject> <QJsonValue> <QList> <QObject> <QPointer> <QRegularExpression> <QSet> <QString>
  <QStringList> <QTimer> <QUrl> <QVariant> <QCoroTask>
  <QAbstractButton> <QApplication> <QColor> <QHBoxLayout> <QImage> <QKeyEvent> <QLabel>
  <QMouseEvent> <QPainter> <QPainterPath> <QPushButton> <QScrollArea> <QScrollBar> <QToolButton>
  <QVBoxLayout> <QWidget>
  <QSignalSpy> <QTemporaryDir> <QTest>)
