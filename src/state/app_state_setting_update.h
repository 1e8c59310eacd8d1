#pragma once

#include "state/app_state.h"

namespace tavimo {

// One setting's write: the setters of every settings group go through it, so it is defined where
// each of their files can instantiate it.
template<typename T>
void AppState::update(T AppSettings::*field, T value, const QString &key, StoredValue stored)
{
    const AppSettings before = m_settings;
    m_settings.*field = std::move(value);
    commit(before, {{key, std::move(stored)}});
}

} // namespace tavimo
