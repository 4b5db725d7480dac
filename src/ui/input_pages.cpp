/*
 * Builds the five tabs of model inputs. Every input field comes from `makeField`, which names the
 * field after its `Input`, fills in the form default, writes a tooltip that ends in the unit, and
 * records the field in `m_fields` by the `Input`'s integer value. The lookups at the end of the
 * file work backwards from a field: `caption` reads labels from the field's grid cell neighbours,
 * `tabCaption` and `showTabOf` find the tab that contains it, and `dayCaption` maps a day field to
 * its date label. The two pages laid out as tables carry `kHeadingRow` and `kTableEnd` properties,
 * which `caption` uses to add the column heading.
 */
#include "input_pages.h"

#include "model/input_checks.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace morvane {

namespace {

// The object name is set only when one is given; unnamed labels keep Qt's empty default.
QLabel* label(const QString& text, QWidget* parent, const QString& name = {}) {
    auto* l = new QLabel(text, parent);
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

/// A grid of caption and field rows.
void addRow(QGridLayout* grid, int row, const QString& caption, QWidget* field, QWidget* note = nullptr) {
    // The caption is parented to the field's parent, so the field must already belong to its page,
    // as `makeField` ensures. Columns hold the caption (0), the field (1) and an optional note
    // (2). `caption` later reads column 0 back as the row caption.
    grid->addWidget(label(caption, field->parentWidget()), row, 0);
    grid->addWidget(field, row, 1);
    if (note) grid->addWidget(note, row, 2);
}

// Serves as the tooltip of the "Trigger" heading and of the 2nd and 3rd phase trigger fields. The
// 4th phase has its own hint.
const QString kTriggerHint = QStringLiteral(
    "refers to last 7 days of 7 day averages that are below the new case trigger level to allow that phase to "
    "commence");
/// The property of a page set out as a table: the grid row of its column headings.
constexpr const char* kHeadingRow = "headingRow";
/// ... and the last grid row of its table.
constexpr const char* kTableEnd = "tableEnd";

// Shared by the three aged-care proportion fields (phases 1 to 3).
const QString kAgedPropHint = QStringLiteral("Aged care active cases as percent of all active cases");

}  // namespace

// The tab order set here is the index order that `tabCaption` and `showTabOf` search.
InputPages::InputPages(QWidget* parent) : QTabWidget(parent) {
    setObjectName(QStringLiteral("PageControl2"));
    addTab(buildBasic(), QStringLiteral("Basic Inputs"));
    addTab(buildUnknowns(), QStringLiteral("Unknowns"));
    addTab(buildInterventions(), QStringLiteral("R0 Interventions"));
    addTab(buildAgedCare(), QStringLiteral("Aged Care"));
    addTab(buildSystem(), QStringLiteral("System"));
}

// The name and default come as string views, which need not end in a null, so they are converted
// from explicit data and size. `hint` goes into the tooltip above the unit line. `textHint` is a
// placeholder, which shows only after the user clears the pre-filled default.
QLineEdit* InputPages::makeField(Input input, QWidget* parent, const QString& hint, const QString& textHint) {
    auto* edit = new QLineEdit(QString::fromUtf8(inputFormDefault(input).data(), inputFormDefault(input).size()), parent);
    edit->setObjectName(QString::fromUtf8(inputName(input).data(), inputName(input).size()));
    const std::string_view unit = inputUnit(input);
    const QString unitText = QStringLiteral("Unit: ") + QString::fromUtf8(unit.data(), static_cast<qsizetype>(unit.size()));
    // An empty hint gives a tooltip of just "Unit: …". Otherwise it is the hint, a line break,
    // then the unit line.
    edit->setToolTip(hint.isEmpty() ? unitText : hint + QLatin1Char('\n') + unitText);
    edit->setPlaceholderText(textHint);
    edit->setMaximumWidth(90);
    // The field is stored under its `Input`'s value. Building the same `Input` twice would leave
    // only the later field reachable.
    m_fields[static_cast<int>(input)] = edit;
    return edit;
}

QWidget* InputPages::buildBasic() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet3"));
    auto* g = new QGridLayout(page);
    // `r++` places the 13 rows at grid rows 0–12. `r` ends at 13, which becomes the stretch row
    // below them.
    int r = 0;
    addRow(g, r++, QStringLiteral("population:"), makeField(Input::edtPop, page));
    addRow(g, r++, QStringLiteral("% susceptible at start"), makeField(Input::edtPercentPop, page));
    addRow(g, r++, QStringLiteral("initial infection number"), makeField(Input::edtInfected, page));
    // The incubation note is passed as a placeholder, not a tooltip hint, so this field's tooltip
    // shows only its unit.
    addRow(g, r++, QStringLiteral("incubation period:"),
           makeField(Input::edtIncub, page, {},
                     QStringLiteral("incubation median is ~4-5 days but infectious for 1-2 days prior")));
    addRow(g, r++, QStringLiteral("infectious period days"), makeField(Input::edtInfectious, page));
    addRow(g, r++, QStringLiteral("initial resolved cases"), makeField(Input::edtInitResolved, page));
    addRow(g, r++, QStringLiteral("days to hospital:"), makeField(Input::edtDaysToHosp, page));
    addRow(g, r++, QStringLiteral("initial cumulative deaths"),
           makeField(Input::edtInitDeaths, page, QStringLiteral("cumulative deaths on day zero of scenario")));
    addRow(g, r++, QStringLiteral("hospital length of stay:"), makeField(Input::EdtLOS, page));
    addRow(g, r++, QStringLiteral("hospitalization rate:"), makeField(Input::EdtHospRate, page),
           label(QStringLiteral("excluding Aged Care - see Aged care tab"), page));
    addRow(g, r++, QStringLiteral("\"Active Infection\" days"), makeField(Input::edtActiveDuration, page));
    addRow(g, r++, QStringLiteral("days to death:"),
           makeField(Input::EdtDaystoDeath, page, QStringLiteral("average days to death from symptoms if admitted")));
    addRow(g, r++, QStringLiteral("Inpatient fatality rate:"),
           makeField(Input::EdtCFR, page,
                     QStringLiteral("death rate for inpatients but increased to allow for non-admitted  deaths")),
           label(QStringLiteral("Model assumes ALL deaths occur in hospital"), page));
    // The empty stretch row and column 3 take the spare space, so the rows stay at the top and the
    // fields keep their width.
    g->setRowStretch(r, 1);
    g->setColumnStretch(3, 1);
    return page;
}

