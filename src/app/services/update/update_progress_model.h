#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace tavimo {

// What the update progress dialog shows: a status line and a fraction, none while the total
// size is unknown.
class UpdateProgressModel : public QObject
{
    Q_OBJECT
public:
    static const QString downloadingStatus;
    static const QString startingStatus;

    using QObject::QObject;
    const QString &status() const { return m_status; }
    std::optional<double> progress() const { return m_progress; }
    void setStatus(const QString &status);
    void setProgress(std::optional<double> progress);

signals:
    void changed();

private:
    QString m_status = downloadingStatus;
    std::optional<double> m_progress;
};

} // namespace tavimo
