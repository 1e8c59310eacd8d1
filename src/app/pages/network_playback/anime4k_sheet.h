#pragma once

#include "prefs/anime4k_preferences.h"
#include "ui/components/bottom_sheet.h"

#include <optional>

class QAbstractButton;

namespace tavimo {

// "Anime4K（M）": the seven presets in order, each with its label and description, the current
// one marked with a filled check circle and the others with an empty one; a row closes the sheet with its preset.
class Anime4kSheet : public BottomSheet
{
    Q_OBJECT
public:
    static constexpr Anime4kPreset presets[] = {Anime4kPreset::Off, Anime4kPreset::A,  Anime4kPreset::B, Anime4kPreset::C,
                                                Anime4kPreset::AA,  Anime4kPreset::BB, Anime4kPreset::CA};

    Anime4kSheet(Anime4kPreset current, QWidget *parent);

    QList<QAbstractButton *> rows() const { return m_rows; }
    const std::optional<Anime4kPreset> &answer() const { return m_answer; }

private:
    QList<QAbstractButton *> m_rows;
    std::optional<Anime4kPreset> m_answer;
};

} // namespace tavimo