QWidget* InputPages::buildUnknowns() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tbshtUnknowns"));
    auto* g = new QGridLayout(page);
    auto* intro = label(QStringLiteral("These are the infected persons who are asymptomatic or who had a false negative "
                                       "swab. This group does NOT include pre-symptomatic cases as these are handled "
                                       "as per knowns."),
                        page);
    intro->setWordWrap(true);
    // The intro spans row 0 across columns 0–2. This page has no heading row, so `caption` gives
    // each field just its row label, such as "Proportion unknowns".
    g->addWidget(intro, 0, 0, 1, 3);
    addRow(g, 1, QStringLiteral("Initial unknowns"), makeField(Input::edtInfectedUnknowns, page));
    addRow(g, 2, QStringLiteral("Proportion unknowns"), makeField(Input::edtAsymptomatic, page));
    auto* note = label(QStringLiteral("assumes \"unknown\" positives more likely to spread infection and thus their R "
                                      "value will be higher by this multiplier factor"),
                       page);
    note->setWordWrap(true);
    addRow(g, 3, QStringLiteral("R0 Multiplier factor"), makeField(Input::edtUnknMultiplier, page), note);
    g->setRowStretch(4, 1);
    g->setColumnStretch(2, 1);
    return page;
}

// A table page: column headings in row 0, the initial R in row 1 and the four phases in rows 2–5
// (`kTableEnd`). For example, `caption(EdtIntervDay2)` at row 3, column 1 gives "2nd Phase - Day
// starts". "Days to transition" sits in row 6, outside the table, so its caption is only its row
// label.
QWidget* InputPages::buildInterventions() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet2"));
    page->setProperty(kHeadingRow, 0);
    page->setProperty(kTableEnd, 5);
    auto* g = new QGridLayout(page);
    g->addWidget(label(QStringLiteral("Day starts"), page), 0, 1);
    auto* triggerHeading = label(QStringLiteral("Trigger"), page);
    triggerHeading->setToolTip(kTriggerHint);
    g->addWidget(triggerHeading, 0, 2);
    g->addWidget(label(QStringLiteral("Base R value"), page), 0, 3);
    g->addWidget(label(QStringLiteral("start date:"), page), 0, 4);
    // The start date has a fixed default, a calendar popup and a day/month/year display.
    m_startDate = new QDateEdit(QDate(2020, 5, 26), page);
    m_startDate->setObjectName(QStringLiteral("dtPickerStart"));
    m_startDate->setCalendarPopup(true);
    m_startDate->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    g->addWidget(m_startDate, 0, 5);

    g->addWidget(label(QStringLiteral("Initial"), page), 1, 0);
    g->addWidget(label(QStringLiteral("Day Zero"), page), 1, 1);
    // The initial R sits in row 1, column 3, so its caption reads "Initial - Base R value". Column
    // 1 of that row holds only the "Day Zero" label.
    g->addWidget(makeField(Input::edtR0, page), 1, 3);

    const QString rows[] = {QStringLiteral("1st Phase"), QStringLiteral("2nd Phase"), QStringLiteral("3rd Phase"),
                            QStringLiteral("4th Phase")};
    const Input days[] = {Input::edtIntervDay, Input::EdtIntervDay2, Input::edtIntervDay3, Input::edtIntervDay4};
    // `Input::Count` marks the 1st phase as having no trigger field. Its column 2 cell stays
    // empty.
    const Input triggers[] = {Input::Count, Input::edtTrigger2, Input::edtTrigger3, Input::edtTrigger4};
    const Input rates[] = {Input::edtRt, Input::edtRt2, Input::edtRt3, Input::edtRt4};
    const QString captions[] = {QStringLiteral("10/7/2020 Stage 3 restrictions"),
                                QStringLiteral("2/8/2020 Stage 4 restrictions"),
                                QStringLiteral("3/10/2020 release stage 4 restrictions to Stage 2+"),
                                QStringLiteral("21/1/2021 new stage 3 or 4")};
    for (int i = 0; i < 4; ++i) {
        const int r = i + 2;
        g->addWidget(label(rows[i], page), r, 0);
        // Only the 4th phase's day field gets a hint; the others show just their unit.
        const QString dayHint =
            i == 3 ? QStringLiteral("NB. if this is set to low it may prevent 3rd phase from triggering") : QString();
        g->addWidget(makeField(days[i], page, dayHint), r, 1);
        if (triggers[i] != Input::Count) {
            const QString hint =
                i == 3 ? QStringLiteral("phase will commence if last wk of 7 day average new cases are below this, or "
                                        "if zero, there are no new cases for 4 x infectious period")
                       : kTriggerHint;
            g->addWidget(makeField(triggers[i], page, hint), r, 2);
        }
        g->addWidget(makeField(rates[i], page), r, 3);
        // The labels are named lblPhase1 to lblPhase4 and kept so that `dayCaption` can hand them
        // out. Each spans columns 4–5.
        m_phaseCaptions[i] = label(captions[i], page, QStringLiteral("lblPhase%1").arg(i + 1));
        g->addWidget(m_phaseCaptions[i], r, 4, 1, 2);
    }
    g->addWidget(label(QStringLiteral("Days to transition"), page), 6, 0);
    g->addWidget(makeField(Input::edtR0TransitionDays, page), 6, 1);
    // This row 7 note spans all six columns, below the table's end.
    g->addWidget(label(QStringLiteral("These set the base level of R but are modified for aged care and for unknowns"),
                       page),
                 7, 0, 1, 6);
    g->setRowStretch(8, 1);
    g->setColumnStretch(6, 1);
    return page;
}

