#pragma once

#include "core/media_server_type.h"

#include <QSet>
#include <QString>

namespace tavimo {

enum class AppProduct { Tavimo, Brolt };

QString toId(AppProduct product);
QString displayName(AppProduct product);
// Trimmed, lower-cased; only "brolt" names the second edition.
AppProduct appProductFromId(QStringView id);
// The adapter factory treats any edition after the first as the partner edition.
inline bool isSecondEdition(AppProduct p) { return static_cast<int>(p) > 0; }

struct AppFeatureFlags
{
    QSet<MediaServerType> enabledServerTypes;

    static AppFeatureFlags all();
    // Enabled types in their declared order.
    QList<MediaServerType> orderedTypes() const;
    bool operator==(const AppFeatureFlags &other) const = default;
};
size_t qHash(const AppFeatureFlags &flags, size_t seed = 0);

inline constexpr QStringView defaultRepoOwner = u"tavimo-app";
inline constexpr QStringView defaultRepoName = u"Tavimo";
inline constexpr QStringView codeHost = u"github.com";

class AppConfig
{
public:
    AppConfig(AppProduct product, QString repoOwner, QString repoName, AppFeatureFlags flags);

    // Made once from the build-time values and never replaced.
    static const AppConfig &current();
    // Blank owner or name fall back to the defaults.
    static AppConfig fromValues(QStringView productId, QStringView repoOwner, QStringView repoName);
    static AppConfig fromEnvironment();

    AppProduct product() const { return m_product; }
    const QString &repoOwner() const { return m_repoOwner; }
    const QString &repoName() const { return m_repoName; }
    const AppFeatureFlags &featureFlags() const { return m_flags; }
    QString displayName() const;
    QString repoUrl() const;

    bool operator==(const AppConfig &other) const = default;

private:
    AppProduct m_product;
    QString m_repoOwner;
    QString m_repoName;
    AppFeatureFlags m_flags;
};
size_t qHash(const AppConfig &config, size_t seed = 0);

} // namespace tavimo
