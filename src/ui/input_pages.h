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

    QDateEdit* dtPickerStart = nullptr;
    std::array<QLabel*, 4> lblPhase{};     ///< lblPhase1 to lblPhase4
    std::array<QLabel*, 3> lblAgedDate{};  ///< lblAgedDate1 to lblAgedDate3
    QWidget* TabSheet3 = nullptr;          ///< "Basic Inputs"
    QWidget* tbshtUnknowns = nullptr;
    QWidget* TabSheet2 = nullptr;          ///< "R0 Interventions"
    QWidget* TabSheet4 = nullptr;          ///< "Aged Care"
    QWidget* TabSheet6 = nullptr;          ///< "System"

private:
    QLineEdit* makeField(Input input, QWidget* parent, const QString& hint = {}, const QString& textHint = {});
    QWidget* buildBasic();
    QWidget* buildUnknowns();
    QWidget* buildInterventions();
    QWidget* buildAgedCare();
    QWidget* buildSystem();

    std::array<QLineEdit*, kInputCount> m_fields{};
};

}  // namespace morvane