// A table page with its headings in row 1 and its table ending at row 5. Row 0 holds a title
// spanning five columns. For example, `caption(edtAgedProp0)` at row 2, column 2 gives "Initial -
// Proportion". `edtAgedProp1DayNo` at row 3, column 1 gives "Phase 1 - Day Number".
QWidget* InputPages::buildAgedCare() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet4"));
    page->setProperty(kHeadingRow, 1);
    page->setProperty(kTableEnd, 5);
    auto* g = new QGridLayout(page);
    g->addWidget(label(QStringLiteral("Proportion of the \"active\" cases"), page), 0, 0, 1, 5);
    g->addWidget(label(QStringLiteral("Day Number"), page), 1, 1);
    g->addWidget(label(QStringLiteral("Proportion"), page), 1, 2);
    g->addWidget(label(QStringLiteral("Hosp. Rate"), page), 1, 3);
    g->addWidget(label(QStringLiteral("\"Fatality Rate\""), page), 1, 4);

    g->addWidget(label(QStringLiteral("Initial"), page), 2, 0);
    g->addWidget(label(QStringLiteral("Day Zero"), page), 2, 1);
    g->addWidget(makeField(Input::edtAgedProp0, page), 2, 2);
    g->addWidget(makeField(Input::edtAgedHospRate, page, QStringLiteral("Percent admission or death rate if infected")),
                 2, 3);
    g->addWidget(makeField(Input::edtAgedCFR, page,
                           QStringLiteral("Percent death rate if admitted AND deaths not admitted")),
                 2, 4);

    const Input days[] = {Input::edtAgedProp1DayNo, Input::edtAgedProp2DayNo, Input::edtAgedProp3DayNo};
    const Input props[] = {Input::edtAgedProp1, Input::edtAgedProp2, Input::edtAgedProp3};
    const QString captions[] = {QStringLiteral("10/7/2020 Stage 3 restrictions"), QStringLiteral("phase 2 aged"),
                                QStringLiteral("phase 3 aged")};
    for (int i = 0; i < 3; ++i) {
        const int r = i + 3;
        // The loop fills rows 3–5, labelled "Phase 1" to "Phase 3".
        g->addWidget(label(QStringLiteral("Phase %1").arg(i + 1), page), r, 0);
        g->addWidget(makeField(days[i], page,
                               QStringLiteral("day number for start of phase %1 level of aged care infections").arg(i + 1)),
                     r, 1);
        g->addWidget(makeField(props[i], page, kAgedPropHint), r, 2);
        // The labels are named lblAgedDate1 to lblAgedDate3 and kept for `dayCaption`.
        m_agedDateCaptions[i] = label(captions[i], page, QStringLiteral("lblAgedDate%1").arg(i + 1));
        g->addWidget(m_agedDateCaptions[i], r, 3, 1, 2);
    }
    auto* popLabel = label(QStringLiteral("population:"), page);
    auto* pop = makeField(Input::edtAgedCarePop, page);
    g->addWidget(popLabel, 6, 0);
    g->addWidget(pop, 6, 1);
    // The population field is hidden but still built and registered through `makeField`. Being in
    // row 6, outside the table, its caption is just "population:".
    popLabel->hide();
    pop->hide();
    g->setRowStretch(7, 1);
    g->setColumnStretch(5, 1);
    return page;
}

