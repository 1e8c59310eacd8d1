// What the TV remote reads from anyone on the local network before a handler runs: the request
// head and a settings body. The first byte picks which; the rest is the input.
#include "app/services/tv_remote/tv_remote_parsing.h"
#include "app/services/tv_remote/tv_remote_values.h"
#include "core/errors.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    tavimo::fuzz::initApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tavimo;
    if (size == 0)
        return 0;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    if ((data[0] & 1) == 0) {
        const std::optional<TvRemoteRequest> request = tv_remote_parsing::parseHead(input);
        if (!request)
            return 0;
        // What the router reads of a head.
        if (request->method != request->method.toUpper() || !request->path.startsWith(u'/'))
            abort();
        (void)request->queryValue(QStringLiteral("token"));
        for (const auto &[name, value] : request->headers)
            if (name != name.toLower() || name.isEmpty())
                abort();
        return 0;
    }
    bool isObject = false;
    QJsonObject body;
    try {
        body = tv_remote_parsing::parseBodyObject(input, &isObject);
    } catch (const FormatError &) {
        return 0;
    }
    if (!isObject)
        return 0;
    (void)tv_remote_values::asText(body.value(u"token"));
    const tv_remote_parsing::SettingEntries entries = tv_remote_parsing::settingEntries(body, input);
    // "values" gives at most one entry per member, "key" at most one in all.
    const QJsonValue values = body.value(u"values");
    if (entries.size() > (values.isObject() ? values.toObject().size() : 1))
        abort();
    for (const auto &[name, value] : entries) {
        (void)name.trimmed();
        (void)tv_remote_values::asText(value);
        (void)tv_remote_values::lenientBool(value, false);
        (void)tv_remote_values::number(value);
        (void)tv_remote_values::wholeNumber(value);
        (void)tv_remote_values::colour(value);
    }
    return 0;
}
