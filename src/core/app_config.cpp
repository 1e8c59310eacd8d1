/*
 * Turns the build-time strings into the one shared configuration and derives names and the
 * repository address from it. current() goes through fromEnvironment() to fromValues(), which
 * trims its input, fills blanks with the defaults and enables each listed server type. An unknown
 * product id is no error: it gives Tavimo. The two hashes cover the same fields as the defaulted
 * comparisons, so equal values hash alike.
 */
#include "core/app_config.h"

#include "build_config.h"
#include "core/trim_text.h"

#include <QHashFunctions>

namespace tavimo {

QString toId(AppProduct product)
{
    return product == AppProduct::Brolt ? QStringLiteral("brolt") : QStringLiteral("tavimo");
}

QString displayName(AppProduct product)
{
    return product == AppProduct::Brolt ? QStringLiteral("Sorvane") : QStringLiteral("Tavimo");
}

AppProduct appProductFromId(QStringView id)
{
    return trimText(id).toLower() == u"brolt" ? AppProduct::Brolt : AppProduct::Tavimo;
}

AppFeatureFlags AppFeatureFlags::all()
{
    AppFeatureFlags flags;
    for (MediaServerType t : allMediaServerTypes)
        flags.enabledServerTypes.insert(t);
    return flags;
}

QList<MediaServerType> AppFeatureFlags::orderedTypes() const
{
    QList<MediaServerType> out;
    // Walks the declared list and not the set, whose order is unspecified; qHash() needs this
    // because its combining step depends on order.
    for (MediaServerType t : allMediaServerTypes)
        if (enabledServerTypes.contains(t))
            out.append(t);
    return out;
}

size_t qHash(const AppFeatureFlags &flags, size_t seed)
{
    QtPrivate::QHashCombine combine;
    for (MediaServerType t : flags.orderedTypes())
        seed = combine(seed, static_cast<int>(t));
    return seed;
}

AppConfig::AppConfig(AppProduct product, QString repoOwner, QString repoName, AppFeatureFlags flags)
    : m_product(product), m_repoOwner(std::move(repoOwner)), m_repoName(std::move(repoName)),
      m_flags(std::move(flags))
{
}

const AppConfig &AppConfig::current()
{
    // Initialised on the first call, which the language makes thread-safe; later calls return the
    // same object.
    static const AppConfig config = fromEnvironment();
    return config;
}

AppConfig AppConfig::fromValues(QStringView productId, QStringView repoOwner, QStringView repoName)
{
    const QString owner = trimText(repoOwner);
    const QString name = trimText(repoName);
    // Only an empty id is replaced here; one of blanks alone reaches appProductFromId(), which
    // also answers Tavimo.
    return AppConfig(appProductFromId(productId.isEmpty() ? u"tavimo" : productId),
                     owner.isEmpty() ? defaultRepoOwner.toString() : owner,
                     name.isEmpty() ? defaultRepoName.toString() : name, AppFeatureFlags::all());
}

AppConfig AppConfig::fromEnvironment()
{
    // The temporary strings live until the call returns, so the views that fromValues() takes stay
    // valid.
    return fromValues(QString::fromUtf8(build::productId), QString::fromUtf8(build::repoOwner),
                      QString::fromUtf8(build::repoName));
}

QString AppConfig::displayName() const
{
    return tavimo::displayName(m_product);
}

QString AppConfig::repoUrl() const
{
    return u"https://" + codeHost.toString() + u'/' + m_repoOwner + u'/' + m_repoName;
}

size_t qHash(const AppConfig &config, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, static_cast<int>(config.product()));
    seed = combine(seed, config.repoOwner());
    seed = combine(seed, config.repoName());
    seed = combine(seed, qHash(config.featureFlags()));
    return seed;
}

} // namespace tavimo