// This page has no heading properties, so each caption is only the row's label.
QWidget* InputPages::buildSystem() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet6"));
    auto* g = new QGridLayout(page);
    addRow(g, 0, QStringLiteral("daily contact tracing"),
           makeField(Input::edtCapContactTrace, page,
                     QStringLiteral("maxium total infections able to contact trace in a timely manner")));
    addRow(g, 1, QStringLiteral("Effect on R if exceeded"),
           makeField(Input::edtCapContactMultiplier, page, QStringLiteral("multiplier on current R value")));
    addRow(g, 2, QStringLiteral("inpatient beds"),
           makeField(Input::edtInpatientBeds, page, {}, QStringLiteral("public and private beds")));
    addRow(g, 3, QStringLiteral("Effect on CFR if exceeded"),
           makeField(Input::edtCapIPBedsCFRMultiplier, page, QStringLiteral("additional multiplier on current CFR value")));
    auto* icuLabel = label(QStringLiteral("ICU beds"), page);
    auto* icu = makeField(Input::edtICUBeds, page);
    auto* overloadLabel = label(QStringLiteral("system overload CFR factor"), page);
    overloadLabel->setToolTip(QStringLiteral("increases CFR when proportion of population infectios rises"));
    auto* overload = makeField(Input::edtCFROverloadFactor, page,
                               QStringLiteral("arbitrary value which can be used to increase predicted CFR if "
                                              "proportion of infectious cases overwhelms system"));
    g->addWidget(icuLabel, 4, 0);
    g->addWidget(icu, 4, 1);
    g->addWidget(overloadLabel, 5, 0);
    g->addWidget(overload, 5, 1);
    // The ICU and overload rows are hidden but stay in the grid and in `m_fields`, so `caption`
    // and `field` still find them.
    for (QWidget* w : {static_cast<QWidget*>(icuLabel), static_cast<QWidget*>(icu),
                       static_cast<QWidget*>(overloadLabel), static_cast<QWidget*>(overload)})
        w->hide();
    g->setRowStretch(6, 1);
    g->setColumnStretch(3, 1);
    return page;
}

