// Takes the README's pictures of comparing runs from the real window on the offscreen platform:
// three pinned variants of preset 3 with events shown, and the report of the last one.
// Usage: comparison_pictures OUT_FOLDER REPORT_PDF
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPixmap>

#include <cstdio>

#include "ui/main_window.h"
#include "ui/predict_page.h"
#include "ui/report.h"
#include "ui/scenario_document.h"
#include "ui/style.h"
#include "ui/workspace.h"
#include "scripted_dialogs.h"

using namespace morvane;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: comparison_pictures OUT_FOLDER REPORT_PDF\n");
        return 2;
    }
    applyDarkStyle(app);
    tools::ScriptedDialogs dialogs(false);
    Workspace workspace(RegionalFormat::c());
    TFormMorvane window(workspace, dialogs);
    window.resize(1400, 900);
    window.show();
    window.FormActivate();
    PredictPage& page = *window.predictPage();

    // Preset 3 as it is, then its fourth phase a month later, then with a trigger for phase 3.
    page.btnPinClick();
    workspace.renamePin(0, QStringLiteral("Delta as reported"));
    workspace.document().setInput(Input::edtIntervDay4, "175");
    page.btnPredictClick();
    page.btnPinClick();
    workspace.renamePin(1, QStringLiteral("Phase 4 a month later"));
    workspace.document().setInput(Input::edtRt4, "2.2");
    page.btnPredictClick();
    page.findChild<QCheckBox*>(QStringLiteral("chbxShowEvents"))->setChecked(true);
    QCoreApplication::processEvents();
    if (!window.grab().save(QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("comparison.png")))) {
        std::fprintf(stderr, "cannot write comparison.png\n");
        return 1;
    }
    writeReport(page.report(), workspace.format(), QString::fromLocal8Bit(argv[2]));
    return dialogs.failed ? 1 : 0;
}
