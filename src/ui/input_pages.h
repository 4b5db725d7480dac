#pragma once

#include "model/scenario.h"

#include <QTabWidget>

#include <array>

class QDateEdit;
class QLabel;
class QLineEdit;

namespace morvane {

/// The input tab set PageControl2: "Basic Inputs", "Unknowns", "R0 Interventions", "Aged Care"
/// and "System", holding every scenario input field except the day count.
class InputPages : public QTabWidget {
    Q_OBJECT
public:
    explicit InputPages(QWidget* parent = nullptr);

    /// The edit field of an input (nullptr for edtMaxDays, which lives beside the tabs).
    QLineEdit* field(Input input) const { return m_fields[static_cast<int>(input)]; }
    /// The start date picker dtPickerStart.
    QDateEdit* startDatePicker() const { return m_startDate; }
    /// The date caption beside a day field (kDayFields: the four phases, then the three aged-care
    /// days): lblPhase1 to lblPhase4, lblAgedDate1 to lblAgedDate3.
    QLabel* dayCaption(Input dayField) const;
    /// An input's label as the tabs show it: its row's caption, and for the inputs set out in a
    /// table (the phases, the aged-care days) the column's heading after it.
    QString caption(Input input) const;
    /// The caption of the tab an input's field is on.
    QString tabCaption(Input input) const;
    /// Brings the tab holding an input's field to the front.
    void showTabOf(Input input);

private:
    QLineEdit* makeField(Input input, QWidget* parent, const QString& hint = {}, const QString& textHint = {});
    QWidget* buildBasic();
    QWidget* buildUnknowns();
    QWidget* buildInterventions();
    QWidget* buildAgedCare();
    QWidget* buildSystem();

    std::array<QLineEdit*, kInputCount> m_fields{};
    QDateEdit* m_startDate = nullptr;
    std::array<QLabel*, 4> m_phaseCaptions{};     ///< lblPhase1 to lblPhase4
    std::array<QLabel*, 3> m_agedDateCaptions{};  ///< lblAgedDate1 to lblAgedDate3
};

}  // namespace morvane