// Searches the seven entries of `kDayFields`. A match at position 0–3 returns the phase date label
// with that index, and a match at 4–6 returns the aged-care label at index minus 4. An input that
// is not a day field gives null.
QLabel* InputPages::dayCaption(Input dayField) const {
    for (int i = 0; i < 7; ++i)
        if (kDayFields[i] == dayField) return i < 4 ? m_phaseCaptions[i] : m_agedDateCaptions[i - 4];
    return nullptr;
}

// The caption is built from the grid cell the field occupies. It returns empty when the field is
// unknown, its page has no grid layout, or the field is not in that grid.
QString InputPages::caption(Input input) const {
    QLineEdit* edit = field(input);
    if (!edit) return {};
    auto* grid = qobject_cast<QGridLayout*>(edit->parentWidget()->layout());
    const int index = grid ? grid->indexOf(edit) : -1;
    if (index < 0) return {};
    int row, column, rowSpan, columnSpan;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    // Gives empty text for an empty cell or for a cell whose widget is not a label.
    const auto labelAt = [grid](int r, int c) -> QString {
        QLayoutItem* item = grid->itemAtPosition(r, c);
        auto* l = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
        return l ? l->text() : QString();
    };
    // A field that is itself in column 0 has no row caption.
    const QString rowCaption = column > 0 ? labelAt(row, 0) : QString();
    // The pages set out as a table name each column in a heading row.
    const QVariant headingRow = edit->parentWidget()->property(kHeadingRow);
    // Only pages that set `kHeadingRow` are tables, and only rows up to `kTableEnd` take a
    // heading. The `isValid` check comes first, so pages without the properties never read
    // `kTableEnd`.
    const bool inTable = headingRow.isValid() && row <= edit->parentWidget()->property(kTableEnd).toInt();
    const QString heading = inTable ? labelAt(headingRow.toInt(), column) : QString();
    // When both parts are present they are joined with " - ". Otherwise whichever part exists is
    // returned, or empty if neither does.
    if (heading.isEmpty()) return rowCaption;
    if (rowCaption.isEmpty()) return heading;
    return rowCaption + QStringLiteral(" - ") + heading;
}

// Returns the title of the tab whose page contains the field. An unknown input gives empty text.
QString InputPages::tabCaption(Input input) const {
    QLineEdit* edit = field(input);
    for (int i = 0; edit && i < count(); ++i)
        if (widget(i)->isAncestorOf(edit)) return tabText(i);
    return {};
}

// Switches to the tab that holds the field. An unknown input leaves the current tab unchanged.
void InputPages::showTabOf(Input input) {
    QLineEdit* edit = field(input);
    for (int i = 0; edit && i < count(); ++i)
        if (widget(i)->isAncestorOf(edit)) setCurrentIndex(i);
}

}  // namespace morvane
