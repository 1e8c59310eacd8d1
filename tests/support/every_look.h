#pragma once

#include "prefs/preferences.h"

#include <QTest>

#include <utility>

Q_DECLARE_METATYPE(tavimo::UiTemplate)

namespace tavimo::test {

// Data rows "look" and "dark" for each template in both brightnesses (the app's default first).
inline void addEveryLookRows()
{
    QTest::addColumn<UiTemplate>("look");
    QTest::addColumn<bool>("dark");
    const QList<std::pair<const char *, UiTemplate>> looks{{"candyGlass", UiTemplate::CandyGlass},
                                                           {"neonHud", UiTemplate::NeonHud},
                                                           {"proTool", UiTemplate::ProTool}};
    for (const auto &[name, look] : looks)
        for (bool dark : {false, true})
            QTest::newRow(qPrintable(QString::fromLatin1(name) + (dark ? u" dark" : u" light"))) << look << dark;
}

} // namespace tavimo::test
